/*
 * Turns return codes into the text of the final failure lines. GetReturnCodeMessage scans
 * asErrorMap from the top and returns the first matching row's text. OutputReturnCode splits a
 * code into its low byte and its second byte and prints one error-route line for each. Rows with a
 * null text, and codes with no row at all (58, for instance), give "", which still prints a line
 * of three blanks.
 */
#include <cstddef>

#include "output/message_output.h"

namespace {

/// One row of the return-code table; a null text prints as an empty message.
struct sErrorMapTag {
    // Compared with a plain int in GetReturnCodeMessage, so the row matches the code's numeric
    // value.
    eReturnCodeTag eCode;
    const char* pchText;
};

/// Searched from the top, the first row with the code wins.
const sErrorMapTag asErrorMap[] = {
    {RC_SUCCESS, "Success"},
    {RC_FAILED, "Failed"},
    {RC_FILE_NOT_FOUND, "File not found"},
    {RC_OUT_OF_MEMORY, "Out of memory"},
    {RC_ERROR_IN_FILE, "Error in file"},
    {RC_BAD_DATA, "Bad Data"},
    {RC_DEVICE_NOT_FOUND, "Device Not Found"},
    {RC_HELP_SHOWN, nullptr},    // help or version shown; nothing went wrong
    {RC_OPTION_ERROR, nullptr},  // the option error was reported where it was found
    {RC_PLATFORM_NOT_SUPPORTED, "Platform Not Supported"},
    {RC_LOAD_LIBRARY_FAILED, "Failed to Load Library"},
    {RC_UPDATE_IN_PROGRESS, "Firmware update already in progress"},
    {RC_INSUFFICIENT_MEMORY, "Insufficient memory"},
    {RC_VMEDIA_ATTACH_FAILED, "vMedia attachment failed"},
    {RC_VMEDIA_DETACH_FAILED, "vMedia detachment failed"},
    {RC_INVALID_IMAGE_SIGNATURE, "Invalid image signature detected"},
    {RC_UPDATE_NOT_INITIATED, "Firmware update not initiated"},
    {RC_INTERNAL_UPDATE_ERROR, "Internal firmware update error"},
    {RC_VAZE_RESET_FAILED, "vAZE Reset Failed"},
    {RC_FW_UPDATE_FAILED, "Firmware Update Failed"},
    {RC_DETECT_USB_FAILED, "Detect Virtual USB Device Failed"},
    {RC_COPY_IMAGE_FAILED, "Failed to Copy Firmware Image File to USB"},
    {RC_PHASE1_FAILED, "Firmware Update Phase 1 Failed"},
    {RC_PHASE2_FAILED, "Firmware Update Phase 2 Failed"},
    {RC_PHASE3_FAILED, "Firmware Update Phase 3 Failed"},
    {RC_STANDBY_UPDATE_FAILED, "Update To Standby Image Failed"},
    {RC_GET_FW_VERSION_FAILED, "Get Firmware Version Failed"},
    {RC_SET_IMAGE_STATUS_FAILED, "Set Firmware Image Status Failed"},
    {RC_GET_DEVICE_ID_FAILED, "Get Device ID Failed"},
    {RC_COLD_RESET_FAILED, "Cold Reset Failed"},
    {RC_UPDATE_FIRMWARE_FAILED, "Update Firmware Failed"},
    {RC_GET_UPDATE_STATUS_FAILED, "Get Update Status Failed"},
    {RC_REMOTE_ENABLE_FAILED, "Remote Update Enable Failed"},
    {RC_ASSIGN_PROTOCOL_FAILED, "Assign Remote Update Protocol Failed"},
    {RC_ASSIGN_URI_FAILED, "Assign Remote Update URI Failed"},
    {RC_ASSIGN_CONNECTION_RETRY_FAILED, "Assign Connection Retry Failed"},
    {RC_ASSIGN_RETRY_INTERVAL_FAILED, "Assign Connection Retry Interval Failed"},
    {RC_ASSIGN_DELAY_TIME_FAILED, "Assign Remote Update Delay Time Failed"},
    {RC_RESET_BMC_FAILED, "Reset BMC Failed"},
    {RC_UNRECOGNIZED_STATUS, nullptr},
    {RC_OPEN_INPUT_FILE_FAILED, "\n   Failed to open input file"},
    {RC_RESERVED_44, nullptr},
    {RC_RESERVED_45, nullptr},
    {RC_USB_DEVICE_UNUSABLE, nullptr},
    {RC_RESERVED_47, nullptr},
    {RC_INTERNAL_ERROR, nullptr},
    {RC_RESERVED_49, nullptr},
    {RC_RESERVED_50, nullptr},
    {RC_RESERVED_51, nullptr},
    {RC_USB_DEVICE_NOT_FOUND, nullptr},
    {RC_USB_COPY_FAILED, nullptr},
    {RC_SAME_VERSION,
     "Stop firmware update process : Image file has the same version as current firmware"},
    {RC_OLDER_VERSION, "Stop firmware update process : Image file is older than current firmware"},
    {RC_NEWER_VERSION,
     "Stop firmware downgrade process : Image file is newer than current firmware"},
    {RC_RETRY_LIMIT, "Retry Limit Reached"},
    {RC_TIMEOUT_LIMIT, "Timeout Limit Reached"},
};

/// The failure lives in the low byte of a code, the qualifier in the second.
constexpr int kiFailureMask = 0xFF;
// Picks out the second byte, where RC_RETRY_LIMIT (256) and RC_TIMEOUT_LIMIT (512) stand. A value
// of 768 carries both and matches no row.
constexpr int kiQualifierMask = 0xFF00;

}  // namespace

// A linear scan is enough for a table this size, and it is only used for the final report.
const char* TOutputMessageHandle::GetReturnCodeMessage(int iCode) const {
    for (const sErrorMapTag& sRow : asErrorMap) {
        if (sRow.eCode == iCode) {
            return sRow.pchText ? sRow.pchText : "";
        }
    }
    return "";
}

void TOutputMessageHandle::OutputReturnCode(int iCode) {
    // Only an exact 0 prints nothing. A code of 256 alone prints "Success" from its low byte, then
    // the retry line.
    if (iCode == RC_SUCCESS) {
        return;
    }
    // Worked example: 276 & 0xFF = 20 gives "Firmware Update Failed", and 276 & 0xFF00 = 256 adds
    // "Retry Limit Reached".
    RedirectMessage(REDIRECT_ERROR, "   %s\n", GetReturnCodeMessage(iCode & kiFailureMask));
    if (iCode & kiQualifierMask) {
        RedirectMessage(REDIRECT_ERROR, "   %s\n", GetReturnCodeMessage(iCode & kiQualifierMask));
    }
}
