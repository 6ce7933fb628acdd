#pragma once

#include <cstdint>

/// Update status bytes the program acts on.
constexpr uint8_t UPDATE_STATUS_PROGRAMMING = 0x02;
constexpr uint8_t UPDATE_STATUS_READY = 0x03;
constexpr uint8_t UPDATE_STATUS_COMPLETED = 0xFF;

/// What CheckStatusCode makes of a status byte; the numbers are those it has always returned.
enum eStatusVerdictTag : int {
    STATUS_VERDICT_OK = 0,        ///< in progress, or done
    STATUS_VERDICT_FAILED = 1,    ///< the BMC says the update has failed
    STATUS_VERDICT_UNKNOWN = 42,  ///< a status byte without a meaning here
};

/// Size of the text buffer CheckStatusCode writes into.
constexpr int STATUS_TEXT_SIZE = 44;
