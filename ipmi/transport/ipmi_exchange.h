#pragma once

#include <cstdint>

#include "ipmi/transport/ipmi_request.h"
#include "platform/clock.h"

/// How one attempt of a request ended.
enum eExchangeResultTag : int {
    EXCHANGE_ANSWERED = 0,  ///< the BMC answered; its completion code is in the record
    EXCHANGE_FAILED = 1,    ///< no answer this time: another attempt may get one
    EXCHANGE_REFUSED = 2,   ///< a failure that another attempt would only repeat
};

/// Where one attempt goes.
struct sExchangeTargetTag {
    uint8_t u8SlaveAddress;
    uint8_t u8NetFnLun;
    uint8_t u8Command;
    int iAttempt;  ///< 0 for the first attempt of a request
};

/// One request out, one answer or failure back: the only thing a transport adds to the
/// retry loop. Abstract so that each transport, and the tests' BMC, brings its own.
class TIPMIExchange {
  public:
    virtual ~TIPMIExchange() = default;
    /// Sends the request in *psReqResp once. On EXCHANGE_ANSWERED the completion code and
    /// the response are in the record; otherwise *piStatus holds the transport's own status
    /// for the trace.
    virtual eExchangeResultTag Exchange(const sExchangeTargetTag& sTarget,
                                        sIPMIReqRespTag* psReqResp, int* piStatus) = 0;
};

/// What the transports tell the retry loop; the rest is the same for all of them.
struct sRetryRulesTag {
    /// A completion code that counts as success besides 0.
    uint8_t u8ExpectedCompletionCode;
    /// The slave address the trace shows; 0 shows the request's own.
    uint8_t u8TraceSlaveAddress;
};

/// The retry loop of every transport: up to u8RetryCount + 1 attempts, each traced, with a
/// pause of u16RetryDelayMs on rClock after each failed one. 0 when an attempt was answered with
/// an accepted completion code; otherwise 1, with *pbRetryLimit set when every attempt was used.
int ExchangeWithRetries(TIPMIExchange& rExchange, TClock& rClock, const sRetryRulesTag& sRules,
                        uint8_t u8SlaveAddress, uint8_t u8NetFnLun, uint8_t u8Command,
                        sIPMIReqRespTag* psReqResp, bool* pbRetryLimit);
