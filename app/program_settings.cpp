/*
 * Supplies the program's settings defaults and the two views taken of them: the rows printed as
 * the run's configuration, and the subset handed to the command layer and the firmware update
 * object. RunProgram calls HandDownSettings once parsing has fixed the settings.
 */
#include "app/program_settings.h"

#include <cstring>
#include <string>

#include "ipmi/commands/command_sequence.h"
#include "update/firmware_update.h"

namespace {

/// The connection retry interval is kept in units of this many seconds.
constexpr int kiRetryIntervalUnitSeconds = 5;

}  // namespace

void SetDefaultSettings(sProgramSettingsTag* psSettings) {
    // Zeroing first gives any field not named below a value of 0.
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

// Only the interval is scaled: the default of 1 prints as 5. The reboot waiting time, extended
// configuration retry count, entity, install options and cipher are not printed.
std::vector<sConfigurationLineTag> SettingsPrintoutLines(const sProgramSettingsTag& s) {
    return {
        {"Phase One Waiting Time", std::to_string(s.u16PhaseOneWaitingTime)},
        {"Phase Two Waiting Time", std::to_string(s.u16PhaseTwoWaitingTime)},
        {"Firmware Update Waiting Time", std::to_string(s.u16FwUpdateWaitingTime)},
        {"IPMI Command Retry Count", std::to_string(s.u8IPMICommandRetry)},
        {"USB Device Searching Retry", std::to_string(s.u8USBDeviceSearchingRetry)},
        {"Image Transfer Delay Time", std::to_string(s.u16ImageTransferDelayTime)},
        {"Copy Back And Compare USB Image", s.bCopyBackAndCompareUSBImage ? "Y" : "N"},
        {"Remote Status Enable Waiting Time", std::to_string(s.u16RemoteStatusEnableWaitingTime)},
        {"Connection Retry Count", std::to_string(s.u8ConnectionRetryCount)},
        {"Connection Retry Interval",
         std::to_string(s.u8ConnectionRetryInterval * kiRetryIntervalUnitSeconds)},
        {"Connection Delay Time", std::to_string(s.u8DelayTime)},
        {"Reset BMC Retry Count", std::to_string(s.u8ResetBMCRetryCount)},
    };
}

// C++ designated initializers must follow the declaration order of sFwUpdateSettingsTag, so the
// field order here has to match it. The phase two and remote status waiting times, the IPMI and
// reset retry counts, the entity and the cipher are not passed on.
sFwUpdateSettingsTag FwUpdateSettingsOf(const sProgramSettingsTag& s) {
    return {
        .u16PhaseOneWaitingTime = s.u16PhaseOneWaitingTime,
        .u16FwUpdateWaitingTime = s.u16FwUpdateWaitingTime,
        .u16FwRebootWaitingTime = s.u16FwRebootWaitingTime,
        .u8USBDeviceSearchingRetry = s.u8USBDeviceSearchingRetry,
        .u16ImageTransferDelayTime = s.u16ImageTransferDelayTime,
        .bCopyBackAndCompareUSBImage = s.bCopyBackAndCompareUSBImage,
        .u8ConnectionRetryInterval = s.u8ConnectionRetryInterval,
        .u8DelayTime = s.u8DelayTime,
        .u8ConnectionRetryCount = s.u8ConnectionRetryCount,
        .u8ExtConfigRetryCount = s.u8ExtConfigRetryCount,
        .u8InstallOptions = s.u8InstallOptions,
    };
}

// The command retry is set even when pUpdate is null, with its delay fixed at IPMI_RETRY_DELAY_MS
// rather than read from the settings.
void HandDownSettings(const sProgramSettingsTag& sSettings, TFirmwareUpdate* pUpdate) {
    SetCommandRetry({sSettings.u8IPMICommandRetry, IPMI_RETRY_DELAY_MS});
    if (pUpdate) {
        pUpdate->SetFwUpdateSettings(FwUpdateSettingsOf(sSettings));
    }
}
