#pragma once

#include <cstdint>

#include "ipmi/transport/ipmi_request.h"

class TTalkToBMC;

/// The KCS transport: the retry loop over the raw-access driver library.
/// Virtual so that tests can put a scripted transport in its place.
class TKCSDriverAPI {
  public:
    TKCSDriverAPI();
    virtual ~TKCSDriverAPI();
    TKCSDriverAPI(const TKCSDriverAPI&) = delete;
    TKCSDriverAPI& operator=(const TKCSDriverAPI&) = delete;

    /// Sends the request with retries; 0 on success. Sets *pbRetryLimit when every attempt failed.
    virtual int DoIPMICommand(uint8_t u8NetFnLun, uint8_t u8Command, sIPMIReqRespTag* psReqResp,
                              uint8_t u8SlaveAddress, bool* pbRetryLimit);
    /// A completion code that ends the retry loop as a success (besides 0).
    virtual void SetCompletionCode(uint8_t u8Code);
    /// 0 when the driver library was loaded and opened, else 12.
    virtual int InitTalkBMC();
    /// Closes and unloads the driver library.
    virtual void UinitTalkBMC();
    /// One attempt; returns a raw status code (1 when there is no library wrapper).
    virtual int SendReqGetResp(uint8_t u8SlaveAddress, uint8_t u8NetFnLun, uint8_t u8Command,
                               sIPMIReqRespTag* psReqResp);

    uint8_t ExpectedCompletionCode() const { return m_u8ExpectedCompletionCode; }

  private:
    uint8_t m_u8ExpectedCompletionCode = 0;
    TTalkToBMC* m_pTalkToBMC = nullptr;
};
