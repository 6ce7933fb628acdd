#pragma once

#include <cstdint>

#include "output/return_codes.h"

/// Size of a version text field; the text is at most 14 characters.
constexpr int VERSION_TEXT_FIELD_SIZE = 15;

/// Selector 0: running firmware version (4 bytes); 1: boot-loader version (8 bytes).
eReturnCodeTag GetFwImageVersion(uint8_t u8Selector, uint8_t* pu8Out);
/// The running BMC firmware's version text; raw transport result on failure.
eReturnCodeTag GetQRVFirmwareVersion(char* pchVersion);
/// The fan control board's firmware version; raw transport result on failure.
eReturnCodeTag GetFCBFirmwareVersion(char* pchVersion);
/// The board's product name from FRU device 0 (at most 31 characters).
eReturnCodeTag GetFRUProductName(char* pchName);
/// Normalises a version text ("1.5" -> "1.05"); modifies pchText.
eReturnCodeTag formatQRVFirmwareVersion(char* pchText, char* pchVersion);
