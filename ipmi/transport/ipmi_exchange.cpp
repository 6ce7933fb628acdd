/*
 * Runs the attempt loop that each transport shares: every attempt is traced, handed to the
 * transport's Exchange and judged by its result and completion code, with a pause on rClock after
 * each attempt that does not succeed.
 */
#include "ipmi/transport/ipmi_exchange.h"

#include "ipmi/transport/ipmi_trace.h"
#include "output/message_output.h"
#include "platform/clock.h"

int ExchangeWithRetries(TIPMIExchange& rExchange, TClock& rClock, const sRetryRulesTag& sRules,
                        uint8_t u8SlaveAddress, uint8_t u8NetFnLun, uint8_t u8Command,
                        sIPMIReqRespTag* psReqResp, bool* pbRetryLimit) {
    // Response byte 0 starts at au8RespData[0] unless Exchange moves it.
    psReqResp->u8RespDataOffset = 0;
    const uint8_t u8TraceAddress =
        sRules.u8TraceSlaveAddress ? sRules.u8TraceSlaveAddress : u8SlaveAddress;
    // u8RetryCount 2 gives three attempts, iAttempt 0, 1 and 2; 0 gives one.
    const int iAttempts = psReqResp->u8RetryCount + 1;
    int iStatus = 0;
    for (int iAttempt = 0; iAttempt < iAttempts; ++iAttempt) {
        if (iAttempt > 0) {
            Print(REDIRECT_DEBUG, "   Retry %d\n", iAttempt);
        }
        LogRequestData(u8TraceAddress, u8NetFnLun, u8Command, psReqResp);
        // Preset to 1, so a transport that leaves *piStatus untouched still counts as failed.
        iStatus = 1;
        switch (rExchange.Exchange({u8SlaveAddress, u8NetFnLun, u8Command, iAttempt}, psReqResp,
                                   &iStatus)) {
            case EXCHANGE_ANSWERED:
                LogResponseData(psReqResp);
                if (psReqResp->u8CompletionCode == 0 ||
                    psReqResp->u8CompletionCode == sRules.u8ExpectedCompletionCode) {
                    return 0;
                }
                // An answer with a code the caller does not accept is worth another attempt.
                iStatus = 1;
                break;
            case EXCHANGE_REFUSED:
                // No pause, no further attempt, and *pbRetryLimit is left as it was.
                return 1;
            case EXCHANGE_FAILED:
                LogErrorResponseData(iStatus, psReqResp);
                break;
        }
        DelayMS(rClock, psReqResp->u16RetryDelayMs);
        // An answered attempt set the length to the bytes received; the next attempt gets the full
        // capacity again.
        psReqResp->u16RespDataLen = IPMI_DATA_CAPACITY;
    }
    if (pbRetryLimit) {
        *pbRetryLimit = true;
    }
    // 1 after a rejected answer; after a transport failure, that transport's own status.
    return iStatus;
}
