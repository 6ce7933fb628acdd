#pragma once

#include "bmc/bmc_info.h"
#include "image/image_header.h"
#include "output/message_output.h"
#include "output/return_codes.h"

/// The one-record BMC list, the BMC search with its device check, and the update mode.
class TBMCHandle {
  public:
    /// Update mode 0 and one initialised record, current; the search's progress line is cleared
    /// on pOutput (none: nothing to clear).
    explicit TBMCHandle(TOutputMessageHandle* pOutput);
    ~TBMCHandle();
    TBMCHandle(const TBMCHandle&) = delete;
    TBMCHandle& operator=(const TBMCHandle&) = delete;

    /// Makes record iIndex current; the list has one record, index 0.
    void SetCurrBMCInfo(int iIndex);
    /// The current record.
    sBMCInformationTag* GetCurrBMCInfo() { return psCurrBMCInfo; }
    /// Stores the mode if it is 4 or less.
    void SetFwUpdateMode(eFwUpdateModeTag eMode);
    /// The update path the program driver takes.
    eFwUpdateModeTag GetFwUpdateMode() const { return eFwUpdateMode; }
    /// Puts the current record back to its start: address 0x20, type 0xAE, name "QRV".
    void InitOneBMCInfo();
    /// Initialises every record, leaving record 0 current.
    void InitBMCInfoList();
    /// Releases the list.
    void UinitBMCInfoList();
    /// Finds and checks the BMC; 0, 6 or 262.
    eReturnCodeTag SearchBMCDevices();
    /// The device check of the current record.
    eReturnCodeTag CheckOneBMCDevice();

  private:
    TOutputMessageHandle* m_pOutput;
    sBMCInformationTag* psBMCInfoList = nullptr;
    sBMCInformationTag* psCurrBMCInfo = nullptr;
    eFwUpdateModeTag eFwUpdateMode = FWU_MODE_NORMAL;
};

/// Pairs the BMC with an image header; 0, or 6.
eReturnCodeTag CompareImageType(sBMCInformationTag* psBMC, sImageHeaderTag* psHeaders,
                                int32_t iCount);

/// The BMC handler; null before BMCHandlerConstructor and after BMCHandlerDestructor.
extern TBMCHandle* G_pBMCHandle;

/// Creates G_pBMCHandle with the update mode FWU_MODE_NORMAL, showing its progress on pOutput.
void BMCHandlerConstructor(TOutputMessageHandle* pOutput);
/// Destroys G_pBMCHandle and clears it.
void BMCHandlerDestructor();
