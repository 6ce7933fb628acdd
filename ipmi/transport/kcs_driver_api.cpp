/*
 * Gives the program one retrying IPMI command call over the KCS raw-access driver library, through
 * a TTalkToBMC wrapper built for the generic raw-access interface and owned by this object.
 * InitTalkBMC must succeed first; until then each attempt fails inside the wrapper. DoIPMICommand
 * hands this object to the shared retry loop, which calls Exchange once per attempt. Exchange
 * calls SendReqGetResp, which routes to the BMC or over IPMB, then copies the wrapper's completion
 * code into the record.
 */
#include "ipmi/transport/kcs_driver_api.h"

#include <new>

#include "ipmi/transport/kcs_init_hint.h"
#include "ipmi/transport/talk_to_bmc.h"
#include "output/return_codes.h"

TKCSDriverAPI::TKCSDriverAPI(TClock& rClock)
    : m_rClock(rClock), m_pTalkToBMC(new (std::nothrow) TTalkToBMC(INTERFACE_GENERIC_RAW)) {}

TKCSDriverAPI::~TKCSDriverAPI() {
    UinitTalkBMC();
}

void TKCSDriverAPI::SetCompletionCode(uint8_t u8Code) {
    m_u8ExpectedCompletionCode = u8Code;
}

int TKCSDriverAPI::InitTalkBMC() {
    if (!m_pTalkToBMC) {
        return RC_LOAD_LIBRARY_FAILED;
    }
    // Only interface 2 needs an argument, so the generic raw interface is opened with none.
    if (!m_pTalkToBMC->Init(nullptr)) {
        // The reason is printed here, because callers only see the code 12.
        ReportKcsInitFailure(m_pTalkToBMC->InitFailure());
        return RC_LOAD_LIBRARY_FAILED;
    }
    return RC_SUCCESS;
}

void TKCSDriverAPI::UinitTalkBMC() {
    delete m_pTalkToBMC;
    // Cleared so a second call, such as the destructor's after an explicit one, deletes nothing
    // twice and later requests return RAW_STATUS_FAILED.
    m_pTalkToBMC = nullptr;
}

int TKCSDriverAPI::SendReqGetResp(uint8_t u8SlaveAddress, uint8_t u8NetFnLun, uint8_t u8Command,
                                  sIPMIReqRespTag* psReqResp) {
    if (!m_pTalkToBMC) {
        return RAW_STATUS_FAILED;
    }
    // The top six bits are the NetFn and the low two the LUN, e.g. 0x1B gives NetFn 6, LUN 3.
    const uint8_t u8NetFn = u8NetFnLun >> 2;
    const uint8_t u8Lun = u8NetFnLun & 3;
    // The library takes the length as one byte; a length beyond the array (never asked for by
    // the command functions) is cut to it rather than letting the library read past the record.
    const uint8_t u8ReqLen = static_cast<uint8_t>(psReqResp->u16ReqDataLen > IPMI_DATA_CAPACITY
                                                      ? IPMI_DATA_CAPACITY
                                                      : psReqResp->u16ReqDataLen);
    // Any other address is bridged to that IPMB slave.
    if (u8SlaveAddress == IPMI_BMC_SLAVE_ADDRESS) {
        return m_pTalkToBMC->RequestBMC(u8NetFn, u8Command, u8Lun, psReqResp->au8ReqData, u8ReqLen,
                                        psReqResp->au8RespData, &psReqResp->u16RespDataLen);
    }
    return m_pTalkToBMC->RequestIPMB(u8SlaveAddress, u8NetFn, u8Command, u8Lun,
                                     psReqResp->au8ReqData, u8ReqLen, psReqResp->au8RespData,
                                     &psReqResp->u16RespDataLen);
}

eExchangeResultTag TKCSDriverAPI::Exchange(const sExchangeTargetTag& sTarget,
                                           sIPMIReqRespTag* psReqResp, int* piStatus) {
    *piStatus =
        SendReqGetResp(sTarget.u8SlaveAddress, sTarget.u8NetFnLun, sTarget.u8Command, psReqResp);
    // With no wrapper, 0xFF matches what the wrapper reports for an unanswered request.
    psReqResp->u8CompletionCode = m_pTalkToBMC ? m_pTalkToBMC->CompletionCode() : 0xFF;
    // A nonzero completion code still counts as answered; judging it is left to the retry loop.
    return *piStatus == RAW_STATUS_OK ? EXCHANGE_ANSWERED : EXCHANGE_FAILED;
}

int TKCSDriverAPI::DoIPMICommand(uint8_t u8NetFnLun, uint8_t u8Command, sIPMIReqRespTag* psReqResp,
                                 uint8_t u8SlaveAddress, bool* pbRetryLimit) {
    return ExchangeWithRetries(*this, m_rClock, {m_u8ExpectedCompletionCode, 0}, u8SlaveAddress,
                               u8NetFnLun, u8Command, psReqResp, pbRetryLimit);
}
