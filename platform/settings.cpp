/*
 * Holds the program's settings behind one file-scope pointer: SetDefaultSettings fills a record
 * the caller owns, SetProgramSettings installs it, and GetProgramSettings hands that same pointer
 * to every reader. The installed record must therefore outlive its installation.
 */
#include "platform/settings.h"

#include <cstring>

namespace {

sProgramSettingsTag* G_psProgramSettings = nullptr;

}  // namespace

void SetDefaultSettings(sProgramSettingsTag* psSettings) {
    // Zeroing first leaves any field not named below, and any padding between fields, at 0.
    memset(psSettings, 0, sizeof *psSettings);
    psSettings->u16PhaseOneWaitingTime = 30;
    psSettings->u16PhaseTwoWaitingTime = 180;
    psSettings->u16FwUpdateWaitingTime = 1200;
    psSettings->u16FwRebootWaitingTime = 150;
    psSettings->u8IPMICommandRetry = 15;
    psSettings->u8USBDeviceSearchingRetry = 15;
    psSettings->u16ImageTransferDelayTime = 5;
    psSettings->bCopyBackAndCompareUSBImage = 0;
    psSettings->u16RemoteStatusEnableWaitingTime = 30;
    psSettings->u8ConnectionRetryInterval = 1;
    psSettings->u8DelayTime = 255;
    psSettings->u8ExtConfigRetryCount = 4;
    psSettings->u8ConnectionRetryCount = 12;
    psSettings->u8ResetBMCRetryCount = 4;
    psSettings->u8EntityID = 0;
    psSettings->u8InstallOptions = 0;
    psSettings->u8CipherValue = 255;
}

sProgramSettingsTag* GetProgramSettings() {
    return G_psProgramSettings;
}

void SetProgramSettings(sProgramSettingsTag* psSettings) {
    G_psProgramSettings = psSettings;
}
