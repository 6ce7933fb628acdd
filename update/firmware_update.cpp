#include "update/firmware_update.h"

#include <cstring>
#include <new>

#include "app/globals.h"
#include "output/message_output.h"

namespace {

/// Copies the text into a cleared field of the given size; -1 (field left empty) when it does not
/// fit.
int StoreText(char* pchField, size_t uFieldSize, const char* pchText) {
    memset(pchField, 0, uFieldSize);
    if (!pchText) {
        return 0;
    }
    const size_t uLength = strlen(pchText);
    if (uLength > uFieldSize - 1) {
        return -1;
    }
    memcpy(pchField, pchText, uLength);
    return 0;
}

}  // namespace

TFirmwareUpdate::TFirmwareUpdate() = default;

void TFirmwareUpdate::SetFwUpdateSettings(const sProgramSettingsTag* psSettings) {
    u16PhaseOneWaitingTime = psSettings->u16PhaseOneWaitingTime;
    u16FwUpdateWaitingTime = psSettings->u16FwUpdateWaitingTime;
    u16FwRebootWaitingTime = psSettings->u16FwRebootWaitingTime;
    u8USBDeviceSearchingRetry = psSettings->u8USBDeviceSearchingRetry;
    u16ImageTransferDelayTime = psSettings->u16ImageTransferDelayTime;
    bCopyBackAndCompareUSBImage = psSettings->bCopyBackAndCompareUSBImage;
    u8ConnectionRetryInterval = psSettings->u8ConnectionRetryInterval;
    u8DelayTime = psSettings->u8DelayTime;
    u8ConnectionRetryCount = psSettings->u8ConnectionRetryCount;
    u8ExtConfigRetryCount = psSettings->u8ExtConfigRetryCount;
    u8EntityID = psSettings->u8EntityID;
    u8InstallOptions = psSettings->u8InstallOptions;
}

int TFirmwareUpdate::SetURI(const char* pchURI) {
    memset(au8URIRecord, 0, sizeof au8URIRecord);
    const size_t uLength = pchURI ? strlen(pchURI) : 0;
    if (uLength > 255) {
        return -1;
    }
    au8URIRecord[0] = static_cast<uint8_t>(uLength);
    if (uLength) {
        memcpy(&au8URIRecord[1], pchURI, uLength);
    }
    pu8URI = au8URIRecord;
    return 0;
}

int TFirmwareUpdate::SetHostIP(const char* pchText) {
    return StoreText(achHostIP, sizeof achHostIP, pchText);
}
int TFirmwareUpdate::SetUserName(const char* pchText) {
    return StoreText(achUserName, sizeof achUserName, pchText);
}
int TFirmwareUpdate::SetPassWord(const char* pchText) {
    return StoreText(achPassWord, sizeof achPassWord, pchText);
}
int TFirmwareUpdate::SetLanIF(const char* pchText) {
    return StoreText(achLanIF, sizeof achLanIF, pchText);
}

// Interim: the update flows are being written; until then an update fails.
eReturnCodeTag TFirmwareUpdate::DoUSBFwUpdate(const sBMCInformationTag*, const sImageHeaderTag*) {
    return RC_FAILED;
}
eReturnCodeTag TFirmwareUpdate::DoRemoteFwUpdate(const sBMCInformationTag*) {
    return RC_FAILED;
}

int FwUpdateConstructor() {
    G_pFirmwareUpdate = new (std::nothrow) TFirmwareUpdate();
    if (!G_pFirmwareUpdate) {
        return 1;
    }
    G_pFirmwareUpdate->SetLanIF("lan");
    return 0;
}

void FwUpdateDestructor() {
    delete G_pFirmwareUpdate;
    G_pFirmwareUpdate = nullptr;
}
