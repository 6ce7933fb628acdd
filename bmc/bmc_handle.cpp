#include "bmc/bmc_handle.h"

#include <cstring>
#include <new>

#include "ipmi/commands/fw_update_commands.h"
#include "ipmi/commands/version_queries.h"
#include "ipmi/transport/ipmi_request.h"
#include "output/message_output.h"

namespace {

/// The name the revision reports show for the BMC.
constexpr const char* BMC_DEVICE_NAME = "QRV";
/// The firmware release that cannot update itself through this program on some boards.
constexpr uint8_t REFUSED_MAJOR = 1;
constexpr uint8_t REFUSED_MINOR = 0x41;  // BCD "41"
/// Product-name fragments of the boards on which that release is refused.
constexpr const char* G_apchRefusedModels[] = {"M4410", "M4420"};
/// The product-name buffer: 31 characters and the terminator.
constexpr size_t PRODUCT_NAME_BUFFER = 32;

/// The two lines that tell the user why the BMC was refused.
void PrintRefusal() {
    Print(REDIRECT_ERROR, "\n\n   %s",
          "Orvane version 1.41 does not support firmware update via DOVURI utility,");
    Print(REDIRECT_ERROR, "\n   %s\n", "please use CHIPBURN utility to update firmware.");
}

bool IsRefusedModel(const char* pchProductName) {
    for (const char* pchModel : G_apchRefusedModels) {
        if (strstr(pchProductName, pchModel)) {
            return true;
        }
    }
    return false;
}

}  // namespace

TBMCHandle::TBMCHandle(TOutputMessageHandle* pOutput) : m_pOutput(pOutput) {
    psBMCInfoList = new (std::nothrow) sBMCInformationTag[1]();
    if (psBMCInfoList) {
        InitBMCInfoList();
    }
}

TBMCHandle::~TBMCHandle() {
    UinitBMCInfoList();
}

void TBMCHandle::SetCurrBMCInfo(int iIndex) {
    psCurrBMCInfo = &psBMCInfoList[iIndex];
}

void TBMCHandle::SetFwUpdateMode(eFwUpdateModeTag eMode) {
    if (eMode <= FWU_MODE_REMOTE) {
        eFwUpdateMode = eMode;
    }
}

void TBMCHandle::InitOneBMCInfo() {
    if (!psCurrBMCInfo) {
        return;
    }
    memset(psCurrBMCInfo, 0, sizeof *psCurrBMCInfo);
    psCurrBMCInfo->u8SlaveAddress = IPMI_BMC_SLAVE_ADDRESS;
    psCurrBMCInfo->iImageIndex = 0;
    psCurrBMCInfo->u32DeviceType = BMC_DEVICE_TYPE;
    psCurrBMCInfo->u32State = BMC_STATE_INIT;
    strcpy(psCurrBMCInfo->achDeviceName, BMC_DEVICE_NAME);
}

void TBMCHandle::InitBMCInfoList() {
    if (!psBMCInfoList) {
        return;
    }
    SetCurrBMCInfo(0);
    InitOneBMCInfo();
}

void TBMCHandle::UinitBMCInfoList() {
    delete[] psBMCInfoList;
    psBMCInfoList = nullptr;
    psCurrBMCInfo = nullptr;
}

eReturnCodeTag TBMCHandle::SearchBMCDevices() {
    if (!psBMCInfoList) {
        return RC_DEVICE_NOT_FOUND;
    }
    InitBMCInfoList();
    Print(REDIRECT_ERROR, "\n   Searching For Devices ");
    eReturnCodeTag eResult = RC_SUCCESS;
    bool bFound = false;
    SetCurrBMCInfo(0);
    psCurrBMCInfo->u32State = BMC_STATE_CHECKING;
    const eReturnCodeTag eCheck = CheckOneBMCDevice();
    if (eCheck == RC_SUCCESS) {
        psCurrBMCInfo->u32State = BMC_STATE_FOUND;
        bFound = true;
    } else {
        psCurrBMCInfo->u32State = BMC_STATE_NOT_FOUND;
        // Keep the retry-limit qualifier of the command that failed the check.
        const bool bRetryLimit = ((eCheck >> 8) & 0xFF) == (RC_RETRY_LIMIT >> 8);
        eResult = static_cast<eReturnCodeTag>(bRetryLimit ? RC_DEVICE_NOT_FOUND + RC_RETRY_LIMIT
                                                          : RC_DEVICE_NOT_FOUND);
    }
    if (m_pOutput) {
        m_pOutput->ClearOneLine(REDIRECT_PROGRESS);
    }
    return bFound ? RC_SUCCESS : eResult;
}

eReturnCodeTag TBMCHandle::CheckOneBMCDevice() {
    if (!psCurrBMCInfo) {
        return RC_DEVICE_NOT_FOUND;
    }
    uint8_t au8Revision[2] = {};
    eReturnCodeTag eResult = GetDeviceID(au8Revision);
    if (eResult != RC_SUCCESS) {
        return eResult;
    }
    psCurrBMCInfo->u8MajorVersion = au8Revision[0];
    psCurrBMCInfo->u8MinorVersion = au8Revision[1];
    if (au8Revision[0] != REFUSED_MAJOR || au8Revision[1] != REFUSED_MINOR) {
        return RC_SUCCESS;
    }
    // A board that cannot name itself may be one of those on which the release is refused.
    char achProductName[PRODUCT_NAME_BUFFER] = {};
    eResult = GetFRUProductName(achProductName);
    if (eResult != RC_SUCCESS) {
        PrintRefusal();
        return eResult;
    }
    if (IsRefusedModel(achProductName)) {
        PrintRefusal();
        return RC_FAILED;
    }
    return RC_SUCCESS;
}

eReturnCodeTag CompareImageType(sBMCInformationTag* psBMC, sImageHeaderTag* psHeaders,
                                int32_t iCount) {
    Print(REDIRECT_DEBUG, "   Process device : ");
    // No field of the header is compared: the first image is the BMC's.
    if (psBMC && psBMC->u32State == BMC_STATE_FOUND && psHeaders && iCount >= 1) {
        psBMC->u32State = BMC_STATE_IMAGE_SELECTED;
        psBMC->iImageIndex = 0;
        Print(REDIRECT_DEBUG, "OK\n");
        return RC_SUCCESS;
    }
    Print(REDIRECT_ERROR, "\r   invalid current image type !! \n");
    return RC_DEVICE_NOT_FOUND;
}

TBMCHandle* G_pBMCHandle = nullptr;

void BMCHandlerConstructor(TOutputMessageHandle* pOutput) {
    G_pBMCHandle = new (std::nothrow) TBMCHandle(pOutput);
    if (G_pBMCHandle) {
        G_pBMCHandle->SetFwUpdateMode(FWU_MODE_NORMAL);
    }
}

void BMCHandlerDestructor() {
    delete G_pBMCHandle;
    G_pBMCHandle = nullptr;
}
