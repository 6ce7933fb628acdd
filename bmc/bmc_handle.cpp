#include "bmc/bmc_handle.h"

#include <new>

#include "app/globals.h"

// Interim: the search and the device check are being written.
TBMCHandle::TBMCHandle() {}
TBMCHandle::~TBMCHandle() {}
void TBMCHandle::SetCurrBMCInfo(int) {}
void TBMCHandle::SetFwUpdateMode(eFwUpdateModeTag eMode) {
    if (eMode <= FWU_MODE_REMOTE) {
        eFwUpdateMode = eMode;
    }
}
void TBMCHandle::InitOneBMCInfo() {}
void TBMCHandle::InitBMCInfoList() {}
void TBMCHandle::UinitBMCInfoList() {}
eReturnCodeTag TBMCHandle::SearchBMCDevices() {
    return RC_DEVICE_NOT_FOUND;
}
eReturnCodeTag TBMCHandle::CheckOneBMCDevice() {
    return RC_DEVICE_NOT_FOUND;
}
eReturnCodeTag CompareImageType(sBMCInformationTag*, sImageHeaderTag*, int32_t) {
    return RC_DEVICE_NOT_FOUND;
}
void BMCHandlerConstructor() {
    G_pBMCHandle = new (std::nothrow) TBMCHandle();
    if (G_pBMCHandle) {
        G_pBMCHandle->SetFwUpdateMode(FWU_MODE_NORMAL);
    }
}
void BMCHandlerDestructor() {
    delete G_pBMCHandle;
    G_pBMCHandle = nullptr;
}
