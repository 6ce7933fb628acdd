#pragma once

#include <cstdint>

/// The settings an update reads: the waits, retries and remote-update values the program's
/// settings record hands down once they are final. The entity is G_u8EntityID.
struct sFwUpdateSettingsTag {
    uint16_t u16PhaseOneWaitingTime;      ///< s; remote-update enable and restore-to-default waits
    uint16_t u16FwUpdateWaitingTime;      ///< s; bound of the update-status polls
    uint16_t u16FwRebootWaitingTime;      ///< s; wait for the BMC after a cold reset
    uint8_t u8USBDeviceSearchingRetry;    ///< attempts to find the virtual USB device
    uint16_t u16ImageTransferDelayTime;   ///< s; wait for the image transfer
    uint8_t bCopyBackAndCompareUSBImage;  ///< 1 = read the image back and compare
    uint8_t u8ConnectionRetryInterval;    ///< units of 5 s
    uint8_t u8DelayTime;                  ///< s; remote-update delay time
    uint8_t u8ConnectionRetryCount;       ///< remote-update connection retry count
    uint8_t u8ExtConfigRetryCount;        ///< each configuration assignment: this + 1 tries
    uint8_t u8InstallOptions;             ///< passed to the BMC with the update request
};
