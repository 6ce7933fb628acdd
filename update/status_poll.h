#pragma once

#include <cstdint>

#include "output/return_codes.h"
#include "update/update_settings.h"
#include "update/update_status.h"

/// Text of an update status byte; 0 in progress or done, 1 failed, 42 unknown.
eStatusVerdictTag CheckStatusCode(uint8_t u8Status, char* pchText);

/// Follows the BMC's update status until the update completes, fails or runs out of time.
class TStatusPoll {
  public:
    explicit TStatusPoll(const sFwUpdateSettingsTag& rSettings) : m_rSettings(rSettings) {}

    eReturnCodeTag DoUSBGetFwUpdateStatus(uint8_t u8Handle);
    eReturnCodeTag DoGetRemoteFwUpdateStatus(uint8_t u8Handle);

  private:
    struct sStatusPollTag;
    struct sPollStateTag;
    eReturnCodeTag PollUpdateStatus(uint8_t u8Handle, const sStatusPollTag& sPoll);
    /// One question and what its answer shows; true when the answer ends the poll.
    bool PollOnce(uint8_t u8Handle, const sStatusPollTag& sPoll, sPollStateTag* psState);

    const sFwUpdateSettingsTag& m_rSettings;
};
