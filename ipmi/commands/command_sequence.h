#pragma once

#include <cstdint>

#include "ipmi/commands/command_table.h"
#include "ipmi/transport/ipmi_request.h"
#include "output/return_codes.h"

/// How often and how far apart every command is tried: handed down from the program's settings
/// once they are final. Until then no command is retried.
struct sCommandRetryTag {
    uint8_t u8RetryCount;      ///< further attempts after the first failed one
    uint16_t u16RetryDelayMs;  ///< pause after each failed attempt
};
/// The start state: no retries, as long as no settings were handed down.
constexpr sCommandRetryTag kNoCommandRetry = {0, IPMI_RETRY_DELAY_MS};
void SetCommandRetry(const sCommandRetryTag& sRetry);

/// Clears the record and sets the handed-down retry count and delay and the response capacity,
/// as every command does before it adds its request bytes.
void InitIPMIRequest(sIPMIReqRespTag* psRecord);

/// The sequence every command follows: its title in debug output, the record with the request
/// bytes, the expected completion code, ExecuteCommand, the check that the answer holds the
/// command's minimum length, and the mapping of a failure to the command's return code. On 0 the
/// response is in *psRecord. The traces mask the request and response bytes that sSecret names.
eReturnCodeTag RunIPMICommand(eIPMICommandIdTag eId, const uint8_t* pu8Request,
                              uint16_t u16RequestLen, sIPMIReqRespTag* psRecord,
                              const sTraceSecretTag& sSecret = {});

/// Response bytes the answer in *psRecord brought, as far as they lie inside its buffer.
int ResponseLength(const sIPMIReqRespTag* psRecord);

/// The command's failure for an answer without the iNeeded response bytes it must hold: a debug
/// line, then the mapping of one failed attempt (not the retry limit: the BMC did answer).
eReturnCodeTag ShortAnswer(eIPMICommandIdTag eId, const sIPMIReqRespTag* psRecord, int iNeeded);

/// 0 when the answer in *psRecord holds iNeeded response bytes, else ShortAnswer. For the lengths
/// that depend on the request or that the answer announces.
eReturnCodeTag RequireResponseBytes(eIPMICommandIdTag eId, const sIPMIReqRespTag* psRecord,
                                    int iNeeded);

/// The last command the BMC answered, so that an interrupted run can say what the BMC was last
/// asked to do; CMD_COUNT when none was.
eIPMICommandIdTag LastCommandAnswered();
/// The last command the BMC answered that asked it to change something (kaeActionCommands).
eIPMICommandIdTag LastActionAnswered();
/// Forgets the last answered commands (start of a run).
void ResetLastCommandAnswered();

/// Response byte i after the completion code; 0 beyond the answer, which RunIPMICommand and
/// RequireResponseBytes keep any command from reading.
uint8_t ResponseByte(const sIPMIReqRespTag* psRecord, int iIndex);
