/*
 * Applies the rules that span several options once the command line has been read.
 * CheckOptionDependency runs a fixed order of checks, stops at the first that fails, and writes
 * the offending option's spelling to the caller's buffer where one is to blame.
 * SetFwUpdateByCommandArguments prints help or the header and picks the update mode.
 * CheckOptionCombination tells the user which given options were ignored. All three read the
 * given-flags through IsOptionGiven, so they only mean anything after the arguments have been
 * parsed into those flags.
 */
#include <cstdio>
#include <string>

#include "app/config_file.h"
#include "app/options.h"
#include "bmc/bmc_handle.h"
#include "ipmi/transport/lan_target.h"
#include "output/message_output.h"

namespace {

/// An option and the name a report gives it.
struct sNamedOptionTag {
    eOptionIdentificationTag eId;
    const char* pchName;
};

/// Only a remote update passes these on to the BMC.
const sNamedOptionTag kasRemoteOnlyOptions[] = {
    {OPTION_ID_RETRY_COUNT, "-R"}, {OPTION_ID_RETRY_INTERVAL, "-I"}, {OPTION_ID_DELAY_TIME, "-D"},
    {OPTION_ID_HOST, "-H"},        {OPTION_ID_USER, "-U"},           {OPTION_ID_PASSWORD, "-P"},
};

/// The LAN transport needs all three.
const sNamedOptionTag kasLanLogin[] = {
    {OPTION_ID_HOST, "-H"},
    {OPTION_ID_USER, "-U"},
    {OPTION_ID_PASSWORD, "-P"},
};

/// Only the LAN transport uses these.
const sNamedOptionTag kasLanOnlyOptions[] = {
    {OPTION_ID_CIPHER, "-C"},
    {OPTION_ID_LAN_IF, "-L"},
};

/// Install options above 1 mean nothing to BMC and BIOS updates.
constexpr unsigned kuMaxInstallOptionsBmcBios = 1;

// A null buffer is allowed and only skips the write; snprintf keeps the copy within
// ARGUMENT_BUFFER_SIZE and terminated.
void NameOption(char* pchArgumentBuffer, const char* pchName) {
    if (pchArgumentBuffer) {
        snprintf(pchArgumentBuffer, ARGUMENT_BUFFER_SIZE, "%s", pchName);
    }
}

/// Labels of the given options that -h (or -uri) made pointless.
struct sIgnoredOptionTag {
    eOptionIdentificationTag eId;
    const char* pchLabel;
};

const sIgnoredOptionTag kasIgnoredByHelp[] = {
    {OPTION_ID_FORCE, " [-f/-force]"},   {OPTION_ID_IMAGE, " [-i/-input]"},
    {OPTION_ID_URI, " [-uri]"},          {OPTION_ID_RETRY_COUNT, " [-R]"},
    {OPTION_ID_RETRY_INTERVAL, " [-I]"}, {OPTION_ID_DELAY_TIME, " [-D]"},
};

const sIgnoredOptionTag kasIgnoredByUri[] = {
    {OPTION_ID_IMAGE, " [-i/-input]"},
};

}  // namespace

