#pragma once

#include <cstdint>

#include "output/return_codes.h"

/// Update Firmware operation: the BMC fetches the image from the configured URI.
constexpr uint8_t UPDATE_OP_NETWORK = 0x01;
/// Update Firmware operation: the BMC attaches a virtual USB device for the image.
constexpr uint8_t UPDATE_OP_USB = 0x03;

/// Update Firmware, 14-byte form carrying the install option.
eReturnCodeTag UpdateFirmware(uint8_t u8Operation, uint8_t u8Flags, uint8_t u8InstallOption,
                              uint8_t* pu8Handle);
/// Update Firmware, 2-byte form.
eReturnCodeTag UpdateFirmware(uint8_t u8Operation, uint8_t u8Flags, uint8_t* pu8Handle);
/// Get Update Status; the second byte and its flag only when exactly two bytes came back.
eReturnCodeTag GetUpdateStatus(uint8_t u8Handle, uint8_t* pu8Status, uint8_t* pu8Second,
                               bool* pbHasSecond);
/// Phase one of a USB update: the BMC gets the virtual device ready.
eReturnCodeTag USBFwUpdatePhase1(uint8_t u8Handle);
/// Phase two of a USB update: the image is on the device, the BMC may flash it.
eReturnCodeTag USBFwUpdatePhase2(uint8_t u8Handle);
/// Get Device ID: pu8Revision[0] = major (bit 7 masked), [1] = minor (BCD).
eReturnCodeTag GetDeviceID(uint8_t* pu8Revision);
/// Cold Reset of the BMC.
eReturnCodeTag ColdReset();
/// Starts restoring the BMC's settings to default; *pu8Handle names the operation.
eReturnCodeTag SetResetToDef(uint8_t* pu8Handle);
/// The progress of a restore to default.
eReturnCodeTag GetResetToDefStatus(uint8_t u8Handle, uint8_t* pu8Status);
/// Returns the raw transport result on failure (1 or 256).
eReturnCodeTag ReserveExtendedConfiguration(uint8_t* pu8ReservationId);

// Commands of the older update protocol; no update flow sends them.

/// Phase one of the older update protocol.
eReturnCodeTag FwUpdatePhase1(uint8_t u8Handle);
/// Phase two of the older update protocol.
eReturnCodeTag FwUpdatePhase2();
/// Phase three of the older update protocol.
eReturnCodeTag FwUpdatePhase3();
/// Sends the two image status bytes.
eReturnCodeTag SetFwImageStatus(const uint8_t* pu8Status);
/// The older protocol's update status.
eReturnCodeTag GetFwUpdateStatus(uint8_t* pu8Status);
/// Graceful BMC reset through the OEM/group network function.
eReturnCodeTag VAZEGracefulReset(uint8_t u8Option);
/// Chassis Control: hard reset of the host; raw transport result.
eReturnCodeTag ChassisHostReset();
/// Host reset with a reason code; raw transport result.
eReturnCodeTag ChassisHostResetWithReason();
/// The BMC's current task identifier; raw transport result.
eReturnCodeTag GetCurrTaskID(uint8_t* pu8TaskId);
