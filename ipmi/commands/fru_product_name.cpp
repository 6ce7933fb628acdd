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
/// Largest piece read at once while the area is read.
constexpr uint8_t FRU_PIECE_LEN = 16;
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
eReturnCodeTag ReadFru(uint8_t u8Offset, uint8_t u8Count, sIPMIReqRespTag* psRecord) {
    const uint8_t au8Request[] = {FRU_DEVICE_ID, u8Offset, 0x00, u8Count};
    const eReturnCodeTag eResult =
        RunIPMICommand(CMD_READ_FRU_DATA, au8Request, sizeof au8Request, psRecord);
    if (eResult != RC_SUCCESS) {
        return eResult;
    }
    // Data that did not arrive cannot be taken for the product's name.
    if (psRecord->u16RespDataLen < 1 + u8Count || ResponseByte(psRecord, 0) < u8Count) {
        return RC_GET_DEVICE_ID_FAILED;
    }
    return RC_SUCCESS;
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
    const uint8_t u8AreaOffset =
        static_cast<uint8_t>(ResponseByte(&sRecord, 1 + FRU_HEADER_PRODUCT_OFFSET) * FRU_UNIT);
    if (u8Sum != 0 || u8AreaOffset == 0) {
        return RC_GET_DEVICE_ID_FAILED;
    }

    eResult = ReadFru(u8AreaOffset, 2, &sRecord);
    if (eResult != RC_SUCCESS) {
        return eResult;
    }
    const uint8_t u8AreaLength =
        static_cast<uint8_t>(ResponseByte(&sRecord, 1 + AREA_LENGTH_AT) * FRU_UNIT);
    if (u8AreaLength == 0) {
        return RC_GET_DEVICE_ID_FAILED;
    }

    // The area is below 256 bytes long (its length is kept in 8 bits), so it always fits.
    std::array<uint8_t, 256> au8Area{};
    int iFilled = 0;
    uint8_t u8Offset = u8AreaOffset;
    int iRemaining = u8AreaLength;
    // Only the last read decides; the pieces before it are kept whatever their result.
    while (iRemaining > FRU_PIECE_LEN) {
        ReadFru(u8Offset, FRU_PIECE_LEN, &sRecord);
        for (int i = 0; i < FRU_PIECE_LEN; ++i) {
            au8Area[iFilled++] = ResponseByte(&sRecord, 1 + i);
        }
        u8Offset = static_cast<uint8_t>(u8Offset + FRU_PIECE_LEN);
        iRemaining -= FRU_PIECE_LEN;
    }
    eResult = ReadFru(u8Offset, static_cast<uint8_t>(iRemaining), &sRecord);
    if (eResult != RC_SUCCESS) {
        return eResult;
    }
    for (int i = 0; i < iRemaining; ++i) {
        au8Area[iFilled++] = ResponseByte(&sRecord, 1 + i);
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
