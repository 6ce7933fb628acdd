#include "app/program_driver.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "app/config_file.h"
#include "app/options.h"
#include "bmc/bmc_handle.h"
#include "bmc/revision_report.h"
#include "image/image_file_handle.h"
#include "ipmi/transport/execute_command.h"
#include "ipmi/transport/lan_target.h"
#include "output/message_output.h"
#include "platform/interrupt.h"
#include "update/firmware_update.h"
#include "update/interruption_report.h"
#include "update/update_flags.h"

namespace {

/// The BMC list holds one BMC.
constexpr int kiBMCCount = 1;

/// PromptUser's answer for Yes.
constexpr int kiAnswerYes = 0;

/// The reset question and what it says first, for one kind of entity.
struct sResetQuestionTag {
    const char* pchExplanation;
    const char* pchPrompt;
};

const sResetQuestionTag ksCustomerDefaultQuestion = {
    "\n   Restore to default and reset BMC are necessary after doing\n"
    "   customer default firmware update to make new default value take effect.\n",
    "   Do you want to restore to defule and reset BMC (Y/N) ?",
};
const sResetQuestionTag ksFirmwareQuestion = {
    "\n   After firmware update, BMC need to be reset so firmware can take effect.\n",
    "   Do you want to reset BMC (Y/N) ?",
};

/// The KCS transport comes up before the image is read, so a transport that fails would hide an
/// image that cannot be used either; the user hears of both at once instead of one per attempt.
int OpenKcsTransport(char** ppchImageFileNames, int iImageFileCount) {
    const int iRc = InitKcsDriver(GetClock());
    if (iRc == RC_SUCCESS || G_pBMCHandle->GetFwUpdateMode() == FWU_MODE_REMOTE) {
        return iRc;
    }
    for (int iIndex = 0; iIndex < iImageFileCount; ++iIndex) {
        const char* pchName = ppchImageFileNames[iIndex];
        struct stat sInfo;
        if (stat(pchName, &sInfo) != 0) {
            Print(REDIRECT_ERROR, "   Image file %s cannot be used either: %s\n", pchName,
                  strerror(errno));
        } else if (!S_ISREG(sInfo.st_mode)) {
            Print(REDIRECT_ERROR, "   Image file %s cannot be used either: no regular file\n",
                  pchName);
        }
    }
    return iRc;
}

int RunRemoteUpdate() {
    int iRc = RC_SUCCESS;
    for (int iIndex = 0; iIndex < kiBMCCount && iRc == RC_SUCCESS; ++iIndex) {
        G_pBMCHandle->SetCurrBMCInfo(iIndex);
        const sBMCInformationTag* psBMC = G_pBMCHandle->GetCurrBMCInfo();
        iRc = psBMC ? G_pFirmwareUpdate->DoRemoteFwUpdate(psBMC) : RC_DEVICE_NOT_FOUND;
    }
    return iRc;
}

int RunUSBUpdate(char** ppchImageFileNames, int iImageFileCount,
                 const sImageHeaderTag* psEmptyImageHeader) {
    int iRc = G_pImageFileHandle->ReadValidateFwImageFileHeader(ppchImageFileNames, iImageFileCount,
                                                                G_u8EntityID);
    if (iRc != RC_SUCCESS) {
        return iRc;
    }
    sImageHeaderTag* psHeaders = G_pImageFileHandle->GetImageHeaderList();
    G_pBMCHandle->SetCurrBMCInfo(0);
    sBMCInformationTag* psBMC = G_pBMCHandle->GetCurrBMCInfo();
    if (!psBMC) {
        return RC_DEVICE_NOT_FOUND;
    }
    iRc = CompareImageType(psBMC, psHeaders, G_pImageFileHandle->GetFwImageFileCount());
    if (iRc == RC_SUCCESS) {
        G_pImageFileHandle->SetCurrImageHeader(psBMC->iImageIndex);
        return G_pFirmwareUpdate->DoUSBFwUpdate(psBMC, G_pImageFileHandle->GetCurrImageHeader());
    }
    OutputFirmwareRevisions(psBMC, psEmptyImageHeader);
    Print(REDIRECT_ERROR, "\r   No suitable image!! \n");
    return iRc;
}

}  // namespace

