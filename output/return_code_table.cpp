#include <cstddef>

#include "output/message_output.h"

namespace {

/// One row of the return-code table; a null text prints as an empty message.
struct sErrorMapTag {
    int iCode;
    const char* pchText;
};

/// Searched from the top, the first row with the code wins.
const sErrorMapTag asErrorMap[] = {
    {0, "Success"},
    {1, "Failed"},
    {2, "File not found"},
    {3, "Out of memory"},
    {4, "Error in file"},
    {5, "Bad Data"},
    {6, "Device Not Found"},
    {7, nullptr},  // help or version shown; nothing went wrong
    {8, nullptr},  // the option error was reported where it was found
    {11, "Platform Not Supported"},
    {12, "Failed to Load Library"},
    {13, "Firmware update already in progress"},
    {14, "Insufficient memory"},
    {15, "vMedia attachment failed"},
    {16, "vMedia detachment failed"},
    {17, "Invalid image signature detected"},
    {18, "Firmware update not initiated"},
    {19, "Internal firmware update error"},
    {29, "vAZE Reset Failed"},
    {20, "Firmware Update Failed"},
    {21, "Detect Virtual USB Device Failed"},
    {22, "Failed to Copy Firmware Image File to USB"},
    {24, "Firmware Update Phase 1 Failed"},
    {25, "Firmware Update Phase 2 Failed"},
    {26, "Firmware Update Phase 3 Failed"},
    {27, "Update To Standby Image Failed"},
    {28, "Get Firmware Version Failed"},
    {30, "Set Firmware Image Status Failed"},
    {31, "Get Device ID Failed"},
    {32, "Cold Reset Failed"},
    {33, "Update Firmware Failed"},
    {34, "Get Update Status Failed"},
    {35, "Remote Update Enable Failed"},
    {36, "Assign Remote Update Protocol Failed"},
    {37, "Assign Remote Update URI Failed"},
    {38, "Assign Connection Retry Failed"},
    {39, "Assign Connection Retry Interval Failed"},
    {40, "Assign Remote Update Delay Time Failed"},
    {41, "Reset BMC Failed"},
    {42, nullptr},
    {43, "\n   Failed to open input file"},
    {44, nullptr},
    {45, nullptr},
    {46, nullptr},
    {47, nullptr},
    {48, nullptr},
    {49, nullptr},
    {50, nullptr},
    {51, nullptr},
    {52, nullptr},
    {53, nullptr},
    {54, "Stop firmware update process : Image file has the same version as current firmware"},
    {55, "Stop firmware update process : Image file is older than current firmware"},
    {56, "Stop firmware downgrade process : Image file is newer than current firmware"},
    {RC_RETRY_LIMIT, "Retry Limit Reached"},
    {RC_TIMEOUT_LIMIT, "Timeout Limit Reached"},
};

/// The failure lives in the low byte of a code, the qualifier in the second.
constexpr int kiFailureMask = 0xFF;
constexpr int kiQualifierMask = 0xFF00;

}  // namespace

const char* TOutputMessageHandle::GetReturnCodeMessage(int iCode) const {
    for (const sErrorMapTag& sRow : asErrorMap) {
        if (sRow.iCode == iCode) {
            return sRow.pchText ? sRow.pchText : "";
        }
    }
    return "";
}

void TOutputMessageHandle::OutputReturnCode(int iCode) {
    if (iCode == RC_SUCCESS) {
        return;
    }
    RedirectMessage(REDIRECT_ERROR, "   %s\n", GetReturnCodeMessage(iCode & kiFailureMask));
    if (iCode & kiQualifierMask) {
        RedirectMessage(REDIRECT_ERROR, "   %s\n", GetReturnCodeMessage(iCode & kiQualifierMask));
    }
}
