#include "fru_image.h"

namespace simbmc {
namespace {

/// FRU areas are sized and placed in multiples of eight bytes.
constexpr std::size_t FRU_BLOCK = 8;
/// Type/length byte of 8-bit ASCII text; the low six bits hold the length.
constexpr std::uint8_t FRU_TYPE_ASCII = 0xC0;
/// Marks the end of an area's fields.
constexpr std::uint8_t FRU_END_OF_FIELDS = 0xC1;
/// Format version 1 of the storage definition, for the header and each area.
constexpr std::uint8_t FRU_FORMAT_VERSION = 0x01;

void AppendField(std::vector<std::uint8_t>& au8Area, const std::string& strText) {
    au8Area.push_back(static_cast<std::uint8_t>(FRU_TYPE_ASCII | (strText.size() & 0x3F)));
    au8Area.insert(au8Area.end(), strText.begin(), strText.begin() + (strText.size() & 0x3F));
}

/// Two's-complement checksum that makes the bytes sum to zero.
std::uint8_t ZeroChecksum(const std::vector<std::uint8_t>& au8Bytes) {
    std::uint8_t u8Sum = 0;
    for (std::uint8_t u8 : au8Bytes) {
        u8Sum = static_cast<std::uint8_t>(u8Sum + u8);
    }
    return static_cast<std::uint8_t>(-u8Sum);
}

}  // namespace

std::vector<std::uint8_t> BuildFruImage(const std::string& strProductName) {
    std::vector<std::uint8_t> au8Area = {FRU_FORMAT_VERSION, 0 /* length, below */,
                                         0 /* language: English */};
    AppendField(au8Area, "SIMBMC");        // manufacturer
    AppendField(au8Area, strProductName);  // product name
    AppendField(au8Area, "SIM-0001");      // part/model number
    AppendField(au8Area, "A1");            // product version
    AppendField(au8Area, "SN0000001");     // serial number
    AppendField(au8Area, "");              // asset tag
    AppendField(au8Area, "");              // FRU file id
    au8Area.push_back(FRU_END_OF_FIELDS);
    while ((au8Area.size() + 1) % FRU_BLOCK != 0) {  // + 1 for the checksum
        au8Area.push_back(0);
    }
    au8Area[1] = static_cast<std::uint8_t>((au8Area.size() + 1) / FRU_BLOCK);
    au8Area.push_back(ZeroChecksum(au8Area));

    // Common header: no internal-use, chassis, board or multi-record area;
    // the product area follows the header at block 1.
    std::vector<std::uint8_t> au8Image = {FRU_FORMAT_VERSION, 0, 0, 0, 1, 0, 0};
    au8Image.push_back(ZeroChecksum(au8Image));
    au8Image.insert(au8Image.end(), au8Area.begin(), au8Area.end());
    return au8Image;
}

}  // namespace simbmc
