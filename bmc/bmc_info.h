#pragma once

#include <cstdint>

/// One BMC.
struct sBMCInformationTag {
    uint8_t u8SlaveAddress;
    int32_t iImageIndex;
    uint32_t u32DeviceType;
    uint32_t u32State;
    char achDeviceName[40];
    uint8_t u8MajorVersion;
    uint8_t u8MinorVersion;  ///< two BCD digits
    uint8_t u8RevisionHigh;
    uint8_t u8RevisionLow;
    uint8_t u8BootloaderPresent;
    uint8_t au8BootloaderId[4];
    uint8_t au8BootloaderVersion[4];
};

/// Device type code of the BMC.
constexpr uint32_t BMC_DEVICE_TYPE = 0xAE;

/// States of a BMC record.
enum eBMCStateTag : uint32_t {
    BMC_STATE_INIT = 0,
    BMC_STATE_CHECKING = 1,
    BMC_STATE_FOUND = 2,
    BMC_STATE_IMAGE_SELECTED = 3,
    BMC_STATE_NOT_FOUND = 4,
};

/// The update path.
enum eFwUpdateModeTag : int32_t {
    FWU_MODE_NORMAL = 0,
    FWU_MODE_FORCE = 1,
    FWU_MODE_REMOTE = 4,
};
