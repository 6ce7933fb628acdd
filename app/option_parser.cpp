#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "app/caller_directory.h"
#include "app/config_file.h"
#include "app/options.h"
#include "app/program_driver.h"
#include "ipmi/transport/lan_target.h"
#include "output/argument_mask.h"
#include "output/message_output.h"
#include "platform/interrupt.h"
#include "platform/secret_input.h"
#include "update/firmware_update.h"
#include "update/update_flags.h"

int32_t G_ForceUpdateFlag = 0;

namespace {

/// Characters that have no place in a file name given on the command line.
constexpr const char* kpchBadFileNameCharacters = "*?+,;=[]";
/// Asked on the terminal when the password is given neither with -P nor in the environment.
constexpr const char* kpchPasswordPrompt = "   BMC password: ";
/// A report shows this much of an over-long argument, then an ellipsis.
constexpr size_t kuShownArgumentLength = ARGUMENT_BUFFER_SIZE - 4;

/// A numeric option: its save operation and the flags it raises.
struct sNumericOptionTag {
    eOptionIdentificationTag eId;
    int (TConfigurationHandle::*pfnSave)(const char*);
    int32_t* piFlagWhenGiven;     ///< raised before the value is checked
    int32_t* piFlagWhenAccepted;  ///< raised only for a good value
};

const sNumericOptionTag kasNumericOptions[] = {
    {OPTION_ID_CIPHER, &TConfigurationHandle::SaveCipherValue, nullptr, nullptr},
    {OPTION_ID_RETRY_COUNT, &TConfigurationHandle::SaveConnectionRetryCount, &G_RetryCountFlag,
     nullptr},
    {OPTION_ID_RETRY_INTERVAL, &TConfigurationHandle::SaveConnectionRetryInterval,
     &G_RetryIntervalFlag, nullptr},
    {OPTION_ID_DELAY_TIME, &TConfigurationHandle::SaveDelayTime, &G_DelayTimeFlag, nullptr},
    {OPTION_ID_ENTITY, &TConfigurationHandle::SaveEntityID, nullptr, nullptr},
    {OPTION_ID_INSTALL_OPTIONS, &TConfigurationHandle::SaveInstallOptions, nullptr,
     &G_UseInstallOptions},
};

/// A LAN connection value kept by the transport in a fixed-size field.
struct sLanOptionTag {
    eOptionIdentificationTag eId;
    int (*pfnSet)(const char*);
    bool bSelectsLan;  ///< giving it means: talk to the BMC over the LAN
};

const sLanOptionTag kasLanOptions[] = {
    {OPTION_ID_HOST, &SetLanHostIP, true},
    {OPTION_ID_USER, &SetLanUserName, true},
    {OPTION_ID_PASSWORD, &SetLanPassWord, true},
    {OPTION_ID_LAN_IF, &SetLanInterface, false},
};

/// Flags that an option without a value raises.
struct sFlagOptionTag {
    eOptionIdentificationTag eId;
    int32_t* piFlag;
};

const sFlagOptionTag kasFlagOptions[] = {
    {OPTION_ID_FORCE, &G_ForceUpdateFlag},
    {OPTION_ID_FORCE_EXECUTE, &G_ForceExecuteFWUFlag},
};

bool IsGoodFileName(const char* pchValue) {
    return strpbrk(pchValue, kpchBadFileNameCharacters) == nullptr;
}

void CopyText(char* pchBuffer, const char* pchText) {
    strncpy(pchBuffer, pchText, ARGUMENT_BUFFER_SIZE - 1);
    pchBuffer[ARGUMENT_BUFFER_SIZE - 1] = '\0';
}

/// -i and -l: the character rule judges the name as typed; what is kept is the file the caller
/// meant, which the installed command's caller names relative to where it stood.
int ApplyFileName(const char* pchValue, char* pchKept) {
    if (!IsGoodFileName(pchValue)) {
        return OPTION_PROPERTY_INVALID_CHARACTER;
    }
    const std::string strName = CallerRelativeFileName(pchValue);
    if (strName.size() >= ARGUMENT_BUFFER_SIZE) {
        return OPTION_PROPERTY_OUT_OF_RANGE;  // never cut: a shorter name is another file
    }
    if (pchKept) {
        CopyText(pchKept, strName.c_str());
    }
    return OPTION_VALID;
}

/// -i: the name goes into the driver's list while it has room.
int ApplyImageName(const char* pchValue, char** ppchImageFileNames, int* piImageFileCount) {
    const bool bRoom =
        ppchImageFileNames && piImageFileCount && *piImageFileCount < IMAGE_FILE_LIST_ENTRIES;
    const int iResult =
        ApplyFileName(pchValue, bRoom ? ppchImageFileNames[*piImageFileCount] : nullptr);
    if (bRoom && iResult == OPTION_VALID) {
        ++*piImageFileCount;
    }
    return iResult;
}

int ApplyOption(eOptionIdentificationTag eId, const char* pchValue, char** ppchImageFileNames,
                int* piImageFileCount, char* pchLogPath) {
    for (const sNumericOptionTag& sOption : kasNumericOptions) {
        if (sOption.eId != eId) {
            continue;
        }
        if (sOption.piFlagWhenGiven) {
            *sOption.piFlagWhenGiven = 1;
        }
        if (!G_pConfigHandle) {
            return OPTION_INVALID;
        }
        const int iResult = MapOptionReturnCode((G_pConfigHandle->*sOption.pfnSave)(pchValue));
        if (iResult == OPTION_VALID && sOption.piFlagWhenAccepted) {
            *sOption.piFlagWhenAccepted = 1;
        }
        return iResult;
    }
    for (const sLanOptionTag& sOption : kasLanOptions) {
        if (sOption.eId != eId) {
            continue;
        }
        // A value cut to fit its field would log in as somebody else or reach
        // another host; refuse it instead.
        if (sOption.pfnSet(pchValue) != 0) {
            return OPTION_PROPERTY_OUT_OF_RANGE;
        }
        if (sOption.bSelectsLan) {
            G_EnableIPMILan = 1;
        }
        return OPTION_VALID;
    }
    for (const sFlagOptionTag& sOption : kasFlagOptions) {
        if (sOption.eId == eId) {
            *sOption.piFlag = 1;
            return OPTION_VALID;
        }
    }
    switch (eId) {
        case OPTION_ID_URI:
            if (!G_pFirmwareUpdate || G_pFirmwareUpdate->SetURI(pchValue) != 0) {
                return OPTION_PROPERTY_OUT_OF_RANGE;
            }
            return OPTION_VALID;
        case OPTION_ID_IMAGE:
            return ApplyImageName(pchValue, ppchImageFileNames, piImageFileCount);
        case OPTION_ID_LOG:
            return ApplyFileName(pchValue, pchLogPath);
        default:
            // -debugmsg, -h and -version act once the whole command line is known.
            return OPTION_VALID;
    }
}

/// Without -P, but with -H or -U, the password comes from the environment, so that it never
/// has to stand on a command line; it then counts as -P for every rule.
int TakePasswordFromEnvironment(char* pchArgumentBuffer) {
    if (IsOptionGiven(OPTION_ID_PASSWORD) ||
        !(IsOptionGiven(OPTION_ID_HOST) || IsOptionGiven(OPTION_ID_USER))) {
        return OPTION_VALID;
    }
    const char* pchPassword = getenv(IPMI_PASSWORD_VARIABLE);
    if (!pchPassword || !pchPassword[0]) {
        return OPTION_VALID;
    }
    G_sOptionPropertySet[OPTION_ID_PASSWORD] = {true, true};
    if (SetLanPassWord(pchPassword) != 0) {
        snprintf(pchArgumentBuffer, ARGUMENT_BUFFER_SIZE, "-P=%s", pchPassword);
        return OPTION_PROPERTY_OUT_OF_RANGE;
    }
    return OPTION_VALID;
}

/// When the password is the one thing the LAN still lacks and the input is a terminal, it is
/// asked for there without being shown, so that it never has to stand on a command line (sudo
/// drops IPMI_PASSWORD by default); it then counts as -P. Returns the result to go on with: the
/// dependency check's again, or its refusal unchanged when nobody was asked or nothing typed.
int AskForMissingPassword(int iCode, char* pchArgumentBuffer) {
    if (iCode != OPTION_NEEDS_DEPENDENCY || strcmp(pchArgumentBuffer, "-P") != 0 ||
        !G_pOutputMessageHandle) {
        return iCode;
    }
    char achTyped[ARGUMENT_BUFFER_SIZE] = {};
    if (G_pOutputMessageHandle->PromptSecret(kpchPasswordPrompt, achTyped, sizeof achTyped) ==
            SECRET_READ &&
        achTyped[0]) {
        G_sOptionPropertySet[OPTION_ID_PASSWORD] = {true, true};
        if (SetLanPassWord(achTyped) != 0) {
            // A value too long for the report is cut there: the report masks it all the same.
            if (static_cast<size_t>(snprintf(pchArgumentBuffer, ARGUMENT_BUFFER_SIZE, "-P=%s",
                                             achTyped)) >= ARGUMENT_BUFFER_SIZE) {
                pchArgumentBuffer[ARGUMENT_BUFFER_SIZE - 1] = '\0';
            }
            iCode = OPTION_PROPERTY_OUT_OF_RANGE;
        } else {
            iCode = CheckOptionDependency(pchArgumentBuffer);
        }
    }
    explicit_bzero(achTyped, sizeof achTyped);
    return iCode;
}

/// Overwrites every secret of the command line in the process's own argument memory once it has
/// been taken, so that other users no longer read it from the process list: the value of -P, the
/// whole value of -uri (a URI may carry a password, a token or a signed query anywhere), and the
/// secret parts of a URI typed into any other argument.
void WipeSecrets(int iArgc, char** ppchArgv) {
    for (int iIndex = 1; iIndex < iArgc && ppchArgv; ++iIndex) {
        char* pchArgument = ppchArgv[iIndex];
        if (!pchArgument) {
            continue;
        }
        size_t uValue = FindPasswordValue(pchArgument, ppchArgv[iIndex - 1]);
        const size_t uEqual = strcspn(pchArgument, "=");
        const sArgumentRuleTag* psRule =
            pchArgument[uEqual] == '=' ? FindArgumentRule(pchArgument, uEqual) : nullptr;
        if (psRule && psRule->eId == OPTION_ID_URI) {
            uValue = uEqual + 1;
        }
        if (uValue != std::string_view::npos) {
            explicit_bzero(pchArgument + uValue, strlen(pchArgument + uValue));
            continue;
        }
        const size_t uLength = strlen(pchArgument);
        for (const sTextSpanTag& sSpan : FindUriSecrets(std::string_view(pchArgument, uLength))) {
            explicit_bzero(pchArgument + sSpan.uStart, sSpan.uLength);
        }
    }
}

/// Prints the one report of a refused command line.
void ReportOptionError(int iCode, const char* pchArgumentBuffer) {
    if (iCode == OPTION_NO_OPTION || iCode == OPTION_DUPLICATE || iCode == OPTION_INSUFFICIENT) {
        Print(REDIRECT_ERROR, "\n   %s\n", GetOptionReturnCodeString(iCode));
        return;
    }
    const std::string strShown = MaskArgument(pchArgumentBuffer, nullptr);
    Print(REDIRECT_ERROR, "\n   %s   [%s]\n", GetOptionReturnCodeString(iCode), strShown.c_str());
}

}  // namespace

