#include "ipmi/commands/fw_update_commands.h"

#include "ipmi/commands/command_sequence.h"
#include "output/message_output.h"

namespace {

/// Total length of the Update Firmware request that carries the install option.
constexpr uint16_t UPDATE_FIRMWARE_LONG_LEN = 14;
/// Get Device ID answer: device id, device revision, then the two firmware revision bytes.
constexpr int DEVICE_ID_FW_MAJOR = 2;
constexpr int DEVICE_ID_FW_MINOR = 3;
/// Bit 7 of the major revision byte says whether the device is available, not the version.
constexpr uint8_t DEVICE_AVAILABLE_BIT_MASK = 0x7F;
/// Get Update Status carries its second byte only in an answer of exactly this length.
constexpr uint16_t UPDATE_STATUS_WITH_SECOND_LEN = 2;

/// Sends the command and, on success, hands back response byte 0 if asked for.
eReturnCodeTag RunWithFirstByte(eIPMICommandIdTag eId, const uint8_t* pu8Request,
                                uint16_t u16RequestLen, uint8_t* pu8Out) {
    sIPMIReqRespTag sRecord;
    const eReturnCodeTag eResult = RunIPMICommand(eId, pu8Request, u16RequestLen, &sRecord);
    if (eResult == RC_SUCCESS && pu8Out) {
        *pu8Out = ResponseByte(&sRecord, 0);
    }
    return eResult;
}

}  // namespace

eReturnCodeTag UpdateFirmware(uint8_t u8Operation, uint8_t u8Flags, uint8_t u8InstallOption,
                              uint8_t* pu8Handle) {
    uint8_t au8Request[UPDATE_FIRMWARE_LONG_LEN] = {u8Operation, u8Flags, u8InstallOption};
    return RunWithFirstByte(CMD_UPDATE_FIRMWARE, au8Request, sizeof au8Request, pu8Handle);
}

eReturnCodeTag UpdateFirmware(uint8_t u8Operation, uint8_t u8Flags, uint8_t* pu8Handle) {
    const uint8_t au8Request[] = {u8Operation, u8Flags};
    return RunWithFirstByte(CMD_UPDATE_FIRMWARE, au8Request, sizeof au8Request, pu8Handle);
}

eReturnCodeTag GetUpdateStatus(uint8_t u8Handle, uint8_t* pu8Status, uint8_t* pu8Second,
                               bool* pbHasSecond) {
    sIPMIReqRespTag sRecord;
    const eReturnCodeTag eResult = RunIPMICommand(CMD_GET_UPDATE_STATUS, &u8Handle, 1, &sRecord);
    if (eResult != RC_SUCCESS) {
        return eResult;
    }
    if (pu8Status) {
        *pu8Status = ResponseByte(&sRecord, 0);
    }
    if (sRecord.u16RespDataLen == UPDATE_STATUS_WITH_SECOND_LEN) {
        if (pu8Second) {
            *pu8Second = ResponseByte(&sRecord, 1);
        }
        if (pbHasSecond) {
            *pbHasSecond = true;
        }
    }
    return RC_SUCCESS;
}

eReturnCodeTag USBFwUpdatePhase1(uint8_t u8Handle) {
    const uint8_t au8Request[] = {u8Handle, 0x00};
    return RunWithFirstByte(CMD_USB_FW_UPDATE_PHASE1, au8Request, sizeof au8Request, nullptr);
}

eReturnCodeTag USBFwUpdatePhase2(uint8_t u8Handle) {
    const uint8_t au8Request[] = {u8Handle, 0x01};
    return RunWithFirstByte(CMD_USB_FW_UPDATE_PHASE2, au8Request, sizeof au8Request, nullptr);
}

eReturnCodeTag GetDeviceID(uint8_t* pu8Revision) {
    sIPMIReqRespTag sRecord;
    const eReturnCodeTag eResult = RunIPMICommand(CMD_GET_DEVICE_ID, nullptr, 0, &sRecord);
    if (eResult == RC_SUCCESS && pu8Revision) {
        pu8Revision[0] = ResponseByte(&sRecord, DEVICE_ID_FW_MAJOR) & DEVICE_AVAILABLE_BIT_MASK;
        pu8Revision[1] = ResponseByte(&sRecord, DEVICE_ID_FW_MINOR);
    }
    return eResult;
}

