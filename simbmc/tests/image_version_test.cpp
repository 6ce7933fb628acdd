#include "image_version.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace simbmc {
namespace {

/// Header with ten preamble bytes and three counted fields.
std::vector<std::uint8_t> Header(const std::string& strA, const std::string& strB,
                                 const std::string& strVersion) {
    std::vector<std::uint8_t> au8(10, 0xEE);
    for (const std::string* pstr : {&strA, &strB, &strVersion}) {
        au8.push_back(static_cast<std::uint8_t>(pstr->size()));
        au8.insert(au8.end(), pstr->begin(), pstr->end());
    }
    au8.resize(std::max<std::size_t>(au8.size() + 40, 156), 0x5A);  // image body
    return au8;
}

TEST(ImageVersion, FindsTheThirdField) {
    EXPECT_EQ(ParseBmcImageVersion(Header("BOARD", "ROM", "2.11.3")), "2.11.3");
    EXPECT_EQ(ParseBmcImageVersion(Header("", "", "")), "");
    EXPECT_EQ(ParseBmcImageVersion(Header("x", "y", "123456789012345")), "123456789012345");
}

TEST(ImageVersion, RejectsHeadersWithoutAVersion) {
    EXPECT_FALSE(ParseBmcImageVersion(Header("x", "y", "1234567890123456")));  // 16 > 15
    EXPECT_FALSE(ParseBmcImageVersion(std::vector<std::uint8_t>(10, 0)));      // too short
    std::vector<std::uint8_t> au8Short = Header("", "", "1.0");
    au8Short.resize(155);  // the version fits, but the header window is not whole
    EXPECT_FALSE(ParseBmcImageVersion(au8Short));
    // Fields that push the version past the 156-byte header window.
    EXPECT_FALSE(ParseBmcImageVersion(Header(std::string(120, 'a'), std::string(30, 'b'), "1.0")));
    std::vector<std::uint8_t> au8Cut = Header("A", "B", "9.9");
    au8Cut.resize(10 + 2 + 2 + 1 + 2);  // version text cut short
    EXPECT_FALSE(ParseBmcImageVersion(au8Cut));
}

}  // namespace
}  // namespace simbmc
