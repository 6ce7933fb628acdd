// The text escaper: the input is the text. In each escape set the result holds only the bytes
// the set lets through, every other byte written as "\xNN" of its value.
#include "output/text_escape.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_input.h"

namespace {

/// Whether a byte may stand as it is in the result of the set.
bool MayStand(unsigned char uchByte, eEscapeSetTag eSet) {
    if (uchByte >= 0x20 && uchByte < 0x7F) {
        return true;
    }
    switch (eSet) {
        case ESCAPE_FIELD:
            return false;
        case ESCAPE_TOOL_TEXT:
            return uchByte == '\n' || uchByte == '\t';
        case ESCAPE_MESSAGE:
            return uchByte == '\n' || uchByte == '\t' || uchByte == '\r' || uchByte >= 0x80;
    }
    return false;
}

int HexValue(char chDigit) {
    if (chDigit >= '0' && chDigit <= '9') {
        return chDigit - '0';
    }
    if (chDigit >= 'A' && chDigit <= 'F') {
        return chDigit - 'A' + 10;
    }
    return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pu8Data, size_t uSize) {
    const std::string_view svText(reinterpret_cast<const char*>(pu8Data), uSize);
    for (const eEscapeSetTag eSet : {ESCAPE_FIELD, ESCAPE_TOOL_TEXT, ESCAPE_MESSAGE}) {
        const std::string strEscaped = EscapeText(svText, eSet);
        // Walk input and result together: each byte is either itself or its escape.
        size_t uAt = 0;
        for (const char chByte : svText) {
            const auto uchByte = static_cast<unsigned char>(chByte);
            if (MayStand(uchByte, eSet)) {
                FuzzRequire(uAt < strEscaped.size() && strEscaped[uAt] == chByte,
                            "a byte the set lets through stands as it is");
                ++uAt;
                continue;
            }
            FuzzRequire(
                strEscaped.compare(uAt, 2, "\\x") == 0 && uAt + 4 <= strEscaped.size() &&
                    HexValue(strEscaped[uAt + 2]) * 16 + HexValue(strEscaped[uAt + 3]) == uchByte,
                "any other byte is written as \\xNN of its value");
            uAt += 4;
        }
        FuzzRequire(uAt == strEscaped.size(), "nothing else is added");
    }
    return 0;
}
