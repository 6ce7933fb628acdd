// A BMC whose every answer is taken from the fuzz input, behind the KCS transport's one exchange,
// so that the real retry loop and the command functions read whatever it says.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "fuzz_program.h"
#include "ipmi/transport/execute_command.h"
#include "ipmi/transport/kcs_driver_api.h"

/// How one attempt ends, from the low two bits of its first byte.
enum eFuzzAnswerKindTag : uint8_t {
    FUZZ_ANSWERED = 0,  ///< 0 or 1: the BMC answered with the completion code that follows
    FUZZ_NO_ANSWER = 2,
    FUZZ_REFUSED = 3,
};

/// Bit of the first byte: the driver reports a response length of its own (two more bytes, low
/// byte first) instead of the count of bytes it delivered.
constexpr uint8_t FUZZ_CLAIMED_LENGTH = 0x80;

/// Each attempt of each request reads one answer from the input:
///   kind, [claimed length low, high,] completion code, count, count response bytes
/// (a count above 128 delivers 128). Past the input's end every attempt is answered with code 0
/// and no data, so every input ends. Installed as G_pKCSDriverAPI for its lifetime.
class TFuzzBMC : public TKCSDriverAPI {
  public:
    explicit TFuzzBMC(TFuzzInput* pInput) : TKCSDriverAPI(GetClock()), m_pInput(pInput) {
        G_pKCSDriverAPI = this;
        SetBMCSlaveAddress(IPMI_BMC_SLAVE_ADDRESS);
    }
    ~TFuzzBMC() override {
        G_pKCSDriverAPI = nullptr;
        SetBMCSlaveAddress(0);
    }

    eExchangeResultTag Exchange(const sExchangeTargetTag& /*sTarget*/, sIPMIReqRespTag* psReqResp,
                                int* piStatus) override {
        FuzzRequire(psReqResp->u16ReqDataLen <= IPMI_DATA_CAPACITY,
                    "a request fits the request buffer");
        const uint8_t u8Kind = m_pInput->Byte();
        uint16_t u16Claimed = 0;
        if (u8Kind & FUZZ_CLAIMED_LENGTH) {
            u16Claimed = m_pInput->Byte();
            u16Claimed = static_cast<uint16_t>(u16Claimed | m_pInput->Byte() << 8);
        }
        psReqResp->u8CompletionCode = m_pInput->Byte();
        const std::string strData = m_pInput->Bytes(std::min<size_t>(
            m_pInput->Byte(), std::min<size_t>(psReqResp->u16RespDataLen, IPMI_DATA_CAPACITY)));
        memcpy(psReqResp->au8RespData, strData.data(), strData.size());
        psReqResp->u16RespDataLen =
            (u8Kind & FUZZ_CLAIMED_LENGTH) ? u16Claimed : static_cast<uint16_t>(strData.size());
        *piStatus = 1;
        switch (u8Kind & 0x03) {
            case FUZZ_NO_ANSWER:
                return EXCHANGE_FAILED;
            case FUZZ_REFUSED:
                return EXCHANGE_REFUSED;
            default:
                return EXCHANGE_ANSWERED;
        }
    }

  private:
    TFuzzInput* m_pInput;
};

/// The settings' command retry count from one input byte: 0 to 3 further attempts, so that
/// inputs explore the retry limit without spending their bytes on long retry runs.
inline void TakeRetryCount(TFuzzProgram* pProgram, TFuzzInput* pInput) {
    pProgram->Settings()->u8IPMICommandRetry = pInput->Byte() & 0x03;
    HandDownSettings(*pProgram->Settings(), G_pFirmwareUpdate);
}
