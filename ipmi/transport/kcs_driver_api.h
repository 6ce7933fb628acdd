#pragma once

#include <cstdint>

#include "ipmi/transport/ipmi_exchange.h"
#include "ipmi/transport/ipmi_request.h"

class TTalkToBMC;

/// The KCS transport: one exchange through the raw-access driver library, run by the shared
/// retry loop. Its exchange is virtual so that tests can put a scripted BMC in its place.
class TKCSDriverAPI : public TIPMIExchange {
  public:
    /// Expected completion code 0; the library wrapper for the generic raw-access library; the
    /// retry pauses on rClock.
    explicit TKCSDriverAPI(TClock& rClock);
    /// Closes and unloads the driver library.
    ~TKCSDriverAPI() override;
    TKCSDriverAPI(const TKCSDriverAPI&) = delete;
    TKCSDriverAPI& operator=(const TKCSDriverAPI&) = delete;

    /// Sends the request with retries; 0 on success. Sets *pbRetryLimit when every attempt failed.
    int DoIPMICommand(uint8_t u8NetFnLun, uint8_t u8Command, sIPMIReqRespTag* psReqResp,
                      uint8_t u8SlaveAddress, bool* pbRetryLimit);
    /// One attempt through the library: answered when the library returned 0, whatever the
    /// completion code; the library's status otherwise.
    eExchangeResultTag Exchange(const sExchangeTargetTag& sTarget, sIPMIReqRespTag* psReqResp,
                                int* piStatus) override;
    /// A completion code that ends the retry loop as a success (besides 0).
    void SetCompletionCode(uint8_t u8Code);
    /// 0 when the driver library was loaded and opened, else 12 after a line saying why.
    int InitTalkBMC();
    /// Closes and unloads the driver library.
    void UinitTalkBMC();
    /// One attempt; returns a raw status code (1 when there is no library wrapper).
    int SendReqGetResp(uint8_t u8SlaveAddress, uint8_t u8NetFnLun, uint8_t u8Command,
                       sIPMIReqRespTag* psReqResp);

    /// The completion code that SetCompletionCode stored.
    uint8_t ExpectedCompletionCode() const { return m_u8ExpectedCompletionCode; }

  private:
    TClock& m_rClock;
    uint8_t m_u8ExpectedCompletionCode = 0;
    TTalkToBMC* m_pTalkToBMC = nullptr;
};
