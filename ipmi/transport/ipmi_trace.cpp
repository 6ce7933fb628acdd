/*
 * Writes debug traces of each request, each answer and each failed attempt, showing every byte
 * marked secret as TRACE_SECRET_BYTE instead of its value. The request and response traces return
 * at once unless an output handle exists and wants debug text.
 */
#include "ipmi/transport/ipmi_trace.h"

#include <algorithm>

#include "output/message_output.h"

namespace {

/// The traces are a Print per byte: not even called when their text would go nowhere.
bool TracesWanted() {
    // A null handle is checked first, so the call through it never runs without one.
    return G_pOutputMessageHandle && G_pOutputMessageHandle->DebugTextWanted();
}

}  // namespace

void LogRequestData(uint8_t u8SlaveAddress, uint8_t u8NetFnLun, uint8_t u8Command,
                    const sIPMIReqRespTag* psReqResp) {
    // One check here skips the per-byte Print calls below.
    if (!TracesWanted()) {
        return;
    }
    Print(REDIRECT_DEBUG, "   Request Info:\n");
    // Request values print in upper-case hex, response values in lower case.
    Print(REDIRECT_DEBUG, "   slave addr = 0x%02X  netfcn+lun = 0x%02X  command = 0x%02X\n",
          u8SlaveAddress, u8NetFnLun, u8Command);
    Print(REDIRECT_DEBUG, "   request data length = %d, data =", psReqResp->u16ReqDataLen);
    // A length of 200 shows "200" in the line above but prints 128 bytes.
    const int iCount = std::min<int>(psReqResp->u16ReqDataLen, IPMI_DATA_CAPACITY);
    for (int i = 0; i < iCount; ++i) {
        if (IsSecretByte(psReqResp->sSecret.au8Request, i)) {
            Print(REDIRECT_DEBUG, " %s", TRACE_SECRET_BYTE);
        } else {
            Print(REDIRECT_DEBUG, " 0x%02X", psReqResp->au8ReqData[i]);
        }
    }
    Print(REDIRECT_DEBUG, "\n");
}

void LogResponseData(const sIPMIReqRespTag* psReqResp) {
    if (!TracesWanted()) {
        return;
    }
    Print(REDIRECT_DEBUG, "   Response Info:\n");
    Print(REDIRECT_DEBUG, "   Completion Code = 0x%02x  Response Length = 0x%02x\n",
          psReqResp->u8CompletionCode, psReqResp->u16RespDataLen);
    Print(REDIRECT_DEBUG, "   Response Data:");
    // Secret indexes count from au8RespData[0], not from u8RespDataOffset.
    const int iCount = std::min<int>(psReqResp->u16RespDataLen, IPMI_DATA_CAPACITY);
    for (int i = 0; i < iCount; ++i) {
        if (IsSecretByte(psReqResp->sSecret.au8Response, i)) {
            Print(REDIRECT_DEBUG, " %s", TRACE_SECRET_BYTE);
        } else {
            Print(REDIRECT_DEBUG, " 0x%02x", psReqResp->au8RespData[i]);
        }
    }
    Print(REDIRECT_DEBUG, "\n");
}

void LogErrorResponseData(int iStatus, const sIPMIReqRespTag* psReqResp) {
    // Unlike the other traces it skips the TracesWanted check: it is two Print calls whatever the
    // length.
    Print(REDIRECT_DEBUG, "   Response Error\n");
    // iStatus is the status the transport's Exchange left, not an IPMI completion code.
    Print(REDIRECT_DEBUG,
          "   Cmd Status = 0x%02x  IPMI Completion Code = 0x%02x  Response Len = 0x%02x\n", iStatus,
          psReqResp->u8CompletionCode, psReqResp->u16RespDataLen);
}
