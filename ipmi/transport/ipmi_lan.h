#pragma once

#include <cstdint>

#include "ipmi/transport/ipmi_exchange.h"
#include "ipmi/transport/ipmi_lan_command.h"
#include "ipmi/transport/ipmi_request.h"
#include "platform/clock.h"
#include "platform/process.h"

/// One run of the LAN tool per attempt. The tool does not print the BMC's completion code: an
/// answer counts as code 0, and a failure the tool reports is final (retrying would only repeat
/// it); only a tool that could not be started is tried again.
class TLanExchange : public TIPMIExchange {
  public:
    /// Connects as sLogin says (its texts outlive the exchange; its cipher suite is not read:
    /// G_u8CipherValue is, as it stands at each request), runs the tool through rRunner and
    /// pauses on rClock.
    TLanExchange(const sLanTargetTag& sLogin, TProcessRunner& rRunner, TClock& rClock)
        : m_sLogin(sLogin), m_rRunner(rRunner), m_rClock(rClock) {}

    /// Sends the request with retries: 0 or 1. Sets *pbRetryLimit only when every attempt
    /// failed to start the tool.
    int DoIPMILanCommand(uint8_t u8NetFnLun, uint8_t u8Command, sIPMIReqRespTag* psReqResp,
                         bool* pbRetryLimit);
    eExchangeResultTag Exchange(const sExchangeTargetTag& sTarget, sIPMIReqRespTag* psReqResp,
                                int* piStatus) override;

  private:
    sLanTargetTag m_sLogin;
    TProcessRunner& m_rRunner;
    TClock& m_rClock;
};