// The remote-only and LAN checks come before the -version/-h shortcut. So -h -R 3 without -uri
// still fails: the buffer gets "-R" and the result is OPTION_NEEDS_DEPENDENCY.
int CheckOptionDependency(char* pchArgumentBuffer) {
    if (!IsOptionGiven(OPTION_ID_URI)) {
        for (const sNamedOptionTag& sOption : kasRemoteOnlyOptions) {
            if (IsOptionGiven(sOption.eId)) {
                NameOption(pchArgumentBuffer, sOption.pchName);
                return OPTION_NEEDS_DEPENDENCY;
            }
        }
    }
    // With LAN on, the first of -H, -U and -P that is missing is named: given only -H, the buffer
    // gets "-U". With LAN off, giving -C or -L is refused instead.
    if (G_EnableIPMILan) {
        for (const sNamedOptionTag& sOption : kasLanLogin) {
            if (!IsOptionGiven(sOption.eId)) {
                NameOption(pchArgumentBuffer, sOption.pchName);
                return OPTION_NEEDS_DEPENDENCY;
            }
        }
    } else {
        for (const sNamedOptionTag& sOption : kasLanOnlyOptions) {
            if (IsOptionGiven(sOption.eId)) {
                NameOption(pchArgumentBuffer, sOption.pchName);
                return OPTION_NEEDS_DEPENDENCY;
            }
        }
    }
    if (IsOptionGiven(OPTION_ID_VERSION) || IsOptionGiven(OPTION_ID_HELP)) {
        return OPTION_VALID;
    }
    if (IsOptionGiven(OPTION_ID_URI) && IsOptionGiven(OPTION_ID_IMAGE)) {
        return OPTION_DUPLICATE;
    }
    if (!IsOptionGiven(OPTION_ID_ENTITY)) {
        return OPTION_INSUFFICIENT;
    }
    const sProgramSettingsTag* psSettings = G_pConfigHandle->GetSettings();
    // A null settings pointer skips this check. Example: the settings hold ENTITY_BMC and
    // u8InstallOptions is 2, so 2 > 1, "-o" is named and OPTION_PROPERTY_INVALID is returned.
    if (IsOptionGiven(OPTION_ID_INSTALL_OPTIONS) && psSettings &&
        (psSettings->u8EntityID == ENTITY_BMC || psSettings->u8EntityID == ENTITY_BIOS) &&
        psSettings->u8InstallOptions > kuMaxInstallOptionsBmcBios) {
        NameOption(pchArgumentBuffer, "-o");
        return OPTION_PROPERTY_INVALID;
    }
    // Reached with -e given and no conflict. An update still needs either -uri or -i, and nothing
    // is written to the buffer for this result.
    if (!IsOptionGiven(OPTION_ID_URI) && !IsOptionGiven(OPTION_ID_IMAGE)) {
        return OPTION_INSUFFICIENT;
    }
    return OPTION_VALID;
}

// Both parameters are unused. -h wins over everything, and -version alone prints only the version
// header. -version beside -f, -i or -uri falls through to a normal run with the version header.
// When -uri and -f are both given, remote mode is chosen. RC_HELP_SHOWN tells the caller nothing
// more should run.
int SetFwUpdateByCommandArguments(char** /*ppchImageFileNames*/, int /*iImageFileCount*/) {
    const bool bVersion = IsOptionGiven(OPTION_ID_VERSION);
    int iResult = RC_SUCCESS;
    if (IsOptionGiven(OPTION_ID_HELP)) {
        DisplayUtilityHeader(bVersion);
        Print(REDIRECT_HELP, "\n   Valid options are:");
        Print(REDIRECT_HELP, "\n");
        DisplayHelpMessage(HELP_TYPE_NORMAL);
        DisplayHelpMessage(HELP_TYPE_USAGE);
        iResult = RC_HELP_SHOWN;
    } else if (bVersion && !IsOptionGiven(OPTION_ID_FORCE) && !IsOptionGiven(OPTION_ID_IMAGE) &&
               !IsOptionGiven(OPTION_ID_URI)) {
        DisplayUtilityHeader(true);
        iResult = RC_HELP_SHOWN;
    } else {
        if (G_pBMCHandle) {
            if (IsOptionGiven(OPTION_ID_URI)) {
                G_pBMCHandle->SetFwUpdateMode(FWU_MODE_REMOTE);
            } else if (IsOptionGiven(OPTION_ID_FORCE)) {
                G_pBMCHandle->SetFwUpdateMode(FWU_MODE_FORCE);
            }
        }
        DisplayUtilityHeader(bVersion);
    }
    // Last, so that the header's debug-only line stays off the terminal.
    if (IsOptionGiven(OPTION_ID_DEBUGMSG) && G_pOutputMessageHandle) {
        G_pOutputMessageHandle->SetOutputMode(OUTPUT_MODE_DEBUG);
    }
    return iResult;
}

// Help takes precedence over -uri. Example: -h -f -R 3 gives the labels " [-f/-force] [-R]" and a
// count of 2, so the line ends "are ignored."; with nothing ignored, nothing is printed.
void CheckOptionCombination() {
    std::string strLabels;
    int iCount = 0;
    const auto AddGiven = [&](const auto& asOptions) {
        for (const sIgnoredOptionTag& sOption : asOptions) {
            if (IsOptionGiven(sOption.eId)) {
                strLabels += sOption.pchLabel;
                ++iCount;
            }
        }
    };
    if (IsOptionGiven(OPTION_ID_HELP)) {
        AddGiven(kasIgnoredByHelp);
    } else if (IsOptionGiven(OPTION_ID_URI)) {
        AddGiven(kasIgnoredByUri);
    }
    if (iCount == 0) {
        return;
    }
    Print(REDIRECT_NORMAL, "\n");
    Print(REDIRECT_NORMAL, "   Incorrect option combination. %s %s ignored.\n", strLabels.c_str(),
          iCount == 1 ? "is" : "are");
}
