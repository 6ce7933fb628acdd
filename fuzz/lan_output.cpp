// What the LAN tool prints: the input is two bytes naming the response bytes to keep secret
// (first, count), then the tool's standard output, a NUL byte, and its standard error. Both are
// read as one attempt of the LAN exchange reads them: the error words looked for, the answer's
// trace masked, its bytes parsed.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_program.h"
#include "ipmi/transport/ipmi_lan_output.h"
#include "ipmi/transport/ipmi_request.h"
#include "output/text_escape.h"

namespace {

/// The blank-separated pieces of the text, empty ones included.
std::vector<std::string> Pieces(const std::string& strText) {
    std::vector<std::string> astrPieces;
    size_t uStart = 0;
    for (size_t uEnd = strText.find(' '); uEnd != std::string::npos;
         uStart = uEnd + 1, uEnd = strText.find(' ', uStart)) {
        astrPieces.push_back(strText.substr(uStart, uEnd - uStart));
    }
    astrPieces.push_back(strText.substr(uStart));
    return astrPieces;
}

/// True when the parser takes the piece as a response byte.
bool IsResponseByte(const std::string& strPiece) {
    sIPMIReqRespTag sRecord{};
    ParseLanResponse(strPiece, &sRecord);
    return sRecord.u16RespDataLen == 1;
}

/// Every piece the parser takes as a secret response byte is hidden in the masked trace.
void CheckSecretHidden(const std::string& strText, const std::string& strMasked,
                       const sTraceSecretTag& sSecret) {
    const std::vector<std::string> astrPieces = Pieces(strText);
    const std::vector<std::string> astrMasked = Pieces(strMasked);
    FuzzRequire(astrPieces.size() == astrMasked.size(), "masking keeps the pieces");
    int iByte = 0;
    for (size_t i = 0; i < astrPieces.size() && iByte < LAN_MAX_RESPONSE_BYTES; ++i) {
        if (!IsResponseByte(astrPieces[i])) {
            continue;
        }
        FuzzRequire(!IsSecretByte(sSecret.au8Response, iByte++) || astrMasked[i] == "**",
                    "a secret response byte is masked in the trace");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pu8Data, size_t uSize) {
    TFuzzProgram sProgram(OUTPUT_MODE_DEBUG);
    TFuzzInput sInput(pu8Data, uSize);
    sIPMIReqRespTag sRecord{};
    for (uint8_t& u8Bits : sRecord.sSecret.au8Response) {
        u8Bits = sInput.Byte();
    }
    const std::string strText = LanOutputText(sInput.Until('\0'));
    const std::string strErrorText = LanOutputText(sInput.Rest());
    FuzzRequire(
        strText.size() <= LAN_OUTPUT_READ_LIMIT && strErrorText.size() <= LAN_OUTPUT_READ_LIMIT,
        "no more than the read limit is read");
    FuzzRequire(strText.find('\0') == std::string::npos, "the text read ends at a NUL");

    for (const std::string* pstrStream : {&strErrorText, &strText}) {
        std::string strLine;
        if (FindLanErrorLine(*pstrStream, &strLine)) {
            FuzzRequire(strLine.find('\n') == std::string::npos &&
                            pstrStream->compare(0, strLine.size(), strLine) == 0,
                        "the error line is the first line");
            EscapeText(strLine);
        }
    }
    const std::string strMasked = MaskLanResponseText(strText, sRecord.sSecret);
    CheckSecretHidden(strText, strMasked, sRecord.sSecret);
    EscapeText(strMasked, ESCAPE_TOOL_TEXT);
    ParseLanResponse(strText, &sRecord);
    FuzzRequire(sRecord.u16RespDataLen <= LAN_MAX_RESPONSE_BYTES,
                "no more response bytes than the limit");
    return 0;
}
