#include "ipmi/transport/ipmi_lan_output.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "output/message_output.h"
#include "output/text_escape.h"

namespace {

/// The words the tool's failure texts contain, in the order they are looked for.
const char* const kapchErrorWords[] = {"Unable to", "failed", "Error"};

/// A hexadecimal number as "%x" reads one, whitespace around it allowed: the low byte, or
/// false. Unlike "%x", trailing text or a sign makes the piece no number at all.
bool ParseHexPiece(const std::string& strPiece, uint8_t* pu8Value) {
    size_t i = 0;
    while (i < strPiece.size() && isspace(static_cast<unsigned char>(strPiece[i]))) {
        ++i;
    }
    if (strPiece.compare(i, 2, "0x") == 0 || strPiece.compare(i, 2, "0X") == 0) {
        i += 2;
    }
    unsigned int uValue = 0;
    size_t uDigits = 0;
    for (; i < strPiece.size() && isxdigit(static_cast<unsigned char>(strPiece[i])); ++i) {
        const char chDigit = static_cast<char>(tolower(static_cast<unsigned char>(strPiece[i])));
        const unsigned int uDigit = isdigit(static_cast<unsigned char>(chDigit))
                                        ? static_cast<unsigned int>(chDigit - '0')
                                        : static_cast<unsigned int>(chDigit - 'a' + 10);
        // Only the low byte is kept, so the value may wrap freely.
        uValue = ((uValue << 4) | uDigit) & 0xFF;
        ++uDigits;
    }
    while (i < strPiece.size() && isspace(static_cast<unsigned char>(strPiece[i]))) {
        ++i;
    }
    if (uDigits == 0 || i != strPiece.size()) {
        return false;
    }
    *pu8Value = static_cast<uint8_t>(uValue);
    return true;
}

}  // namespace

std::string LanOutputText(const std::string& strOutput) {
    std::string strText = strOutput.substr(0, LAN_OUTPUT_READ_LIMIT);
    const size_t uNul = strText.find('\0');
    if (uNul != std::string::npos) {
        strText.resize(uNul);
    }
    return strText;
}

bool FindLanErrorLine(const std::string& strText, std::string* pstrLine) {
    for (const char* pchWord : kapchErrorWords) {
        if (strText.find(pchWord) != std::string::npos) {
            *pstrLine = strText.substr(0, strText.find('\n'));
            return true;
        }
    }
    return false;
}

void ParseLanResponse(const std::string& strText, sIPMIReqRespTag* psReqResp) {
    uint16_t u16Count = 0;
    size_t uStart = 0;
    while (uStart < strText.size() && u16Count < LAN_MAX_RESPONSE_BYTES) {
        size_t uEnd = strText.find(' ', uStart);
        if (uEnd == std::string::npos) {
            uEnd = strText.size();
        }
        if (uEnd > uStart) {
            const std::string strPiece = strText.substr(uStart, uEnd - uStart);
            const bool bSecret = IsSecretByte(psReqResp->sSecret.au8Response, u16Count);
            Print(REDIRECT_DEBUG, "   ptr = %s\n",
                  bSecret ? "**" : EscapeText(strPiece, ESCAPE_TOOL_TEXT).c_str());
            uint8_t u8Value = 0;
            if (ParseHexPiece(strPiece, &u8Value)) {
                psReqResp->au8RespData[u16Count++] = u8Value;
            }
        }
        uStart = uEnd + 1;
    }
    psReqResp->u16RespDataLen = u16Count;
}

std::string MaskLanResponseText(const std::string& strText, const sTraceSecretTag& sSecret) {
    std::string strMasked;
    int iByte = 0;
    size_t uStart = 0;
    while (uStart <= strText.size()) {
        const size_t uEnd = std::min(strText.find(' ', uStart), strText.size());
        std::string strPiece = strText.substr(uStart, uEnd - uStart);
        // Numbered as ParseLanResponse numbers the response bytes: a piece that is no number is
        // no byte, and counting it would shift the mask off the secret bytes that follow it.
        uint8_t u8Value = 0;
        if (ParseHexPiece(strPiece, &u8Value) && IsSecretByte(sSecret.au8Response, iByte++)) {
            strPiece = "**";
        }
        strMasked += strPiece;
        if (uEnd < strText.size()) {
            strMasked += ' ';
        }
        uStart = uEnd + 1;
    }
    return strMasked;
}
