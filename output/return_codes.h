#pragma once

/// The program-wide result. The low byte is the failure; the second byte may
/// add RC_RETRY_LIMIT or RC_TIMEOUT_LIMIT. The exit status is the low byte.
enum eReturnCodeTag : int {
    RC_SUCCESS = 0,
    RC_FAILED = 1,
    RC_FILE_NOT_FOUND = 2,
    RC_OUT_OF_MEMORY = 3,
    RC_ERROR_IN_FILE = 4,
    RC_BAD_DATA = 5,
    RC_DEVICE_NOT_FOUND = 6,
    RC_HELP_SHOWN = 7,    ///< help or version printed; nothing else to do
    RC_OPTION_ERROR = 8,  ///< option error, already reported
    RC_PLATFORM_NOT_SUPPORTED = 11,
    RC_LOAD_LIBRARY_FAILED = 12,
    RC_UPDATE_IN_PROGRESS = 13,
    RC_INSUFFICIENT_MEMORY = 14,
    RC_VMEDIA_ATTACH_FAILED = 15,
    RC_VMEDIA_DETACH_FAILED = 16,
    RC_INVALID_IMAGE_SIGNATURE = 17,
    RC_UPDATE_NOT_INITIATED = 18,
    RC_INTERNAL_UPDATE_ERROR = 19,
    RC_FW_UPDATE_FAILED = 20,
    RC_DETECT_USB_FAILED = 21,
    RC_COPY_IMAGE_FAILED = 22,
    RC_PHASE1_FAILED = 24,
    RC_PHASE2_FAILED = 25,
    RC_PHASE3_FAILED = 26,
    RC_STANDBY_UPDATE_FAILED = 27,
    RC_GET_FW_VERSION_FAILED = 28,
    RC_VAZE_RESET_FAILED = 29,
    RC_SET_IMAGE_STATUS_FAILED = 30,
    RC_GET_DEVICE_ID_FAILED = 31,
    RC_COLD_RESET_FAILED = 32,
    RC_UPDATE_FIRMWARE_FAILED = 33,
    RC_GET_UPDATE_STATUS_FAILED = 34,
    RC_REMOTE_ENABLE_FAILED = 35,
    RC_ASSIGN_PROTOCOL_FAILED = 36,
    RC_ASSIGN_URI_FAILED = 37,
    RC_ASSIGN_CONNECTION_RETRY_FAILED = 38,
    RC_ASSIGN_RETRY_INTERVAL_FAILED = 39,
    RC_ASSIGN_DELAY_TIME_FAILED = 40,
    RC_RESET_BMC_FAILED = 41,
    RC_UNRECOGNIZED_STATUS = 42,
    RC_OPEN_INPUT_FILE_FAILED = 43,
    RC_RESERVED_44 = 44,          ///< 44, 45, 47, 49 to 51: rows of the table without a text, never
    RC_RESERVED_45 = 45,          ///< returned
    RC_USB_DEVICE_UNUSABLE = 46,  ///< mounted, but cannot be opened or sized
    RC_RESERVED_47 = 47,
    RC_INTERNAL_ERROR = 48,
    RC_RESERVED_49 = 49,
    RC_RESERVED_50 = 50,
    RC_RESERVED_51 = 51,
    RC_USB_DEVICE_NOT_FOUND = 52,
    RC_USB_COPY_FAILED = 53,
    RC_SAME_VERSION = 54,
    RC_OLDER_VERSION = 55,
    RC_NEWER_VERSION = 56,
    RC_RESET_TO_DEFAULT_FAILED = 58,
    RC_RETRY_LIMIT = 256,
    RC_TIMEOUT_LIMIT = 512,
};

/// A command's own failure code for a transport result: 1 gives the code,
/// 256 (retries exhausted) gives the code plus 256.
inline int WithRetryQualifier(int iOwnCode, int iTransportResult) {
    return iTransportResult == RC_RETRY_LIMIT ? iOwnCode + RC_RETRY_LIMIT : iOwnCode;
}
