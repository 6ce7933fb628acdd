#pragma once

#include <string>

#include "ipmi/transport/ipmi_request.h"

/// How much of the tool's output is read.
constexpr size_t LAN_OUTPUT_READ_LIMIT = 256;
/// Most pieces of output taken as response bytes.
constexpr int LAN_MAX_RESPONSE_BYTES = 100;

/// The output as it is read: at most LAN_OUTPUT_READ_LIMIT bytes, ending at the first NUL.
std::string LanOutputText(const std::string& strOutput);

/// True when the tool reported a failure ("Unable to", "failed" or "Error" in the text);
/// *pstrLine is then the text up to its first line feed.
bool FindLanErrorLine(const std::string& strText, std::string* pstrLine);

/// Takes the blank-separated hexadecimal numbers of the text as response bytes (low byte of
/// each), tracing every piece; a piece that is not a hexadecimal number is left out.
/// Sets au8RespData and u16RespDataLen.
void ParseLanResponse(const std::string& strText, sIPMIReqRespTag* psReqResp);

/// The tool's response text with the bytes in the secret response range shown as "**"; the bytes
/// are numbered as ParseLanResponse takes them, pieces that are no number not counted.
std::string MaskLanResponseText(const std::string& strText, const sTraceSecretTag& sSecret);
