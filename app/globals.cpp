/*
 * Defines the handler singleton pointers, all null at start, and the program-wide flags;
 * ResetProgramFlags returns each flag to its initial value.
 */
#include "app/globals.h"

TOutputMessageHandle* G_pOutputMessageHandle = nullptr;
TConfigurationHandle* G_pConfigHandle = nullptr;
TBMCHandle* G_pBMCHandle = nullptr;
TImageFileHandle* G_pImageFileHandle = nullptr;
TWriteFirmware* G_pWriteFirmware = nullptr;
TFirmwareUpdate* G_pFirmwareUpdate = nullptr;

int32_t G_EnableIPMILan = 0;
int32_t G_ForceUpdateFlag = 0;
int32_t G_ForceExecuteFWUFlag = 0;
int32_t G_UseInstallOptions = 0;
int32_t G_RetryCountFlag = 0;
int32_t G_RetryIntervalFlag = 0;
int32_t G_DelayTimeFlag = 0;
int32_t G_u8EntityID = 0;
int32_t G_u8CipherValue = 255;
int32_t G_u8BMCNeedReboot = 0;

// Each value must match its initializer above, 255 for the cipher included, so a reset run starts
// like a fresh one.
void ResetProgramFlags() {
    G_EnableIPMILan = 0;
    G_ForceUpdateFlag = 0;
    G_ForceExecuteFWUFlag = 0;
    G_UseInstallOptions = 0;
    G_RetryCountFlag = 0;
    G_RetryIntervalFlag = 0;
    G_DelayTimeFlag = 0;
    G_u8EntityID = 0;
    G_u8CipherValue = 255;
    G_u8BMCNeedReboot = 0;
}
