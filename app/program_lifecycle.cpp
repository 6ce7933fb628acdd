#include <new>

#include "app/config_file.h"
#include "app/options.h"
#include "app/program_driver.h"
#include "bmc/bmc_handle.h"
#include "image/image_file_handle.h"
#include "ipmi/commands/command_sequence.h"
#include "ipmi/transport/execute_command.h"
#include "ipmi/transport/lan_target.h"
#include "output/message_output.h"
#include "update/firmware_update.h"
#include "update/update_flags.h"
#include "usbmedia/mount_point.h"
#include "usbmedia/write_firmware.h"

void ResetProgramFlags() {
    ResetLastCommandAnswered();
    SetCommandRetry(kNoCommandRetry);
    ResetLanTarget();
    ResetUpdateFlags();
    ResetMountPointFlags();
    G_ForceUpdateFlag = 0;
}

int ExitStatus(int iFinalCode) {
    const int iLowByte = iFinalCode & 0xFF;
    return iFinalCode != RC_SUCCESS && iLowByte == 0 ? RC_FAILED : iLowByte;
}

int CheckFlagsConstructor() {
    return 0;
}

int CheckFlagsDestructor() {
    return 0;
}

int MainConstructor() {
    OutputConstructor();
    IPMICommandConstructor();
    ConfigConstructor();
    BMCHandlerConstructor(G_pOutputMessageHandle);
    ImageHandlerConstructor();
    WriteFirmwareConstructor();
    FwUpdateConstructor();
    CheckFlagsConstructor();
    const bool bAllMade = G_pOutputMessageHandle && G_pConfigHandle &&
                          G_pConfigHandle->GetSettings() && G_pBMCHandle && G_pImageFileHandle &&
                          G_pWriteFirmware && G_pFirmwareUpdate;
    return bAllMade ? 0 : 1;
}

void MainDestructor() {
    CheckFlagsDestructor();
    WriteFirmwareDestructor();
    FwUpdateDestructor();
    BMCHandlerDestructor();
    ImageHandlerDestructor();
    IPMICommandDestructor();
    ConfigDestructor();
    OutputDestructor();
}

int CreateFwImageFilenameList(char*** pppchImageFileNames) {
    if (!pppchImageFileNames) {
        return RC_OUT_OF_MEMORY;
    }
    char** ppchList = new (std::nothrow) char*[IMAGE_FILE_LIST_ENTRIES];
    if (!ppchList) {
        return RC_OUT_OF_MEMORY;
    }
    for (int iIndex = 0; iIndex < IMAGE_FILE_LIST_ENTRIES; ++iIndex) {
        ppchList[iIndex] = new (std::nothrow) char[ARGUMENT_BUFFER_SIZE]();
        if (!ppchList[iIndex]) {
            for (int iMade = 0; iMade < iIndex; ++iMade) {
                delete[] ppchList[iMade];
            }
            delete[] ppchList;
            return RC_OUT_OF_MEMORY;
        }
    }
    *pppchImageFileNames = ppchList;
    return RC_SUCCESS;
}

void DeleteFwImageFilenameList(char*** pppchImageFileNames) {
    if (!pppchImageFileNames || !*pppchImageFileNames) {
        return;
    }
    for (int iIndex = 0; iIndex < IMAGE_FILE_LIST_ENTRIES; ++iIndex) {
        delete[](*pppchImageFileNames)[iIndex];
    }
    delete[] * pppchImageFileNames;
    *pppchImageFileNames = nullptr;
}
