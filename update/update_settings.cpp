/*
 * Copies the update-related fields out of the program's settings record into a separate record
 * that the update code reads. The copy is returned by value, so later changes to the program
 * settings do not reach a copy already made.
 */
#include "update/update_settings.h"

// Each field is assigned on its own, so a field added to both records is not copied until a line
// for it is added here.
sUpdateSettingsTag UpdateSettingsFrom(const sProgramSettingsTag& sSettings) {
    sUpdateSettingsTag sCopy;
    sCopy.u16PhaseOneWaitingTime = sSettings.u16PhaseOneWaitingTime;
    sCopy.u16FwUpdateWaitingTime = sSettings.u16FwUpdateWaitingTime;
    sCopy.u16FwRebootWaitingTime = sSettings.u16FwRebootWaitingTime;
    sCopy.u8USBDeviceSearchingRetry = sSettings.u8USBDeviceSearchingRetry;
    sCopy.u16ImageTransferDelayTime = sSettings.u16ImageTransferDelayTime;
    sCopy.bCopyBackAndCompareUSBImage = sSettings.bCopyBackAndCompareUSBImage;
    sCopy.u8ConnectionRetryInterval = sSettings.u8ConnectionRetryInterval;
    sCopy.u8DelayTime = sSettings.u8DelayTime;
    sCopy.u8ConnectionRetryCount = sSettings.u8ConnectionRetryCount;
    sCopy.u8ExtConfigRetryCount = sSettings.u8ExtConfigRetryCount;
    sCopy.u8EntityID = sSettings.u8EntityID;
    sCopy.u8InstallOptions = sSettings.u8InstallOptions;
    return sCopy;
}
