#include "ipmi/commands/version_queries.h"

#include <cstdio>
#include <cstring>

#include "ipmi/commands/command_sequence.h"
#include "output/message_output.h"

namespace {

/// Bytes the firmware version query answers with, by selector: the running firmware's version,
/// the boot loader's version.
constexpr uint16_t G_au16FwImageVersionLen[] = {4, 8};
/// The fan board's answer carries its version as two packed-decimal bytes at these places.
constexpr int FCB_VERSION_HIGH = 3;
constexpr int FCB_VERSION_LOW = 4;
/// Longest text a version field holds, its terminator aside.
constexpr int VERSION_TEXT_MAX = VERSION_TEXT_FIELD_SIZE - 1;

}  // namespace

eReturnCodeTag GetFwImageVersion(uint8_t u8Selector, uint8_t* pu8Out) {
    if (u8Selector >= sizeof G_au16FwImageVersionLen / sizeof G_au16FwImageVersionLen[0]) {
        return RC_GET_FW_VERSION_FAILED;
    }
    const uint16_t u16Expected = G_au16FwImageVersionLen[u8Selector];
    sIPMIReqRespTag sRecord;
    const eReturnCodeTag eResult =
        RunIPMICommand(CMD_GET_FW_IMAGE_VERSION, &u8Selector, 1, &sRecord);
    if (eResult != RC_SUCCESS) {
        return eResult;
    }
    // The table asks for the shorter of the two answers; the selector says how long this one is.
    const eReturnCodeTag eHeld =
        RequireResponseBytes(CMD_GET_FW_IMAGE_VERSION, &sRecord, u16Expected);
    if (eHeld != RC_SUCCESS) {
        return eHeld;
    }
    for (int i = 0; i < u16Expected; ++i) {
        pu8Out[i] = ResponseByte(&sRecord, i);
    }
    return RC_SUCCESS;
}

eReturnCodeTag GetQRVFirmwareVersion(char* pchVersion) {
    const uint8_t au8Request[] = {FW_QUERY_OPERATION, FW_QUERY_VERSION_TEXT};
    sIPMIReqRespTag sRecord;
    const eReturnCodeTag eResult =
        RunIPMICommand(CMD_GET_QRV_FW_VERSION, au8Request, sizeof au8Request, &sRecord);
    if (eResult != RC_SUCCESS) {
        return eResult;
    }
    int iLength = ResponseByte(&sRecord, 0);
    // The text the length byte announces must have come back whole, even where it is cut below.
    const eReturnCodeTag eHeld =
        RequireResponseBytes(CMD_GET_QRV_FW_VERSION, &sRecord, 1 + iLength);
    if (eHeld != RC_SUCCESS) {
        return eHeld;
    }
    memset(pchVersion, 0, VERSION_TEXT_FIELD_SIZE);
    if (iLength > VERSION_TEXT_MAX) {
        iLength = VERSION_TEXT_MAX;
    }
    for (int i = 0; i < iLength; ++i) {
        pchVersion[i] = static_cast<char>(ResponseByte(&sRecord, 1 + i));
    }
    return RC_SUCCESS;
}

eReturnCodeTag GetFCBFirmwareVersion(char* pchVersion) {
    sIPMIReqRespTag sRecord;
    const eReturnCodeTag eResult = RunIPMICommand(CMD_GET_FCB_FW_VERSION, nullptr, 0, &sRecord);
    if (eResult != RC_SUCCESS) {
        return eResult;
    }
    memset(pchVersion, 0, VERSION_TEXT_FIELD_SIZE);
    const uint8_t u8High = ResponseByte(&sRecord, FCB_VERSION_HIGH);
    const uint8_t u8Low = ResponseByte(&sRecord, FCB_VERSION_LOW);
    const int a = u8High >> 4, b = u8High & 0x0F, c = u8Low >> 4, d = u8Low & 0x0F;
    // A leading zero digit of the major version is not shown: 0x01 0x25 reads 1.25.
    if (a != 0) {
        snprintf(pchVersion, VERSION_TEXT_FIELD_SIZE, "%d%d.%d%d", a, b, c, d);
    } else {
        snprintf(pchVersion, VERSION_TEXT_FIELD_SIZE, "%d.%d%d", b, c, d);
    }
    return RC_SUCCESS;
}

eReturnCodeTag formatQRVFirmwareVersion(char* pchText, char* pchVersion) {
    if (!pchText || !pchVersion) {
        Print(REDIRECT_DEBUG, "\n   Internal error!\n");
        return RC_INTERNAL_ERROR;
    }
    memset(pchVersion, 0, VERSION_TEXT_FIELD_SIZE);
    char* pchSave = nullptr;
    const char* pchFirst = strtok_r(pchText, " .", &pchSave);
    if (!pchFirst) {
        return RC_SUCCESS;
    }
    const char* pchSecond = strtok_r(nullptr, " .", &pchSave);
    if (!pchSecond) {
        snprintf(pchVersion, VERSION_TEXT_FIELD_SIZE, "%s", pchFirst);
    } else if (strlen(pchSecond) == 1) {
        // A one-digit minor version is the tens' place missing: 1.5 is release 1.05.
        snprintf(pchVersion, VERSION_TEXT_FIELD_SIZE, "%s.0%s", pchFirst, pchSecond);
    } else {
        snprintf(pchVersion, VERSION_TEXT_FIELD_SIZE, "%s.%s", pchFirst, pchSecond);
    }
    return RC_SUCCESS;
}
