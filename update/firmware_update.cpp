#include "update/firmware_update.h"

#include <cstring>
#include <new>

#include "output/message_output.h"
#include "update/update_flags.h"

TFirmwareUpdate::TFirmwareUpdate() = default;

void TFirmwareUpdate::SetFwUpdateSettings(const sFwUpdateSettingsTag& sSettings) {
    u16PhaseOneWaitingTime = sSettings.u16PhaseOneWaitingTime;
    u16FwUpdateWaitingTime = sSettings.u16FwUpdateWaitingTime;
    u16FwRebootWaitingTime = sSettings.u16FwRebootWaitingTime;
    u8USBDeviceSearchingRetry = sSettings.u8USBDeviceSearchingRetry;
    u16ImageTransferDelayTime = sSettings.u16ImageTransferDelayTime;
    bCopyBackAndCompareUSBImage = sSettings.bCopyBackAndCompareUSBImage;
    u8ConnectionRetryInterval = sSettings.u8ConnectionRetryInterval;
    u8DelayTime = sSettings.u8DelayTime;
    u8ConnectionRetryCount = sSettings.u8ConnectionRetryCount;
    u8ExtConfigRetryCount = sSettings.u8ExtConfigRetryCount;
    u8InstallOptions = sSettings.u8InstallOptions;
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

uint8_t UpdateFirmwareFlags(uint8_t u8Entity) {
    return static_cast<uint8_t>((G_ForceExecuteFWUFlag == 1 ? 0x80 : 0x00) | (u8Entity & 0x07));
}

TFirmwareUpdate* G_pFirmwareUpdate = nullptr;

int FwUpdateConstructor() {
    G_pFirmwareUpdate = new (std::nothrow) TFirmwareUpdate();
    if (!G_pFirmwareUpdate) {
        return 1;
    }
    return 0;
}

void FwUpdateDestructor() {
    delete G_pFirmwareUpdate;
    G_pFirmwareUpdate = nullptr;
}
