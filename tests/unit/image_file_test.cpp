/*
 * Tests TImageFile, a handle on an open image stream, as it copies the image out and compares it
 * byte by byte with another file. The fixture writes a patterned image of 200 KiB plus 17 bytes
 * for each test. HeldAt opens it and leaves the stream at a chosen offset. The tests then show
 * that CopyTo and CompareWith work from the image's start wherever the stream stands, and that the
 * comparison reports how many bytes it compared and how many differ.
 */
#include "image/image_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fakes/program_fixture.h"
#include "fakes/temp_dir.h"

namespace {

/// Larger than one comparison block, so that the blocks after the first are compared too.
std::vector<uint8_t> Pattern(size_t uSize) {
    // The i / 509 term shifts the 256-byte cycle of i * 13 every 509 bytes, so data read from a
    // wrong offset would not match.
    std::vector<uint8_t> au8Bytes(uSize);
    for (size_t i = 0; i < uSize; ++i) {
        au8Bytes[i] = static_cast<uint8_t>(i * 13 + i / 509);
    }
    return au8Bytes;
}

class ImageFile : public TProgramFixture {
  protected:
    /// The image held open, its stream left wherever someone last read it.
    TImageFile HeldAt(long lPosition) {
        // The "e" mode letter asks glibc to open the stream close-on-exec.
        FILE* pFile = fopen(m_strImage.c_str(), "rbe");
        EXPECT_NE(pFile, nullptr);
        if (pFile) {
            // The seek puts the stream away from the start, which CopyTo and CompareWith must not
            // depend on.
            EXPECT_EQ(fseek(pFile, lPosition, SEEK_SET), 0);
        }
        return TImageFile(pFile);
    }

    TTempDir m_Dir;
    // Members initialise in declaration order, so m_Dir exists before m_strImage is written into
    // it.
    std::vector<uint8_t> m_au8Bytes = Pattern(200 * 1024 + 17);
    std::string m_strImage = m_Dir.Write("image.bin", m_au8Bytes);
};

TEST_F(ImageFile, CopyAndComparisonReadTheWholeImageWhereverItsStreamStands) {
    const TImageFile hImage = HeldAt(70000);
    const std::string strCopy = m_Dir / "copy.bin";
    ASSERT_EQ(hImage.CopyTo(strCopy.c_str()), RC_SUCCESS);
    std::ifstream sCopy(strCopy, std::ios::binary);
    EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(sCopy), {}), m_au8Bytes);
    // Twice: neither the copy nor the first comparison leaves the next one a moved start.
    for (int i = 0; i < 2; ++i) {
        const sImageCompareTag sResult = hImage.CompareWith(strCopy.c_str());
        EXPECT_EQ(sResult.eOutcome, IMAGE_COMPARE_SAME);
        // ulCompared equals the full image length, not the length left after offset 70000.
        EXPECT_EQ(sResult.ulCompared, m_au8Bytes.size());
        EXPECT_EQ(sResult.ulDifferent, 0u);
    }
}

TEST_F(ImageFile, ComparisonCountsEveryByteThatDiffers) {
    std::vector<uint8_t> au8Changed = m_au8Bytes;
    // Two single-bit flips, far apart, must be counted as exactly 2.
    au8Changed[3] ^= 1;
    au8Changed[150000] ^= 1;  // in the third block
    std::vector<uint8_t> au8Short(m_au8Bytes.begin(), m_au8Bytes.end() - 100);
    std::vector<uint8_t> au8Long = m_au8Bytes;
    au8Long.resize(au8Long.size() + 5, 0);
    const struct {
        const char* pchName;
        std::vector<uint8_t> au8Other;
        unsigned long ulCompared;
        unsigned long ulDifferent;
    } asCases[] = {
        {"two bytes changed", au8Changed, m_au8Bytes.size(), 2},
        {"cut short", au8Short, m_au8Bytes.size(), 100},
        {"longer", au8Long, m_au8Bytes.size() + 5, 5},
    };
    const TImageFile hImage = HeldAt(0);
    for (const auto& sCase : asCases) {
        const std::string strOther = m_Dir.Write("other.bin", sCase.au8Other);
        const sImageCompareTag sResult = hImage.CompareWith(strOther.c_str());
        EXPECT_EQ(sResult.eOutcome, IMAGE_COMPARE_DIFFERENT) << sCase.pchName;
        EXPECT_EQ(sResult.ulCompared, sCase.ulCompared) << sCase.pchName;
        EXPECT_EQ(sResult.ulDifferent, sCase.ulDifferent) << sCase.pchName;
    }
}

TEST_F(ImageFile, WithoutAnImageOrAnotherFileNothingIsCompared) {
    // A default-constructed TImageFile gives IMAGE_COMPARE_NO_IMAGE. An open image compared with a
    // file that does not exist gives IMAGE_COMPARE_NO_OTHER.
    EXPECT_EQ(TImageFile().CompareWith(m_strImage.c_str()).eOutcome, IMAGE_COMPARE_NO_IMAGE);
    const TImageFile hImage = HeldAt(0);
    EXPECT_EQ(hImage.CompareWith((m_Dir / "missing").c_str()).eOutcome, IMAGE_COMPARE_NO_OTHER);
}

}  // namespace