eConfirmResultTag ConfirmUpdate(const sProgramSettingsTag* psSettings) {
    G_u8EntityID = psSettings->u8EntityID;
    G_u8CipherValue = psSettings->u8CipherValue;
    if (G_ForceUpdateFlag) {
        G_u8BMCNeedReboot = 1;
        return CONFIRM_GO_ON;
    }
    if (psSettings->u8EntityID == ENTITY_BIOS) {
        // The BIOS update reboots the host anyway; the BMC is left as it is.
        Print(REDIRECT_ERROR,
              "\n   BIOS firmware update will reboot system after uploading image.\n");
        if (G_pOutputMessageHandle->PromptUser(
                REDIRECT_ERROR, "   Are you sure to continue BIOS firmware update (Y/N) ? ") !=
            kiAnswerYes) {
            Print(REDIRECT_ERROR, "\n   BIOS firmware update canceled\n");
            return CONFIRM_CANCELED;
        }
        return CONFIRM_GO_ON;
    }
    const sResetQuestionTag& sQuestion = psSettings->u8EntityID == ENTITY_CUSTOMER_DEFAULT
                                             ? ksCustomerDefaultQuestion
                                             : ksFirmwareQuestion;
    Print(REDIRECT_ERROR, "%s", sQuestion.pchExplanation);
    G_u8BMCNeedReboot =
        G_pOutputMessageHandle->PromptUser(REDIRECT_ERROR, sQuestion.pchPrompt) == kiAnswerYes ? 1
                                                                                               : 0;
    return CONFIRM_GO_ON;
}

int RunFirmwareUpdate(char** ppchImageFileNames, int iImageFileCount,
                      const sImageHeaderTag* psEmptyImageHeader) {
    if (G_pBMCHandle->GetFwUpdateMode() == FWU_MODE_REMOTE) {
        return RunRemoteUpdate();
    }
    return RunUSBUpdate(ppchImageFileNames, iImageFileCount, psEmptyImageHeader);
}

namespace {

/// The note on the option combination and the run's last line: where a signal stopped it, or
/// the final return code. The code the run ends with.
int ReportOutcome(int iRc) {
    if (iRc != RC_OPTION_ERROR) {
        CheckOptionCombination();
    }
    if (const int iSignal = InterruptSignal()) {
        // What this run made is undone by now; the line says where it stopped instead of the
        // failure the refused steps left behind.
        ReportInterruption(iSignal);
        return InterruptedExitStatus(iSignal);
    }
    G_pOutputMessageHandle->OutputReturnCode(iRc);
    return iRc;
}

}  // namespace

int RunProgram(int iArgc, char** ppchArgv) {
    const sImageHeaderTag sEmptyImageHeader{};
    ResetProgramFlags();
    InstallInterruptHandlers();
    if (MainConstructor() != 0) {
        if (G_pOutputMessageHandle) {
            G_pOutputMessageHandle->OutputReturnCode(RC_OUT_OF_MEMORY);
        }
        MainDestructor();
        UninstallInterruptHandlers();
        return RC_OUT_OF_MEMORY;
    }
    // A missing or unreadable file leaves the defaults; nothing to act on.
    G_pConfigHandle->ReadConfigFile();

    char** ppchImageFileNames = nullptr;
    int iImageFileCount = 0;
    int iRc = CreateFwImageFilenameList(&ppchImageFileNames);
    if (iRc != RC_SUCCESS) {
        G_pOutputMessageHandle->OutputUtilityHeader();
    } else {
        iRc = ParseCommandArguments(iArgc, ppchArgv, ppchImageFileNames, &iImageFileCount);
    }
    if (iRc == RC_SUCCESS) {
        Print(REDIRECT_NORMAL, "\n   WARNING: Do not press CTRL+ALT+DEL to reboot the system");
        Print(REDIRECT_NORMAL, "\n            while updating the BMC firmware! \n\n");
        // The settings are final now: the layers below get what they read of them, once.
        const sProgramSettingsTag& sSettings = *G_pConfigHandle->GetSettings();
        HandDownSettings(sSettings, G_pFirmwareUpdate);
        G_pOutputMessageHandle->OutuptUtilityConfiguration(SettingsPrintoutLines(sSettings));
    }
    if (iRc == RC_SUCCESS && G_EnableIPMILan == 0) {
        iRc = OpenKcsTransport(ppchImageFileNames, iImageFileCount);
    } else if (iRc == RC_SUCCESS && InitLanTransport(GetProcessRunner(), GetClock()) != 0) {
        iRc = RC_OUT_OF_MEMORY;
    }
    if (iRc == RC_SUCCESS) {
        iRc = G_pBMCHandle->SearchBMCDevices();
    }
    if (iRc == RC_SUCCESS && ConfirmUpdate(G_pConfigHandle->GetSettings()) == CONFIRM_CANCELED) {
        // A declined BIOS update ends the run quietly: no note, no return-code line.
        DeleteFwImageFilenameList(&ppchImageFileNames);
        UinitKcsDriver();
        UinitLanTransport();
        MainDestructor();
        UninstallInterruptHandlers();
        return RC_SUCCESS;
    }
    if (iRc == RC_SUCCESS) {
        iRc = RunFirmwareUpdate(ppchImageFileNames, iImageFileCount, &sEmptyImageHeader);
    }

    DeleteFwImageFilenameList(&ppchImageFileNames);
    UinitKcsDriver();
    UinitLanTransport();
    iRc = ReportOutcome(iRc);
    MainDestructor();
    UninstallInterruptHandlers();
    return iRc;
}
