#pragma once

#include "bmc/bmc_info.h"
#include "image/image_header.h"
#include "output/return_codes.h"

/// The one-record BMC list, the BMC search with its device check, and the update mode.
class TBMCHandle {
  public:
    TBMCHandle();
    ~TBMCHandle();
    TBMCHandle(const TBMCHandle&) = delete;
    TBMCHandle& operator=(const TBMCHandle&) = delete;

    void SetCurrBMCInfo(int iIndex);
    sBMCInformationTag* GetCurrBMCInfo() { return psCurrBMCInfo; }
    /// Stores the mode if it is 4 or less.
    void SetFwUpdateMode(eFwUpdateModeTag eMode);
    eFwUpdateModeTag GetFwUpdateMode() const { return eFwUpdateMode; }
    void InitOneBMCInfo();
    void InitBMCInfoList();
    void UinitBMCInfoList();
    /// Finds and checks the BMC; 0, 6 or 262.
    eReturnCodeTag SearchBMCDevices();
    /// The device check of the current record.
    eReturnCodeTag CheckOneBMCDevice();

  private:
    sBMCInformationTag* psBMCInfoList = nullptr;
    sBMCInformationTag* psCurrBMCInfo = nullptr;
    eFwUpdateModeTag eFwUpdateMode = FWU_MODE_NORMAL;
};

/// Pairs the BMC with an image header; 0, or 6.
eReturnCodeTag CompareImageType(sBMCInformationTag* psBMC, sImageHeaderTag* psHeaders,
                                int32_t iCount);

/// Creates G_pBMCHandle with the update mode FWU_MODE_NORMAL.
void BMCHandlerConstructor();
/// Destroys G_pBMCHandle and clears it.
void BMCHandlerDestructor();
