/*
 * Sets up and tears down the program's shared state. ResetProgramFlags returns every layer's flags
 * to their start values. MainConstructor creates the global handlers and MainDestructor destroys
 * them. The image name list is allocated and freed here, and ExitStatus turns a final code into a
 * process exit status. The handlers are reached through globals, so construction order decides
 * which handler another can be given when it is created.
 */
#include <new>
#include <string>

#include "app/config_file.h"
#include "app/options.h"
#include "app/program_driver.h"
#include "bmc/bmc_handle.h"
#include "image/image_file_handle.h"
#include "ipmi/commands/command_sequence.h"
#include "ipmi/transport/execute_command.h"
#include "ipmi/transport/lan_target.h"
#include "output/message_output.h"
#include "output/text_escape.h"
#include "platform/system_program.h"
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

// Example: 263 keeps its low byte, 7. 256 has low byte 0 but is not RC_SUCCESS, so RC_FAILED is
// returned instead.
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

namespace {

/// A program file that was found but not trusted is passed over; the debug output says which.
void ReportRefusedProgram(const std::string& strCandidate, const std::string& strOffender,
                          const std::string& strReason) {
    // A link's target, and so the offender, may be anybody's choice of bytes.
    Print(REDIRECT_DEBUG, "\n   %s not run: %s %s\n", strCandidate.c_str(),
          EscapeText(strOffender, ESCAPE_MESSAGE).c_str(), strReason.c_str());
}

}  // namespace

// Every constructor runs whatever happened to the earlier ones, and success is judged afterwards.
// The output handler comes first so BMCHandlerConstructor can be handed it. The settings pointer
// is checked too, because callers dereference it later.
int MainConstructor() {
    OutputConstructor();
    IPMICommandConstructor();
    ConfigConstructor();
    BMCHandlerConstructor(G_pOutputMessageHandle);
    ImageHandlerConstructor();
    WriteFirmwareConstructor();
    FwUpdateConstructor();
    CheckFlagsConstructor();
    SetProgramRefusalReport(&ReportRefusedProgram);
    const bool bAllMade = G_pOutputMessageHandle && G_pConfigHandle &&
                          G_pConfigHandle->GetSettings() && G_pBMCHandle && G_pImageFileHandle &&
                          G_pWriteFirmware && G_pFirmwareUpdate;
    return bAllMade ? 0 : 1;
}

// The refusal report is cleared first, so nothing can call ReportRefusedProgram while the handlers
// go away.
void MainDestructor() {
    SetProgramRefusalReport(nullptr);
    CheckFlagsDestructor();
    WriteFirmwareDestructor();
    FwUpdateDestructor();
    BMCHandlerDestructor();
    ImageHandlerDestructor();
    IPMICommandDestructor();
    ConfigDestructor();
    OutputDestructor();
}

// On any failure the caller's pointer is left untouched and buffers already made are freed. Each
// entry is a zero-filled buffer of ARGUMENT_BUFFER_SIZE bytes.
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
