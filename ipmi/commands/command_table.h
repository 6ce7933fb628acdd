#pragma once

#include <cstdint>

#include "output/return_codes.h"

/// Every IPMI command the program sends; the index into G_asIPMICommands.
enum eIPMICommandIdTag : int {
    CMD_UPDATE_FIRMWARE = 0,
    CMD_GET_UPDATE_STATUS,
    CMD_USB_FW_UPDATE_PHASE1,
    CMD_USB_FW_UPDATE_PHASE2,
    CMD_GET_DEVICE_ID,
    CMD_COLD_RESET,
    CMD_SET_RESET_TO_DEF,
    CMD_GET_RESET_TO_DEF_STATUS,
    CMD_RESERVE_EXT_CONFIG,
    CMD_SET_EXT_CONFIG,
    CMD_GET_EXT_CONFIG,
    CMD_FW_UPDATE_PHASE1,
    CMD_FW_UPDATE_PHASE2,
    CMD_FW_UPDATE_PHASE3,
    CMD_SET_FW_IMAGE_STATUS,
    CMD_GET_FW_UPDATE_STATUS,
    CMD_VAZE_GRACEFUL_RESET,
    CMD_CHASSIS_HOST_RESET,
    CMD_CHASSIS_HOST_RESET_WITH_REASON,
    CMD_GET_CURR_TASK_ID,
    CMD_GET_FW_IMAGE_VERSION,
    CMD_GET_QRV_FW_VERSION,
    CMD_GET_FCB_FW_VERSION,
    CMD_READ_FRU_DATA,
    CMD_COUNT,
};

/// How a failed transport result becomes the command's return code.
enum eFailureMappingTag : int {
    FAILURE_OWN_CODE = 0,  ///< the failure code, plus 256 at the retry limit
    FAILURE_RAW,           ///< the transport result unchanged (1 or 256)
    FAILURE_PHASE,         ///< the phase table over the completion code, else the failure code
    FAILURE_STATUS,        ///< the status table over the completion code, else the failure code
};

/// Network function bytes (network function << 2, LUN 0).
enum eNetFnLunTag : uint8_t {
    NETFN_CHASSIS = 0x00,
    NETFN_APP = 0x18,
    NETFN_FIRMWARE = 0x20,
    NETFN_STORAGE = 0x28,
    NETFN_OEM_GROUP = 0xB8,
    NETFN_OEM = 0xC0,
};

/// First request byte of the firmware command 0x01 that turns it into a query; the second byte
/// selects what is read.
constexpr uint8_t FW_QUERY_OPERATION = 0xAA;
/// FW_QUERY_OPERATION selectors: the running firmware's version text, the current task.
constexpr uint8_t FW_QUERY_VERSION_TEXT = 0x02;
constexpr uint8_t FW_QUERY_TASK_ID = 0x03;

/// One command as data: where it goes, what it is called and how it fails.
struct sIPMICommandTag {
    eIPMICommandIdTag eId;  ///< equals the row's index; checked when compiled
    uint8_t u8NetFnLun;
    uint8_t u8Command;
    const char* pchTitle;  ///< printed in debug output before the command is sent
    eFailureMappingTag eMapping;
    int iFailureCode;                  ///< own code, or the default of a completion-code table
    uint8_t u8ExpectedCompletionCode;  ///< accepted as success over KCS besides 0
    /// Response bytes every answer must hold: those the command always reads. A shorter answer
    /// fails like an attempt the transport gave up on, never reads as zeros.
    uint8_t u8MinResponseLen;
};

// The extended-configuration commands answer 1 when the item did not change;
// the program counts that as success, so they expect 1 instead of 0.
constexpr uint8_t EXT_CONFIG_EXPECTED_CC = 1;

