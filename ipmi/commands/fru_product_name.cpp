#include <algorithm>
#include <array>
#include <cstring>

#include "ipmi/commands/command_sequence.h"
#include "ipmi/commands/version_queries.h"

namespace {

/// The board's own FRU inventory.
constexpr uint8_t FRU_DEVICE_ID = 0x00;
/// Length of the common header, which ends in a zero-sum checksum.
constexpr uint8_t FRU_HEADER_LEN = 8;
/// Header byte that holds the product area's offset, in units of 8 bytes.
constexpr int FRU_HEADER_PRODUCT_OFFSET = 4;
/// Area offsets and lengths are counted in units of 8 bytes.
constexpr int FRU_UNIT = 8;
/// Every read sends the offset's high byte as 0, so the product area must lie in the first
/// 256 bytes; an offset or end beyond them would wrap onto the header in 8 bits.
constexpr int FRU_ADDRESS_LIMIT = 256;
/// Largest piece read at once while the area is read.
constexpr int FRU_PIECE_LEN = 16;
/// Product area: byte 1 is its length, byte 3 the manufacturer name's type/length byte, and the
/// product name's type/length byte follows the manufacturer name.
constexpr int AREA_LENGTH_AT = 1;
constexpr int AREA_MANUFACTURER_AT = 3;
/// A type/length byte keeps the length in its low six bits.
constexpr uint8_t TYPE_LENGTH_MASK = 0x3F;
/// The caller's buffer holds 32 bytes, a terminator included.
constexpr int PRODUCT_NAME_MAX = 31;

/// Read FRU Data at an offset below 256; the answer's byte 0 is the count, the data follow.
/// Gives 0 only when the answer carries every byte asked for.
eReturnCodeTag ReadFru(int iOffset, int iCount, sIPMIReqRespTag* psRecord) {
    const uint8_t au8Request[] = {FRU_DEVICE_ID, static_cast<uint8_t>(iOffset), 0x00,
                                  static_cast<uint8_t>(iCount)};
    const eReturnCodeTag eResult =
        RunIPMICommand(CMD_READ_FRU_DATA, au8Request, sizeof au8Request, psRecord);
    if (eResult != RC_SUCCESS) {
        return eResult;
    }
    // Data that did not arrive, or that the count disowns, cannot be taken for the name.
    if (ResponseByte(psRecord, 0) < iCount) {
        return ShortAnswer(CMD_READ_FRU_DATA, psRecord, 1 + iCount);
    }
    return RequireResponseBytes(CMD_READ_FRU_DATA, psRecord, 1 + iCount);
}

}  // namespace

eReturnCodeTag GetFRUProductName(char* pchName) {
    sIPMIReqRespTag sRecord;
    eReturnCodeTag eResult = ReadFru(0, FRU_HEADER_LEN, &sRecord);
    if (eResult != RC_SUCCESS) {
        return eResult;
    }
    uint8_t u8Sum = 0;
    for (int i = 1; i <= FRU_HEADER_LEN; ++i) {
        u8Sum = static_cast<uint8_t>(u8Sum + ResponseByte(&sRecord, i));
    }
    // Offset 0 would be the header itself: the board has no product area.
    const int iAreaOffset = ResponseByte(&sRecord, 1 + FRU_HEADER_PRODUCT_OFFSET) * FRU_UNIT;
    if (u8Sum != 0 || iAreaOffset == 0 || iAreaOffset >= FRU_ADDRESS_LIMIT) {
        return RC_GET_DEVICE_ID_FAILED;
    }

    eResult = ReadFru(iAreaOffset, 2, &sRecord);
    if (eResult != RC_SUCCESS) {
        return eResult;
    }
    const int iAreaLength = ResponseByte(&sRecord, 1 + AREA_LENGTH_AT) * FRU_UNIT;
    if (iAreaLength == 0 || iAreaOffset + iAreaLength > FRU_ADDRESS_LIMIT) {
        return RC_GET_DEVICE_ID_FAILED;
    }

    // Every piece must arrive whole: a piece that failed would leave a gap read as zeros.
    std::array<uint8_t, FRU_ADDRESS_LIMIT> au8Area{};
    int iFilled = 0;
    while (iFilled < iAreaLength) {
        const int iPiece = std::min(iAreaLength - iFilled, FRU_PIECE_LEN);
        eResult = ReadFru(iAreaOffset + iFilled, iPiece, &sRecord);
        if (eResult != RC_SUCCESS) {
            return eResult;
        }
        for (int i = 0; i < iPiece; ++i) {
            au8Area[iFilled++] = ResponseByte(&sRecord, 1 + i);
        }
    }

    // A name whose length byte or characters lie beyond the area contradicts the area length.
    const int iNameTypeAt = (au8Area[AREA_MANUFACTURER_AT] & TYPE_LENGTH_MASK) + 4;
    if (iNameTypeAt >= iFilled) {
        return RC_GET_DEVICE_ID_FAILED;
    }
    const int iNameLength = au8Area[iNameTypeAt] & TYPE_LENGTH_MASK;
    if (iNameTypeAt + 1 + iNameLength > iFilled) {
        return RC_GET_DEVICE_ID_FAILED;
    }
    const int iCopy = iNameLength < PRODUCT_NAME_MAX ? iNameLength : PRODUCT_NAME_MAX;
    memcpy(pchName, &au8Area[iNameTypeAt + 1], iCopy);
    pchName[iCopy] = '\0';
    return RC_SUCCESS;
}
