#pragma once

#include <cstdint>

#include "platform/settings.h"

/// The settings an update reads, copied from the program's settings when the update starts.
struct sUpdateSettingsTag {
    uint16_t u16PhaseOneWaitingTime = 0;
    uint16_t u16FwUpdateWaitingTime = 0;
    uint16_t u16FwRebootWaitingTime = 0;
    uint16_t u8USBDeviceSearchingRetry = 0;
    uint16_t u16ImageTransferDelayTime = 0;
    uint8_t bCopyBackAndCompareUSBImage = 0;
    uint8_t u8ConnectionRetryInterval = 0;
    uint8_t u8DelayTime = 0;
    uint8_t u8ConnectionRetryCount = 0;
    uint8_t u8ExtConfigRetryCount = 0;
    uint8_t u8EntityID = 0;
    uint8_t u8InstallOptions = 0;
    uint8_t u8USBDeviceMinSize = 0;  ///< a smaller stick is found but unusable
};

/// The update's copy of the program's settings.
sUpdateSettingsTag UpdateSettingsFrom(const sProgramSettingsTag& sSettings);
