#pragma once

#include <cstdint>

class TOutputMessageHandle;
class TConfigurationHandle;
class TBMCHandle;
class TImageFileHandle;
class TWriteFirmware;
class TFirmwareUpdate;

/// The handler singletons; null before their constructor function and after their destructor.
extern TOutputMessageHandle* G_pOutputMessageHandle;
extern TConfigurationHandle* G_pConfigHandle;
extern TBMCHandle* G_pBMCHandle;
extern TImageFileHandle* G_pImageFileHandle;
extern TWriteFirmware* G_pWriteFirmware;
extern TFirmwareUpdate* G_pFirmwareUpdate;

/// 1 = talk to the BMC over the LAN through ipmitool (any of -H, -U, -P given).
extern int32_t G_EnableIPMILan;
/// 1 = -f/-force: no prompts, the BMC is reset after the update.
extern int32_t G_ForceUpdateFlag;
/// 1 = -x/-X: ask the BMC to force the update.
extern int32_t G_ForceExecuteFWUFlag;
/// 1 = -o given: send the install options with the update request.
extern int32_t G_UseInstallOptions;
/// 1 = the option -R, -I or -D was given on the command line.
extern int32_t G_RetryCountFlag;
extern int32_t G_RetryIntervalFlag;
extern int32_t G_DelayTimeFlag;
/// Entity being updated, copied from the settings after the BMC search.
extern int32_t G_u8EntityID;
/// Cipher suite for lanplus, copied after the BMC search; 255 = none.
extern int32_t G_u8CipherValue;
/// 1 = after a good update, restore defaults where needed and reset the BMC.
extern int32_t G_u8BMCNeedReboot;

/// Puts every flag and value above back to its program-start state.
void ResetProgramFlags();