int ReadValidateOneArgument(const char* pchArgument, char** ppchImageFileNames,
                            int* piImageFileCount, char* pchLogPath) {
    if (!pchArgument || pchArgument[0] != '-') {
        return OPTION_INVALID;
    }
    const std::string strArgument(pchArgument);
    const size_t uEqual = std::min(strArgument.find('='), strArgument.size());
    const std::string strValue = uEqual < strArgument.size() ? strArgument.substr(uEqual + 1) : "";

    const sArgumentRuleTag* psRule = FindArgumentRule(strArgument.c_str(), uEqual);
    if (!psRule) {
        return OPTION_INVALID;
    }
    sOptionPropertyTag& sProperty = G_sOptionPropertySet[psRule->eId];
    if (sProperty.bGiven) {
        return OPTION_DUPLICATE;
    }
    sProperty.bGiven = true;
    sProperty.bGivenWithValue = !strValue.empty();

    if (psRule->eKind == OPTION_KIND_NO_VALUE && !strValue.empty()) {
        return OPTION_PROPERTY_NOT_ALLOWED;
    }
    if (psRule->eKind == OPTION_KIND_VALUE_REQUIRED && strValue.empty()) {
        return OPTION_PROPERTY_REQUIRED;
    }
    return ApplyOption(psRule->eId, strValue.c_str(), ppchImageFileNames, piImageFileCount,
                       pchLogPath);
}

