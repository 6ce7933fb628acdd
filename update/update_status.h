#pragma once

#include <cstdint>

/// Update status bytes the program acts on.
constexpr uint8_t UPDATE_STATUS_PROGRAMMING = 0x02;
constexpr uint8_t UPDATE_STATUS_READY = 0x03;
constexpr uint8_t UPDATE_STATUS_COMPLETED = 0xFF;

/// Verdicts of CheckStatusCode.
constexpr int STATUS_VERDICT_OK = 0;
constexpr int STATUS_VERDICT_FAILED = 1;
constexpr int STATUS_VERDICT_UNKNOWN = 42;

/// Size of the text buffer CheckStatusCode writes into.
constexpr int STATUS_TEXT_SIZE = 44;
