#pragma once

#include <cstdint>

#include "ipmi/transport/ipmi_request.h"

/// Sends one request by running ipmitool's "raw" command; 0 or 1.
/// Sets *pbRetryLimit only when every attempt failed to start the tool.
int DoIPMILanCommand(uint8_t u8NetFnLun, uint8_t u8Command, sIPMIReqRespTag* psReqResp,
                     bool* pbRetryLimit);