/// The command table, indexed by eIPMICommandIdTag.
// The last column: 1 where byte 0 is handed back; Get Device ID 4 (the firmware revision is in
// bytes 2 and 3); Get Extended Configuration 4 (CID, AID, index and data length); the firmware
// version 4 (the shorter of its two answers); the fan board's version 5 (bytes 3 and 4); Read
// FRU Data 1 (its count). Lengths that the answer itself announces are checked by the command.
inline constexpr sIPMICommandTag G_asIPMICommands[CMD_COUNT] = {
    {CMD_UPDATE_FIRMWARE, NETFN_FIRMWARE, 0x01, "\nUpdate Firmware Command\n", FAILURE_OWN_CODE,
     RC_UPDATE_FIRMWARE_FAILED, 0, 1},
    {CMD_GET_UPDATE_STATUS, NETFN_FIRMWARE, 0x02, "\nGet Update Status Command\n", FAILURE_OWN_CODE,
     RC_GET_UPDATE_STATUS_FAILED, 0, 1},
    {CMD_USB_FW_UPDATE_PHASE1, NETFN_FIRMWARE, 0x04, "\nFirmware Update Phase 1 Command\n",
     FAILURE_PHASE, RC_PHASE1_FAILED, 0, 0},
    {CMD_USB_FW_UPDATE_PHASE2, NETFN_FIRMWARE, 0x04, "\nFirmware Update Phase 2 Command\n",
     FAILURE_PHASE, RC_PHASE2_FAILED, 0, 0},
    {CMD_GET_DEVICE_ID, NETFN_APP, 0x01, "\nGet Device ID Command\n", FAILURE_OWN_CODE,
     RC_GET_DEVICE_ID_FAILED, 0, 4},
    {CMD_COLD_RESET, NETFN_APP, 0x02, "\nCold Reset Command\n", FAILURE_OWN_CODE,
     RC_COLD_RESET_FAILED, 0, 0},
    {CMD_SET_RESET_TO_DEF, NETFN_OEM, 0x04, "\nReset To Default Command\n", FAILURE_OWN_CODE,
     RC_RESET_TO_DEFAULT_FAILED, 0, 1},
    {CMD_GET_RESET_TO_DEF_STATUS, NETFN_OEM, 0x05, "\nGet Reset To Default Status Command\n",
     FAILURE_OWN_CODE, RC_RESET_TO_DEFAULT_FAILED, 0, 1},
    {CMD_RESERVE_EXT_CONFIG, NETFN_OEM, 0x01, "\nReserve Extended Configuration Command\n",
     FAILURE_RAW, RC_FAILED, 0, 1},
    {CMD_SET_EXT_CONFIG, NETFN_OEM, 0x03, "\nSet Extended Configuration Command\n", FAILURE_RAW,
     RC_FAILED, EXT_CONFIG_EXPECTED_CC, 1},
    {CMD_GET_EXT_CONFIG, NETFN_OEM, 0x02, "\nGet Extended Configuration Command\n", FAILURE_RAW,
     RC_FAILED, EXT_CONFIG_EXPECTED_CC, 4},
    {CMD_FW_UPDATE_PHASE1, NETFN_FIRMWARE, 0x10, "\nFirmware Update Phase 1 Command\n",
     FAILURE_PHASE, RC_PHASE1_FAILED, 0, 0},
    {CMD_FW_UPDATE_PHASE2, NETFN_FIRMWARE, 0x11, "\nFirmware Update Phase 2 Command\n",
     FAILURE_PHASE, RC_PHASE2_FAILED, 0, 0},
    {CMD_FW_UPDATE_PHASE3, NETFN_FIRMWARE, 0x21, "\nFirmware Update Phase 3 Command\n",
     FAILURE_PHASE, RC_PHASE3_FAILED, 0, 0},
    {CMD_SET_FW_IMAGE_STATUS, NETFN_FIRMWARE, 0x16, "\nSet Firmware Image Status Command\n",
     FAILURE_OWN_CODE, RC_SET_IMAGE_STATUS_FAILED, 0, 0},
    {CMD_GET_FW_UPDATE_STATUS, NETFN_FIRMWARE, 0x12, "\nGet Firmware Update Status Command\n",
     FAILURE_STATUS, RC_FW_UPDATE_FAILED, 0, 1},
    {CMD_VAZE_GRACEFUL_RESET, NETFN_OEM_GROUP, 0xCC, "\niBMC Graceful Reset Command\n",
     FAILURE_OWN_CODE, RC_VAZE_RESET_FAILED, 0, 0},
    {CMD_CHASSIS_HOST_RESET, NETFN_CHASSIS, 0x02, "\n Chassis Host Reset\n", FAILURE_RAW, RC_FAILED,
     0, 0},
    {CMD_CHASSIS_HOST_RESET_WITH_REASON, NETFN_OEM, 0x21, "\n Chassis Host Reset with reason \n",
     FAILURE_RAW, RC_FAILED, 0, 0},
    {CMD_GET_CURR_TASK_ID, NETFN_FIRMWARE, 0x01, "\nGet Task ID\n", FAILURE_RAW, RC_FAILED, 0, 1},
    {CMD_GET_FW_IMAGE_VERSION, NETFN_FIRMWARE, 0x13, "\nGet Firmware Version Command\n",
     FAILURE_OWN_CODE, RC_GET_FW_VERSION_FAILED, 0, 4},
    {CMD_GET_QRV_FW_VERSION, NETFN_FIRMWARE, 0x01, "\nGet QRV Firmware Version Command\n",
     FAILURE_RAW, RC_FAILED, 0, 1},
    {CMD_GET_FCB_FW_VERSION, NETFN_OEM, 0x12, "\nGet Chassis Configuration Command\n", FAILURE_RAW,
     RC_FAILED, 0, 5},
    // The product-name read reports failure as Get Device ID, and carries its title.
    {CMD_READ_FRU_DATA, NETFN_STORAGE, 0x11, "\nGet Device ID Command\n", FAILURE_OWN_CODE,
     RC_GET_DEVICE_ID_FAILED, 0, 1},
};

/// True when every row stands at the index of its identifier.
constexpr bool IsCommandTableInOrder() {
    for (int i = 0; i < CMD_COUNT; ++i) {
        if (G_asIPMICommands[i].eId != i) {
            return false;
        }
    }
    return true;
}
static_assert(IsCommandTableInOrder(), "a command table row is out of place");

/// The commands that ask the BMC to change something, as opposed to the queries.
inline constexpr eIPMICommandIdTag kaeActionCommands[] = {
    CMD_UPDATE_FIRMWARE,
    CMD_USB_FW_UPDATE_PHASE1,
    CMD_USB_FW_UPDATE_PHASE2,
    CMD_COLD_RESET,
    CMD_SET_RESET_TO_DEF,
    CMD_SET_EXT_CONFIG,
    CMD_FW_UPDATE_PHASE1,
    CMD_FW_UPDATE_PHASE2,
    CMD_FW_UPDATE_PHASE3,
    CMD_SET_FW_IMAGE_STATUS,
    CMD_VAZE_GRACEFUL_RESET,
    CMD_CHASSIS_HOST_RESET,
    CMD_CHASSIS_HOST_RESET_WITH_REASON,
};
