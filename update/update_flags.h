#pragma once

#include <cstdint>

/// 1 = -x/-X: ask the BMC to force the update.
extern int32_t G_ForceExecuteFWUFlag;
/// 1 = -o given: send the install options with the update request.
extern int32_t G_UseInstallOptions;
/// 1 = the option -R, -I or -D was given on the command line: write that item to the BMC.
extern int32_t G_RetryCountFlag;
extern int32_t G_RetryIntervalFlag;
extern int32_t G_DelayTimeFlag;
/// Entity being updated, copied from the settings after the BMC search.
extern int32_t G_u8EntityID;
/// 1 = after a good update, restore defaults where needed and reset the BMC.
extern int32_t G_u8BMCNeedReboot;

/// The flags byte of Update Firmware: bit 7 when a forced update was asked for, the entity in bits
/// 0-2.
uint8_t UpdateFirmwareFlags(uint8_t u8Entity);

/// Puts every flag above back to its program-start state.
void ResetUpdateFlags();