eReturnCodeTag ColdReset() {
    const eReturnCodeTag eResult = RunWithFirstByte(CMD_COLD_RESET, nullptr, 0, nullptr);
    if (eResult == RC_SUCCESS) {
        Print(REDIRECT_DEBUG, "   Cold Reset OK\n");
    }
    return eResult;
}

eReturnCodeTag SetResetToDef(uint8_t* pu8Handle) {
    const uint8_t u8AllSettings = 0xFF;  // restore every group of settings
    return RunWithFirstByte(CMD_SET_RESET_TO_DEF, &u8AllSettings, 1, pu8Handle);
}

eReturnCodeTag GetResetToDefStatus(uint8_t u8Handle, uint8_t* pu8Status) {
    return RunWithFirstByte(CMD_GET_RESET_TO_DEF_STATUS, &u8Handle, 1, pu8Status);
}

eReturnCodeTag ReserveExtendedConfiguration(uint8_t* pu8ReservationId) {
    return RunWithFirstByte(CMD_RESERVE_EXT_CONFIG, nullptr, 0, pu8ReservationId);
}

eReturnCodeTag FwUpdatePhase1(uint8_t u8Handle) {
    return RunWithFirstByte(CMD_FW_UPDATE_PHASE1, &u8Handle, 1, nullptr);
}

eReturnCodeTag FwUpdatePhase2() {
    return RunWithFirstByte(CMD_FW_UPDATE_PHASE2, nullptr, 0, nullptr);
}

eReturnCodeTag FwUpdatePhase3() {
    return RunWithFirstByte(CMD_FW_UPDATE_PHASE3, nullptr, 0, nullptr);
}

eReturnCodeTag SetFwImageStatus(const uint8_t* pu8Status) {
    const uint8_t au8Request[] = {pu8Status[0], pu8Status[1]};
    return RunWithFirstByte(CMD_SET_FW_IMAGE_STATUS, au8Request, sizeof au8Request, nullptr);
}

eReturnCodeTag GetFwUpdateStatus(uint8_t* pu8Status) {
    const uint8_t u8StatusQuery = 0x01;  // the only query the command knows
    return RunWithFirstByte(CMD_GET_FW_UPDATE_STATUS, &u8StatusQuery, 1, pu8Status);
}

eReturnCodeTag VAZEGracefulReset(uint8_t u8Option) {
    // The OEM/group network function carries the enterprise number first, low byte first;
    // 0x06 0x43 then select the graceful reset.
    const uint8_t au8Request[] = {0x5E, 0x2B, 0x00, 0x06, 0x43, u8Option};
    const eReturnCodeTag eResult =
        RunWithFirstByte(CMD_VAZE_GRACEFUL_RESET, au8Request, sizeof au8Request, nullptr);
    if (eResult == RC_SUCCESS) {
        Print(REDIRECT_DEBUG, "   vAZE Graceful Reset OK\n");
    } else {
        Print(REDIRECT_NORMAL, "   vAZE Graceful Reset Failed\n");
    }
    return eResult;
}

eReturnCodeTag ChassisHostReset() {
    const uint8_t u8HardReset = 0x03;  // Chassis Control: hard reset
    return RunWithFirstByte(CMD_CHASSIS_HOST_RESET, &u8HardReset, 1, nullptr);
}

eReturnCodeTag ChassisHostResetWithReason() {
    const uint8_t u8Reason = 0x05;  // the reason code the BMC records for a utility reset
    return RunWithFirstByte(CMD_CHASSIS_HOST_RESET_WITH_REASON, &u8Reason, 1, nullptr);
}

eReturnCodeTag GetCurrTaskID(uint8_t* pu8TaskId) {
    const uint8_t au8Request[] = {FW_QUERY_OPERATION, FW_QUERY_TASK_ID};
    return RunWithFirstByte(CMD_GET_CURR_TASK_ID, au8Request, sizeof au8Request, pu8TaskId);
}
