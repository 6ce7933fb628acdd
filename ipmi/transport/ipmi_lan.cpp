#include "ipmi/transport/ipmi_lan.h"

#include <string>

#include "ipmi/transport/ipmi_lan_command.h"
#include "ipmi/transport/ipmi_lan_output.h"
#include "ipmi/transport/ipmi_trace.h"
#include "ipmi/transport/lan_target.h"
#include "output/message_output.h"
#include "platform/clock.h"
#include "platform/process.h"

namespace {

/// Command byte whose failures are expected while the BMC is busy or resetting (Cold Reset,
/// Get Update Status, Get Extended Configuration): its error line goes to debug output only.
constexpr uint8_t QUIET_ERROR_COMMAND = 0x02;

/// Outcome of one run of the tool.
enum eLanAttemptTag {
    LAN_ATTEMPT_ANSWERED = 0,     ///< response bytes (possibly none) parsed
    LAN_ATTEMPT_NOT_STARTED = 1,  ///< the tool could not be run: try again
    LAN_ATTEMPT_REPORTED = 2,     ///< the tool printed an error: give up at once
};

eLanAttemptTag RunOnce(uint8_t u8NetFnLun, uint8_t u8Command, sIPMIReqRespTag* psReqResp) {
    const sLanTargetTag sTarget = GetLanTarget();
    const sLanCommandTag sCommand = BuildLanCommand(sTarget, u8NetFnLun, u8Command, psReqResp);
    Print(REDIRECT_DEBUG, "   excute cmd: %s\n", sCommand.strTrace.c_str());

    std::string strOutput;
    // The exit status says nothing the output does not: the tool's failures are read from
    // its text, as an operator would read them.
    if (GetProcessRunner().RunCaptured(sCommand.astrArgv, sCommand.astrExtraEnv, STDERR_TO_OUTPUT,
                                       &strOutput) == PROCESS_NOT_STARTED) {
        Print(REDIRECT_DEBUG, "   Error to execute command\n");
        return LAN_ATTEMPT_NOT_STARTED;
    }
    const std::string strText = LanOutputText(strOutput);
    if (strText.empty()) {
        psReqResp->u8CompletionCode = 0;
        psReqResp->u16RespDataLen = 0;
        return LAN_ATTEMPT_ANSWERED;
    }
    std::string strErrorLine;
    if (FindLanErrorLine(strText, &strErrorLine)) {
        Print(u8Command == QUIET_ERROR_COMMAND ? REDIRECT_DEBUG : REDIRECT_ERROR, "\n   %s\n",
              strErrorLine.c_str());
        return LAN_ATTEMPT_REPORTED;
    }
    Print(REDIRECT_DEBUG, "   fpBuff = %s\n", strText.c_str());
    ParseLanResponse(strText, psReqResp);
    psReqResp->u8CompletionCode = 0;
    return LAN_ATTEMPT_ANSWERED;
}

}  // namespace

int DoIPMILanCommand(uint8_t u8NetFnLun, uint8_t u8Command, sIPMIReqRespTag* psReqResp,
                     bool* pbRetryLimit) {
    psReqResp->u8RespDataOffset = 0;
    const int iAttempts = psReqResp->u8RetryCount + 1;
    for (int iAttempt = 0; iAttempt < iAttempts; ++iAttempt) {
        if (iAttempt > 0) {
            Print(REDIRECT_DEBUG, "   Retry %d\n", iAttempt);
        }
        // The tool addresses the BMC by host; the trace shows the BMC's own slave address.
        LogRequestData(IPMI_BMC_SLAVE_ADDRESS, u8NetFnLun, u8Command, psReqResp);
        switch (RunOnce(u8NetFnLun, u8Command, psReqResp)) {
            case LAN_ATTEMPT_ANSWERED:
                LogResponseData(psReqResp);
                return 0;
            case LAN_ATTEMPT_REPORTED:
                // The tool does not print the BMC's completion code; the record keeps its own,
                // and a reported failure is final (retrying would only repeat it).
                return 1;
            case LAN_ATTEMPT_NOT_STARTED:
                break;
        }
        LogErrorResponseData(1, psReqResp);
        DelayMS(psReqResp->u16RetryDelayMs);
        psReqResp->u16RespDataLen = IPMI_DATA_CAPACITY;
    }
    if (pbRetryLimit) {
        *pbRetryLimit = true;
    }
    return 1;
}
