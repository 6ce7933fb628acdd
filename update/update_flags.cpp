/*
 * Keeps the update's command-line flags as process-wide integers, puts them back to zero between
 * runs, and builds the Update Firmware flags byte from them.
 */
#include "update/update_flags.h"

int32_t G_ForceExecuteFWUFlag = 0;
int32_t G_UseInstallOptions = 0;
int32_t G_RetryCountFlag = 0;
int32_t G_RetryIntervalFlag = 0;
int32_t G_DelayTimeFlag = 0;
int32_t G_u8EntityID = 0;
int32_t G_u8BMCNeedReboot = 0;

void ResetUpdateFlags() {
    G_ForceExecuteFWUFlag = 0;
    G_UseInstallOptions = 0;
    G_RetryCountFlag = 0;
    G_RetryIntervalFlag = 0;
    G_DelayTimeFlag = 0;
    G_u8EntityID = 0;
    G_u8BMCNeedReboot = 0;
}

uint8_t UpdateFirmwareFlags(uint8_t u8Entity) {
    // Example: a forced update of entity 5 gives 0x80 | 0x05 = 0x85. Entity 9 is masked to 1,
    // since only bits 0-2 carry it.
    return static_cast<uint8_t>((G_ForceExecuteFWUFlag == 1 ? 0x80 : 0x00) | (u8Entity & 0x07));
}
