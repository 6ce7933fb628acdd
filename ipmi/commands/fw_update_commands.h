#pragma once

#include <cstdint>

#include "output/return_codes.h"

/// Update Firmware, 14-byte form carrying the install option.
eReturnCodeTag UpdateFirmware(uint8_t u8Operation, uint8_t u8Flags, uint8_t u8InstallOption,
                              uint8_t* pu8Handle);
/// Update Firmware, 2-byte form.
eReturnCodeTag UpdateFirmware(uint8_t u8Operation, uint8_t u8Flags, uint8_t* pu8Handle);
/// Get Update Status; the second byte and its flag only when exactly two bytes came back.
eReturnCodeTag GetUpdateStatus(uint8_t u8Handle, uint8_t* pu8Status, uint8_t* pu8Second,
                               bool* pbHasSecond);
eReturnCodeTag USBFwUpdatePhase1(uint8_t u8Handle);
eReturnCodeTag USBFwUpdatePhase2(uint8_t u8Handle);
/// Get Device ID: pu8Revision[0] = major (bit 7 masked), [1] = minor (BCD).
eReturnCodeTag GetDeviceID(uint8_t* pu8Revision);
eReturnCodeTag ColdReset();
eReturnCodeTag SetResetToDef(uint8_t* pu8Handle);
eReturnCodeTag GetResetToDefStatus(uint8_t u8Handle, uint8_t* pu8Status);
/// Returns the raw transport result on failure (1 or 256).
eReturnCodeTag ReserveExtendedConfiguration(uint8_t* pu8ReservationId);
