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

/// How a scripted exchange ends, as the whole KCS retry loop would report it.
enum eFakeStatusTag {
    FAKE_OK = 0,           ///< answered; still a failure if the code is neither 0 nor expected
    FAKE_FAILED,           ///< failed without using up the retries
    FAKE_FAILED_AT_LIMIT,  ///< every attempt failed
};

/// The transport's answer to one request.
struct sFakeAnswerTag {
    eFakeStatusTag eStatus;
    uint8_t u8CompletionCode;
    std::vector<uint8_t> au8Response;
    uint8_t u8RespDataOffset;  ///< where response byte 0 lands in au8RespData
};

/// A KCS transport that records every request and answers from a script, installed as
/// G_pKCSDriverAPI (slave address 0x20) for its lifetime. When the script is used up the
/// responder answers, if one is set; otherwise an unscripted request fails the test.
class TFakeTransport : public TKCSDriverAPI {
  public:
    /// Answers a request the way a device would.
    using TResponder = std::function<sFakeAnswerTag(const sFakeRequestTag&)>;

    TFakeTransport() {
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

    int DoIPMICommand(uint8_t u8NetFnLun, uint8_t u8Command, sIPMIReqRespTag* psReqResp,
                      uint8_t u8SlaveAddress, bool* pbRetryLimit) override {
        const uint16_t u16Len = psReqResp->u16ReqDataLen;
        m_asRequests.push_back(
            {u8SlaveAddress, u8NetFnLun, u8Command,
             std::vector<uint8_t>(psReqResp->au8ReqData, psReqResp->au8ReqData + u16Len),
             ExpectedCompletionCode(), psReqResp->u8RetryCount, psReqResp->u16RetryDelayMs,
             psReqResp->u16RespDataLen});
        sFakeAnswerTag sAnswer{};
        if (!m_asAnswers.empty()) {
            sAnswer = m_asAnswers.front();
            m_asAnswers.pop_front();
        } else if (m_fnResponder) {
            sAnswer = m_fnResponder(m_asRequests.back());
        } else {
            ADD_FAILURE() << "unscripted request: netfn/LUN 0x" << std::hex << int(u8NetFnLun)
                          << " command 0x" << int(u8Command);
            *pbRetryLimit = true;
            return 1;
        }
        psReqResp->u8CompletionCode = sAnswer.u8CompletionCode;
        psReqResp->u8RespDataOffset = sAnswer.u8RespDataOffset;
        const size_t uRoom = IPMI_DATA_CAPACITY - sAnswer.u8RespDataOffset;
        const size_t uLen = std::min(sAnswer.au8Response.size(), uRoom);
        std::copy_n(sAnswer.au8Response.begin(), uLen,
                    psReqResp->au8RespData + sAnswer.u8RespDataOffset);
        psReqResp->u16RespDataLen = static_cast<uint16_t>(uLen);
        switch (sAnswer.eStatus) {
            case FAKE_OK:
                // The real loop keeps retrying a completion code it does not accept.
                if (sAnswer.u8CompletionCode == 0 ||
                    sAnswer.u8CompletionCode == ExpectedCompletionCode()) {
                    return 0;
                }
                *pbRetryLimit = true;
                return 1;
            case FAKE_FAILED:
                return 1;
            case FAKE_FAILED_AT_LIMIT:
                *pbRetryLimit = true;
                return 1;
        }
        return 1;
    }

  private:
    std::deque<sFakeAnswerTag> m_asAnswers;
    std::vector<sFakeRequestTag> m_asRequests;
    TResponder m_fnResponder;
};
