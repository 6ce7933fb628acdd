#pragma once

#include <cstdint>

#include "ipmi/commands/command_table.h"
#include "ipmi/transport/ipmi_request.h"
#include "output/return_codes.h"

/// Clears the record and sets the retry count from the settings, the retry delay and the
/// response capacity, as every command does before it adds its request bytes.
void InitIPMIRequest(sIPMIReqRespTag* psRecord);

/// The sequence every command follows: its title in debug output, the record with the request
/// bytes, the expected completion code, ExecuteCommand, and the mapping of a failure to the
/// command's return code. On 0 the response is in *psRecord. The traces mask the request and
/// response bytes that sSecret names.
eReturnCodeTag RunIPMICommand(eIPMICommandIdTag eId, const uint8_t* pu8Request,
                              uint16_t u16RequestLen, sIPMIReqRespTag* psRecord,
                              const sTraceSecretTag& sSecret = {});

/// Response byte i after the completion code; 0 beyond the response buffer.
uint8_t ResponseByte(const sIPMIReqRespTag* psRecord, int iIndex);
