#include "ipmi/commands/command_sequence.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "ipmi/transport/execute_command.h"
#include "output/message_output.h"
#include "platform/interrupt.h"

namespace {

/// The last command the BMC answered, and the last of those that changed something on it;
/// CMD_COUNT before the first.
eIPMICommandIdTag G_eLastCommandAnswered = CMD_COUNT;
eIPMICommandIdTag G_eLastActionAnswered = CMD_COUNT;

/// The retries the program's settings handed down.
sCommandRetryTag G_sCommandRetry = kNoCommandRetry;

/// One row of a completion-code table.
struct sCompletionCodeMapTag {
    uint8_t u8CompletionCode;
    int iReturnCode;
};

/// Phase one to three: what the BMC says about why the phase was refused.
constexpr sCompletionCodeMapTag G_asPhaseMap[] = {
    {0x81, RC_UPDATE_IN_PROGRESS},
    {0x82, RC_INSUFFICIENT_MEMORY},
    {0x83, RC_VMEDIA_ATTACH_FAILED},
};

/// The update status: 0x81 (in progress) is not a reason here and falls to the default.
constexpr sCompletionCodeMapTag G_asStatusMap[] = {
    {0x82, RC_INSUFFICIENT_MEMORY},     {0x83, RC_VMEDIA_ATTACH_FAILED},
    {0x84, RC_INVALID_IMAGE_SIGNATURE}, {0x85, RC_STANDBY_UPDATE_FAILED},
    {0x86, RC_UPDATE_NOT_INITIATED},    {0xFF, RC_INTERNAL_UPDATE_ERROR},
};

template <size_t N>
int LookUp(const sCompletionCodeMapTag (&asMap)[N], uint8_t u8CompletionCode, int iDefault) {
    for (const sCompletionCodeMapTag& sRow : asMap) {
        if (sRow.u8CompletionCode == u8CompletionCode) {
            return sRow.iReturnCode;
        }
    }
    return iDefault;
}

/// The return code of a command whose ExecuteCommand gave iResult (1 or 256), with the
/// completion code of the last attempt.
eReturnCodeTag MapCommandFailure(eIPMICommandIdTag eId, int iResult, uint8_t u8CompletionCode) {
    const sIPMICommandTag& sCommand = G_asIPMICommands[eId];
    int iCode = sCommand.iFailureCode;
    switch (sCommand.eMapping) {
        case FAILURE_RAW:
            return static_cast<eReturnCodeTag>(iResult);
        case FAILURE_PHASE:
            iCode = LookUp(G_asPhaseMap, u8CompletionCode, iCode);
            break;
        case FAILURE_STATUS:
            iCode = LookUp(G_asStatusMap, u8CompletionCode, iCode);
            break;
        case FAILURE_OWN_CODE:
            break;
    }
    return static_cast<eReturnCodeTag>(WithRetryQualifier(iCode, iResult));
}

}  // namespace

int ResponseLength(const sIPMIReqRespTag* psRecord) {
    const int iRoom = std::max(IPMI_DATA_CAPACITY - psRecord->u8RespDataOffset, 0);
    return std::min<int>(psRecord->u16RespDataLen, iRoom);
}

void SetCommandRetry(const sCommandRetryTag& sRetry) {
    G_sCommandRetry = sRetry;
}

void InitIPMIRequest(sIPMIReqRespTag* psRecord) {
    memset(psRecord, 0, sizeof *psRecord);
    psRecord->u8RetryCount = G_sCommandRetry.u8RetryCount;
    psRecord->u16RetryDelayMs = G_sCommandRetry.u16RetryDelayMs;
    psRecord->u16RespDataLen = IPMI_DATA_CAPACITY;
}

eReturnCodeTag RunIPMICommand(eIPMICommandIdTag eId, const uint8_t* pu8Request,
                              uint16_t u16RequestLen, sIPMIReqRespTag* psRecord,
                              const sTraceSecretTag& sSecret) {
    const sIPMICommandTag& sCommand = G_asIPMICommands[eId];
    Print(REDIRECT_DEBUG, "%s", sCommand.pchTitle);
    InitIPMIRequest(psRecord);
    psRecord->sSecret = sSecret;
    // After a stop signal the BMC is asked nothing more: the run is on its way out.
    if (InterruptSignal()) {
        Print(REDIRECT_DEBUG, "   Not sent: the run was interrupted\n");
        return MapCommandFailure(eId, RC_FAILED, psRecord->u8CompletionCode);
    }
    if (u16RequestLen > IPMI_DATA_CAPACITY) {
        return MapCommandFailure(eId, RC_FAILED, psRecord->u8CompletionCode);
    }
    if (u16RequestLen > 0) {
        memcpy(psRecord->au8ReqData, pu8Request, u16RequestLen);
    }
    psRecord->u16ReqDataLen = u16RequestLen;
    SetExpectedCompletionCode(sCommand.u8ExpectedCompletionCode);
    const int iResult =
        ExecuteCommand(GetBMCSlaveAddress(), sCommand.u8NetFnLun, sCommand.u8Command, psRecord);
    if (iResult != RC_SUCCESS) {
        return MapCommandFailure(eId, iResult, psRecord->u8CompletionCode);
    }
    G_eLastCommandAnswered = eId;
    if (std::find(std::begin(kaeActionCommands), std::end(kaeActionCommands), eId) !=
        std::end(kaeActionCommands)) {
        G_eLastActionAnswered = eId;
    }
    return RequireResponseBytes(eId, psRecord, sCommand.u8MinResponseLen);
}

eIPMICommandIdTag LastCommandAnswered() {
    return G_eLastCommandAnswered;
}

eIPMICommandIdTag LastActionAnswered() {
    return G_eLastActionAnswered;
}

void ResetLastCommandAnswered() {
    G_eLastCommandAnswered = CMD_COUNT;
    G_eLastActionAnswered = CMD_COUNT;
}

eReturnCodeTag ShortAnswer(eIPMICommandIdTag eId, const sIPMIReqRespTag* psRecord, int iNeeded) {
    Print(REDIRECT_DEBUG, "   Response data length is less than %d\n", iNeeded);
    return MapCommandFailure(eId, RC_FAILED, psRecord->u8CompletionCode);
}

eReturnCodeTag RequireResponseBytes(eIPMICommandIdTag eId, const sIPMIReqRespTag* psRecord,
                                    int iNeeded) {
    return iNeeded <= ResponseLength(psRecord) ? RC_SUCCESS : ShortAnswer(eId, psRecord, iNeeded);
}

uint8_t ResponseByte(const sIPMIReqRespTag* psRecord, int iIndex) {
    if (iIndex < 0 || iIndex >= ResponseLength(psRecord)) {
        return 0;
    }
    return psRecord->au8RespData[psRecord->u8RespDataOffset + iIndex];
}
