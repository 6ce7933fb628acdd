#pragma once

#include <cstdint>

#include "output/return_codes.h"
#include "update/reset_and_wait.h"
#include "update/status_poll.h"
#include "update/update_settings.h"
#include "update/update_steps.h"

/// The remote update: the URI and the connection items are written into the BMC's extended
/// configuration, each read back and compared, and the BMC fetches the image itself.
class TRemoteUpdate {
  public:
    /// pu8URIRecord: the URI as a counted string (length byte, then the characters).
    TRemoteUpdate(const sFwUpdateSettingsTag& rSettings, const uint8_t* pu8URIRecord)
        : m_rSettings(rSettings),
          m_pu8URIRecord(pu8URIRecord),
          m_Poll(rSettings),
          m_Reset(rSettings, nullptr) {}

    /// The whole update, step by step.
    eReturnCodeTag Run();

    eReturnCodeTag EnableRemoteFirmwareUpdate(uint8_t u8Value);
    eReturnCodeTag AssignFirmwareUpdateURI(const uint8_t* pu8URIRecord);
    eReturnCodeTag AssignFirmwareUpdateConnectionRetry(uint8_t u8Value);
    eReturnCodeTag AssignFirmwareUpdateRetryInterval(uint8_t u8Value);
    eReturnCodeTag AssignFirmwareUpdateDelayTime(uint8_t u8Value);
    eReturnCodeTag FirmwareUpdateByNetworking(uint8_t* pu8Handle, uint8_t u8Entity,
                                              uint8_t u8InstallOptions);

  private:
    struct sAssignItemTag;
    template <typename TSetFn, typename TReadBackFn>
    eReturnCodeTag AssignItem(const sAssignItemTag& sItem, TSetFn fnSet,
                              TReadBackFn fnReadBackEquals);
    eReturnCodeTag AssignOneByteItem(const sAssignItemTag& sItem, uint8_t u8Value);
    /// Sends a configuration item only when its flag says the command line gave it; the flag is
    /// cleared, so it is sent once.
    eReturnCodeTag AssignIfGiven(int32_t* piFlag,
                                 eReturnCodeTag (TRemoteUpdate::*pfnAssign)(uint8_t),
                                 uint8_t u8Value);

    /// The steps of Run, in order.
    static const sUpdateStepTag<TRemoteUpdate> kasSteps[];
    eReturnCodeTag EnableUpdate();
    eReturnCodeTag AssignURI();
    eReturnCodeTag AssignConnectionRetry();
    eReturnCodeTag AssignRetryInterval();
    eReturnCodeTag AssignDelayTime();
    eReturnCodeTag RequestUpdate();
    eReturnCodeTag PollStatus();
    eReturnCodeTag ResetIfAsked();
    eReturnCodeTag ReportSuccess();

    const sFwUpdateSettingsTag& m_rSettings;
    const uint8_t* m_pu8URIRecord;
    TStatusPoll m_Poll;
    TResetAndWait m_Reset;
    uint8_t m_u8Handle = 0;
};
