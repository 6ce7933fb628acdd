#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <vector>

#include "ipmi/transport/execute_command.h"
#include "ipmi/transport/kcs_driver_api.h"

/// One request as the transport received it.
struct sFakeRequestTag {
    uint8_t u8SlaveAddress;
    uint8_t u8NetFnLun;
    uint8_t u8Command;
    std::vector<uint8_t> au8Data;
    uint8_t u8ExpectedCompletionCode;  ///< as set when the request was sent
    uint8_t u8RetryCount;
    uint16_t u16RetryDelayMs;
    uint16_t u16RespCapacity;  ///< u16RespDataLen on the way in
};

/// How a scripted request ends: every attempt of it gets the same answer.
enum eFakeStatusTag {
    FAKE_OK = 0,           ///< answered; the retry loop still retries a code it does not accept
    FAKE_FAILED,           ///< refused at once, as the LAN tool's reported failures are
    FAKE_FAILED_AT_LIMIT,  ///< unanswered on every attempt
};

/// The BMC's answer to one request.
struct sFakeAnswerTag {
    eFakeStatusTag eStatus;
    uint8_t u8CompletionCode;
    std::vector<uint8_t> au8Response;
    uint8_t u8RespDataOffset;  ///< where response byte 0 lands in au8RespData
};

/// A BMC behind the KCS transport's one exchange: the real retry loop runs, and every attempt
/// of a request reaches this fake, which records the request once (at its first attempt) and
/// answers from a script. Installed as G_pKCSDriverAPI (slave address 0x20) for its lifetime.
/// When the script is used up the responder answers, if one is set; otherwise an unscripted
/// request fails the test.
class TFakeTransport : public TKCSDriverAPI {
  public:
    /// Answers a request the way a device would.
    using TResponder = std::function<sFakeAnswerTag(const sFakeRequestTag&)>;

    explicit TFakeTransport(TClock& rClock) : TKCSDriverAPI(rClock) {
        G_pKCSDriverAPI = this;
        SetBMCSlaveAddress(IPMI_BMC_SLAVE_ADDRESS);
    }
    ~TFakeTransport() override {
        G_pKCSDriverAPI = nullptr;
        SetBMCSlaveAddress(0);
    }

    /// Queues a successful answer.
    void Answer(const std::vector<uint8_t>& au8Response, uint8_t u8CompletionCode = 0) {
        m_asAnswers.push_back({FAKE_OK, u8CompletionCode, au8Response, 0});
    }
    /// Queues a failure with the completion code of its last attempt.
    void Fail(uint8_t u8CompletionCode, bool bAtRetryLimit = true) {
        m_asAnswers.push_back(
            {bAtRetryLimit ? FAKE_FAILED_AT_LIMIT : FAKE_FAILED, u8CompletionCode, {}, 0});
    }
    /// Queues any answer.
    void Script(const sFakeAnswerTag& sAnswer) { m_asAnswers.push_back(sAnswer); }
    /// Answers every request that the script does not.
    void SetResponder(TResponder fnResponder) { m_fnResponder = std::move(fnResponder); }

    const std::vector<sFakeRequestTag>& Requests() const { return m_asRequests; }
    size_t PendingAnswers() const { return m_asAnswers.size(); }

    eExchangeResultTag Exchange(const sExchangeTargetTag& sTarget, sIPMIReqRespTag* psReqResp,
                                int* piStatus) override {
        if (sTarget.iAttempt == 0) {
            m_sAnswer = NextAnswer(sTarget, *psReqResp);
        }
        psReqResp->u8CompletionCode = m_sAnswer.u8CompletionCode;
        psReqResp->u8RespDataOffset = m_sAnswer.u8RespDataOffset;
        const size_t uRoom = IPMI_DATA_CAPACITY - m_sAnswer.u8RespDataOffset;
        const size_t uLen = std::min(m_sAnswer.au8Response.size(), uRoom);
        std::copy_n(m_sAnswer.au8Response.begin(), uLen,
                    psReqResp->au8RespData + m_sAnswer.u8RespDataOffset);
        psReqResp->u16RespDataLen = static_cast<uint16_t>(uLen);
        *piStatus = 1;
        switch (m_sAnswer.eStatus) {
            case FAKE_OK:
                return EXCHANGE_ANSWERED;
            case FAKE_FAILED:
                return EXCHANGE_REFUSED;
            case FAKE_FAILED_AT_LIMIT:
                break;
        }
        return EXCHANGE_FAILED;
    }

  private:
    sFakeAnswerTag NextAnswer(const sExchangeTargetTag& sTarget, const sIPMIReqRespTag& sReqResp) {
        const uint16_t u16Len = sReqResp.u16ReqDataLen;
        m_asRequests.push_back(
            {sTarget.u8SlaveAddress, sTarget.u8NetFnLun, sTarget.u8Command,
             std::vector<uint8_t>(sReqResp.au8ReqData, sReqResp.au8ReqData + u16Len),
             ExpectedCompletionCode(), sReqResp.u8RetryCount, sReqResp.u16RetryDelayMs,
             sReqResp.u16RespDataLen});
        if (!m_asAnswers.empty()) {
            sFakeAnswerTag sAnswer = m_asAnswers.front();
            m_asAnswers.pop_front();
            return sAnswer;
        }
        if (m_fnResponder) {
            return m_fnResponder(m_asRequests.back());
        }
        ADD_FAILURE() << "unscripted request: netfn/LUN 0x" << std::hex << int(sTarget.u8NetFnLun)
                      << " command 0x" << int(sTarget.u8Command);
        return {FAKE_FAILED, 0xFF, {}, 0};
    }

    std::deque<sFakeAnswerTag> m_asAnswers;
    std::vector<sFakeRequestTag> m_asRequests;
    TResponder m_fnResponder;
    sFakeAnswerTag m_sAnswer{};  ///< the answer of the request in progress
};
