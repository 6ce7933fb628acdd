/*
 * Rewrites text byte by byte, turning each byte its set forbids into "\x" and two upper-case hex
 * digits. A rule table indexed by the set says whether line feed and tab, carriage return, and
 * bytes above 0x7F survive. Every other control byte and 0x7F are always escaped.
 */
#include "output/text_escape.h"

namespace {

/// What a set lets through besides printable ASCII.
struct sEscapeRuleTag {
    bool bKeepLineFeedAndTab;
    bool bKeepCarriageReturn;
    bool bKeepHighBytes;
};

/// Indexed by eEscapeSetTag.
constexpr sEscapeRuleTag G_asEscapeRules[] = {
    {false, false, false},  // ESCAPE_FIELD
    {true, false, false},   // ESCAPE_TOOL_TEXT
    {true, true, true},     // ESCAPE_MESSAGE
};
// Rows are taken by enum value, so they must stay in the enum's order with exactly one row per
// set.
static_assert(sizeof G_asEscapeRules / sizeof G_asEscapeRules[0] == ESCAPE_MESSAGE + 1,
              "one escape rule per set");

constexpr unsigned char FIRST_PRINTABLE = 0x20;
constexpr unsigned char DELETE_CHARACTER = 0x7F;

bool IsEscaped(unsigned char uchByte, const sEscapeRuleTag& sRule) {
    if (uchByte == '\n' || uchByte == '\t') {
        return !sRule.bKeepLineFeedAndTab;
    }
    if (uchByte == '\r') {
        return !sRule.bKeepCarriageReturn;
    }
    if (uchByte < FIRST_PRINTABLE || uchByte == DELETE_CHARACTER) {
        return true;
    }
    // Bytes 0x80 and up stay only for ESCAPE_MESSAGE, so UTF-8 paths pass through there.
    return uchByte > DELETE_CHARACTER && !sRule.bKeepHighBytes;
}

}  // namespace

std::string EscapeText(std::string_view svText, eEscapeSetTag eSet) {
    static const char kachHex[] = "0123456789ABCDEF";
    const sEscapeRuleTag& sRule = G_asEscapeRules[eSet];
    std::string strEscaped;
    strEscaped.reserve(svText.size());
    for (const char chByte : svText) {
        const auto uchByte = static_cast<unsigned char>(chByte);
        if (IsEscaped(uchByte, sRule)) {
            strEscaped += "\\x";
            // Worked example: escape 0x1B gives 0x1B >> 4 = 1 and 0x1B & 0x0F = 11, written as
            // "\x1B".
            strEscaped += kachHex[uchByte >> 4];
            strEscaped += kachHex[uchByte & 0x0F];
        } else {
            strEscaped += chByte;
        }
    }
    return strEscaped;
}
