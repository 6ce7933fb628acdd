#include "ipmi/transport/ipmi_lan.h"

#include <string.h>

#include <string>

#include "ipmi/transport/ipmi_exchange.h"
#include "ipmi/transport/ipmi_lan_command.h"
#include "ipmi/transport/ipmi_lan_output.h"
#include "ipmi/transport/lan_target.h"
#include "output/message_output.h"
#include "output/text_escape.h"
#include "platform/process.h"

namespace {

/// Command byte whose failures are expected while the BMC is busy or resetting (Cold Reset,
/// Get Update Status, Get Extended Configuration): its error line goes to debug output only.
constexpr uint8_t QUIET_ERROR_COMMAND = 0x02;

}  // namespace

eExchangeResultTag TLanExchange::Exchange(const sExchangeTargetTag& sExchange,
                                          sIPMIReqRespTag* psReqResp, int* piStatus) {
    const uint8_t u8NetFnLun = sExchange.u8NetFnLun;
    const uint8_t u8Command = sExchange.u8Command;
    *piStatus = 1;
    if (psReqResp->u16ReqDataLen > LAN_MAX_REQUEST_BYTES) {
        // The tool would drop the bytes past its word limit without a word and send the rest.
        Print(REDIRECT_DEBUG, "   Request of %d data bytes is longer than ipmitool takes (%d)\n",
              psReqResp->u16ReqDataLen, LAN_MAX_REQUEST_BYTES);
        return EXCHANGE_REFUSED;
    }
    sLanTargetTag sTarget = m_sLogin;
    sTarget.iCipherValue = G_u8CipherValue;
    sLanCommandTag sCommand = BuildLanCommand(sTarget, u8NetFnLun, u8Command, psReqResp);
    Print(REDIRECT_DEBUG, "   excute cmd: %s\n", sCommand.strTrace.c_str());

    std::string strOutput;
    std::string strError;
    // A tool not started or stopped at its time limit has no answer to read: the attempt failed.
    const int iStatus =
        m_rRunner.RunCapturedWithInput(sCommand.astrArgv, sCommand.astrExtraEnv, sCommand.strInput,
                                       STDERR_CAPTURED, &strOutput, &strError);
    explicit_bzero(sCommand.strInput.data(), sCommand.strInput.size());
    if (!ProcessRanToEnd(iStatus)) {
        Print(REDIRECT_DEBUG, "   Error to execute command\n");
        return EXCHANGE_FAILED;
    }
    // The answer's bytes come from the standard output alone; the tool's failure words are
    // looked for in both streams, its error stream first, where it reports them.
    const std::string strText = LanOutputText(strOutput);
    std::string strErrorLine;
    if (FindLanErrorLine(LanOutputText(strError), &strErrorLine) ||
        FindLanErrorLine(strText, &strErrorLine)) {
        Print(u8Command == QUIET_ERROR_COMMAND ? REDIRECT_DEBUG : REDIRECT_ERROR, "\n   %s\n",
              EscapeText(strErrorLine).c_str());
        return EXCHANGE_REFUSED;
    }
    if (iStatus != 0) {
        // A tool that failed without a word said still failed: its output is no answer.
        Print(REDIRECT_DEBUG, "   ipmitool exited with status %d\n", iStatus);
        return EXCHANGE_FAILED;
    }
    if (strText.empty()) {
        psReqResp->u8CompletionCode = 0;
        psReqResp->u16RespDataLen = 0;
        return EXCHANGE_ANSWERED;
    }
    Print(REDIRECT_DEBUG, "   fpBuff = %s\n",
          EscapeText(MaskLanResponseText(strText, psReqResp->sSecret), ESCAPE_TOOL_TEXT).c_str());
    ParseLanResponse(strText, psReqResp);
    psReqResp->u8CompletionCode = 0;
    return EXCHANGE_ANSWERED;
}

int TLanExchange::DoIPMILanCommand(uint8_t u8NetFnLun, uint8_t u8Command,
                                   sIPMIReqRespTag* psReqResp, bool* pbRetryLimit) {
    // The tool addresses the BMC by host; the trace shows the BMC's own slave address.
    return ExchangeWithRetries(*this, m_rClock, {0, IPMI_BMC_SLAVE_ADDRESS}, IPMI_BMC_SLAVE_ADDRESS,
                               u8NetFnLun, u8Command, psReqResp, pbRetryLimit);
}
