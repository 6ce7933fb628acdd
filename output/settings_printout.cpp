#include <string>

#include "output/message_output.h"
#include "platform/settings.h"

namespace {

/// The connection retry interval is kept in units of this many seconds.
constexpr int kiRetryIntervalUnitSeconds = 5;

}  // namespace

void TOutputMessageHandle::OutuptUtilityConfiguration(const sProgramSettingsTag* psSettings) {
    if (!psSettings) {
        return;
    }
    const struct {
        const char* pchLabel;
        std::string strValue;
    } asLines[] = {
        {"Phase One Waiting Time", std::to_string(psSettings->u16PhaseOneWaitingTime)},
        {"Phase Two Waiting Time", std::to_string(psSettings->u16PhaseTwoWaitingTime)},
        {"Firmware Update Waiting Time", std::to_string(psSettings->u16FwUpdateWaitingTime)},
        {"IPMI Command Retry Count", std::to_string(psSettings->u8IPMICommandRetry)},
        {"USB Device Searching Retry", std::to_string(psSettings->u8USBDeviceSearchingRetry)},
        {"Image Transfer Delay Time", std::to_string(psSettings->u16ImageTransferDelayTime)},
        {"Copy Back And Compare USB Image", psSettings->bCopyBackAndCompareUSBImage ? "Y" : "N"},
        {"Remote Status Enable Waiting Time",
         std::to_string(psSettings->u16RemoteStatusEnableWaitingTime)},
        {"Connection Retry Count", std::to_string(psSettings->u8ConnectionRetryCount)},
        {"Connection Retry Interval",
         std::to_string(psSettings->u8ConnectionRetryInterval * kiRetryIntervalUnitSeconds)},
        {"Connection Delay Time", std::to_string(psSettings->u8DelayTime)},
        {"Reset BMC Retry Count", std::to_string(psSettings->u8ResetBMCRetryCount)},
    };
    // 33 is the longest label, so the "=" signs line up.
    for (const auto& sLine : asLines) {
        RedirectMessage(REDIRECT_DEBUG, "   %-33s = %s \n", sLine.pchLabel, sLine.strValue.c_str());
    }
}
