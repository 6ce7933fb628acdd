#pragma once

#include <string>
#include <string_view>

/// Which bytes EscapeText writes as "\xNN"; printable ASCII always stays as it is.
enum eEscapeSetTag : int {
    /// Every control character and every byte from 0x7F up: a one-line text the BMC handed over.
    ESCAPE_FIELD = 0,
    /// As ESCAPE_FIELD, but line feeds and tabs stay: the LAN tool's output, which spans lines.
    ESCAPE_TOOL_TEXT,
    /// Control characters other than line feed, carriage return and tab; bytes from 0x80 up stay,
    /// since paths and arguments may be UTF-8. The message handler's last line of defence.
    ESCAPE_MESSAGE,
};

/// The text with the bytes of the set written as "\xNN" (two upper-case hexadecimal digits), so
/// that nothing in it can steer the terminal or forge a line of the log.
std::string EscapeText(std::string_view svText, eEscapeSetTag eSet = ESCAPE_FIELD);
