#pragma once

#include <cstdint>

#include "ipmi/transport/ipmi_request.h"

/// What a trace shows in place of a secret byte.
constexpr const char* TRACE_SECRET_BYTE = "0x**";

/// Debug trace of a request about to be sent; secret bytes are masked.
void LogRequestData(uint8_t u8SlaveAddress, uint8_t u8NetFnLun, uint8_t u8Command,
                    const sIPMIReqRespTag* psReqResp);
/// Debug trace of an answered request.
void LogResponseData(const sIPMIReqRespTag* psReqResp);
/// Debug trace of a failed attempt with its transport status.
void LogErrorResponseData(int iStatus, const sIPMIReqRespTag* psReqResp);