int ParseCommandArguments(int iArgc, char** ppchArgv, char** ppchImageFileNames,
                          int* piImageFileCount) {
    ResetOptionProperties();
    char achArgument[ARGUMENT_BUFFER_SIZE] = {};
    char achLogPath[ARGUMENT_BUFFER_SIZE] = {};
    int iCode = OPTION_VALID;

    for (int iIndex = 1; iIndex < iArgc && ppchArgv && iCode == OPTION_VALID; ++iIndex) {
        const char* pchArgument = ppchArgv[iIndex] ? ppchArgv[iIndex] : "";
        if (strlen(pchArgument) >= ARGUMENT_BUFFER_SIZE) {
            // Never cut silently: a shortened file name or address would
            // quietly point somewhere else. Masked before it is cut: a URI cut
            // inside its user information would no longer show where that ends.
            const std::string strShown =
                MaskArgument(pchArgument, iIndex > 1 ? ppchArgv[iIndex - 1] : nullptr);
            CopyText(achArgument, strShown.substr(0, kuShownArgumentLength).c_str());
            if (strShown.size() > kuShownArgumentLength) {
                strcat(achArgument, "...");
            }
            iCode = OPTION_PROPERTY_OUT_OF_RANGE;
            break;
        }
        CopyText(achArgument, pchArgument);
        iCode =
            ReadValidateOneArgument(achArgument, ppchImageFileNames, piImageFileCount, achLogPath);
    }
    if (iCode == OPTION_VALID) {
        iCode = TakePasswordFromEnvironment(achArgument);
    }
    if (iArgc <= 1) {
        iCode = OPTION_NO_OPTION;
    }
    // Opened even when a later argument failed, so that the report below reaches the log.
    if (achLogPath[0] && G_pOutputMessageHandle) {
        G_pOutputMessageHandle->OpenLogFile(achLogPath, iArgc, ppchArgv);
    }
    WipeSecrets(iArgc, ppchArgv);
    if (iCode == OPTION_VALID) {
        iCode = AskForMissingPassword(CheckOptionDependency(achArgument), achArgument);
    }
    if (iCode != OPTION_VALID) {
        // A stop signal while the prompt waited for a person ends the parse without a report of
        // its own: the driver says where the run was interrupted.
        if (InterruptSignal() == 0) {
            ReportOptionError(iCode, achArgument);
        }
        explicit_bzero(achArgument, sizeof achArgument);
        return RC_OPTION_ERROR;
    }
    explicit_bzero(achArgument, sizeof achArgument);
    return SetFwUpdateByCommandArguments(ppchImageFileNames,
                                         piImageFileCount ? *piImageFileCount : 0);
}
