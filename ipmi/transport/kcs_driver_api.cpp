#include "ipmi/transport/kcs_driver_api.h"

#include <new>

#include "ipmi/transport/ipmi_trace.h"
#include "ipmi/transport/talk_to_bmc.h"
#include "output/message_output.h"
#include "output/return_codes.h"
#include "platform/clock.h"

TKCSDriverAPI::TKCSDriverAPI()
    : m_pTalkToBMC(new (std::nothrow) TTalkToBMC(INTERFACE_GENERIC_RAW)) {}

TKCSDriverAPI::~TKCSDriverAPI() {
    UinitTalkBMC();
}

void TKCSDriverAPI::SetCompletionCode(uint8_t u8Code) {
    m_u8ExpectedCompletionCode = u8Code;
}

int TKCSDriverAPI::InitTalkBMC() {
    if (m_pTalkToBMC && m_pTalkToBMC->Init(nullptr)) {
        return RC_SUCCESS;
    }
    return RC_LOAD_LIBRARY_FAILED;
}

void TKCSDriverAPI::UinitTalkBMC() {
    delete m_pTalkToBMC;
    m_pTalkToBMC = nullptr;
}

int TKCSDriverAPI::SendReqGetResp(uint8_t u8SlaveAddress, uint8_t u8NetFnLun, uint8_t u8Command,
                                  sIPMIReqRespTag* psReqResp) {
    if (!m_pTalkToBMC) {
        return RAW_STATUS_FAILED;
    }
    const uint8_t u8NetFn = u8NetFnLun >> 2;
    const uint8_t u8Lun = u8NetFnLun & 3;
    // The library takes the length as one byte; the array holds at most 128.
    const uint8_t u8ReqLen = static_cast<uint8_t>(psReqResp->u16ReqDataLen > IPMI_DATA_CAPACITY
                                                      ? IPMI_DATA_CAPACITY
                                                      : psReqResp->u16ReqDataLen);
    if (u8SlaveAddress == IPMI_BMC_SLAVE_ADDRESS) {
        return m_pTalkToBMC->RequestBMC(u8NetFn, u8Command, u8Lun, psReqResp->au8ReqData, u8ReqLen,
                                        psReqResp->au8RespData, &psReqResp->u16RespDataLen);
    }
    return m_pTalkToBMC->RequestIPMB(u8SlaveAddress, u8NetFn, u8Command, u8Lun,
                                     psReqResp->au8ReqData, u8ReqLen, psReqResp->au8RespData,
                                     &psReqResp->u16RespDataLen);
}

int TKCSDriverAPI::DoIPMICommand(uint8_t u8NetFnLun, uint8_t u8Command, sIPMIReqRespTag* psReqResp,
                                 uint8_t u8SlaveAddress, bool* pbRetryLimit) {
    int iStatus = 0;
    psReqResp->u8RespDataOffset = 0;
    const int iAttempts = psReqResp->u8RetryCount + 1;
    for (int iAttempt = 0; iAttempt < iAttempts; ++iAttempt) {
        if (iAttempt > 0) {
            Print(REDIRECT_DEBUG, "   Retry %d\n", iAttempt);
        }
        LogRequestData(u8SlaveAddress, u8NetFnLun, u8Command, psReqResp);
        iStatus = SendReqGetResp(u8SlaveAddress, u8NetFnLun, u8Command, psReqResp);
        psReqResp->u8CompletionCode = m_pTalkToBMC ? m_pTalkToBMC->CompletionCode() : 0xFF;
        if (iStatus == 0) {
            LogResponseData(psReqResp);
            if (psReqResp->u8CompletionCode == 0 ||
                psReqResp->u8CompletionCode == m_u8ExpectedCompletionCode) {
                return 0;
            }
            iStatus = 1;
        } else {
            LogErrorResponseData(iStatus, psReqResp);
        }
        DelayMS(psReqResp->u16RetryDelayMs);
        psReqResp->u16RespDataLen = IPMI_DATA_CAPACITY;
    }
    if (pbRetryLimit) {
        *pbRetryLimit = true;
    }
    return iStatus;
}
