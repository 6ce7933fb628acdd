#pragma once

#include <cstdint>

/// The images the BMC updates, by the entity number given with -e and sent to the BMC.
enum eFwEntityTag : uint8_t {
    ENTITY_BMC = 0,
    ENTITY_BIOS = 1,
    ENTITY_PDB = 2,  ///< power distribution board
    ENTITY_FCB = 3,  ///< fan control board
    ENTITY_SDR = 4,
    ENTITY_CUSTOMER_DEFAULT = 5,
};

/// The program's tunable settings: defaults, then revive.cfg, then the command line.
struct sProgramSettingsTag {
    uint16_t u16PhaseOneWaitingTime;      ///< s; remote-update enable and restore-to-default waits
    uint16_t u16PhaseTwoWaitingTime;      ///< s; shown in the settings printout only
    uint16_t u16FwUpdateWaitingTime;      ///< s; bound of the update-status polls
    uint16_t u16FwRebootWaitingTime;      ///< s; wait for the BMC after a cold reset
    uint8_t u8IPMICommandRetry;           ///< retries of every IPMI command
    uint8_t u8USBDeviceSearchingRetry;    ///< attempts to find the virtual USB device
    uint16_t u16ImageTransferDelayTime;   ///< s; wait for the image transfer
    uint8_t bCopyBackAndCompareUSBImage;  ///< 1 = read the image back and compare
    uint16_t u16RemoteStatusEnableWaitingTime;  ///< s; shown in the settings printout only
    uint8_t u8ConnectionRetryInterval;          ///< units of 5 s
    uint8_t u8DelayTime;                        ///< s; remote-update delay time
    uint8_t u8ExtConfigRetryCount;              ///< each configuration assignment: this + 1 tries
    uint8_t u8ConnectionRetryCount;             ///< remote-update connection retry count
    uint8_t u8ResetBMCRetryCount;               ///< shown in the settings printout only
    uint8_t u8EntityID;        ///< 0 BMC, 1 BIOS, 2 PDB, 3 FCB, 4 SDR, 5 customer default
    uint8_t u8InstallOptions;  ///< passed to the BMC with the update request
    uint8_t u8CipherValue;     ///< lanplus cipher suite; 255 = not given
};

/// Fills the record with the built-in defaults (the first of its three layers).
void SetDefaultSettings(sProgramSettingsTag* psSettings);

/// The live settings record of the run, or null while none is installed. Every layer reads
/// the settings here; only the configuration handler that owns the record installs it.
sProgramSettingsTag* GetProgramSettings();
/// Installs the live record (null uninstalls it); the caller keeps ownership.
void SetProgramSettings(sProgramSettingsTag* psSettings);
