#pragma once

#include <cstdint>
#include <vector>

#include "image/fw_entity.h"
#include "output/message_output.h"
#include "update/update_settings.h"

/// The program's tunable settings: defaults, then revive.cfg, then the command line. The
/// configuration handler owns the record; the layers below are handed what they read of it.
struct sProgramSettingsTag {
    uint16_t u16PhaseOneWaitingTime;      ///< s; remote-update enable and restore-to-default waits
    uint16_t u16PhaseTwoWaitingTime;      ///< s; shown in the settings printout only
    uint16_t u16FwUpdateWaitingTime;      ///< s; bound of the update-status polls
    uint16_t u16FwRebootWaitingTime;      ///< s; wait for the BMC after a cold reset
    uint8_t u8IPMICommandRetry;           ///< retries of every IPMI command
    uint8_t u8USBDeviceSearchingRetry;    ///< attempts to find the virtual USB device
    uint16_t u16ImageTransferDelayTime;   ///< s; wait for the image transfer
    uint8_t bCopyBackAndCompareUSBImage;  ///< 1 = read the image back and compare
    uint16_t u16RemoteStatusEnableWaitingTime;  ///< s; shown in the settings printout only
    uint8_t u8ConnectionRetryInterval;          ///< units of 5 s
    uint8_t u8DelayTime;                        ///< s; remote-update delay time
    uint8_t u8ExtConfigRetryCount;              ///< each configuration assignment: this + 1 tries
    uint8_t u8ConnectionRetryCount;             ///< remote-update connection retry count
    uint8_t u8ResetBMCRetryCount;               ///< shown in the settings printout only
    uint8_t u8EntityID;        ///< 0 BMC, 1 BIOS, 2 PDB, 3 FCB, 4 SDR, 5 customer default
    uint8_t u8InstallOptions;  ///< passed to the BMC with the update request
    uint8_t u8CipherValue;     ///< lanplus cipher suite; 255 = not given
};

/// Fills the record with the built-in defaults (the first of its three layers).
void SetDefaultSettings(sProgramSettingsTag* psSettings);

/// The lines of the settings printout, in its order, with the values as they are shown.
std::vector<sConfigurationLineTag> SettingsPrintoutLines(const sProgramSettingsTag& sSettings);

/// What an update reads of the settings.
sFwUpdateSettingsTag FwUpdateSettingsOf(const sProgramSettingsTag& sSettings);

class TFirmwareUpdate;

/// Hands the final settings to the layers that read them: the IPMI commands' retries and the
/// update orchestrator pUpdate (null: none made). Called once the configuration file and the
/// command line are read, and by nothing below this layer.
void HandDownSettings(const sProgramSettingsTag& sSettings, TFirmwareUpdate* pUpdate);
