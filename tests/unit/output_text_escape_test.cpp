#include <gtest/gtest.h>

#include <string>

#include "output/text_escape.h"

namespace {

using namespace std::string_literals;

TEST(TextEscape, EachSetLetsThroughOnlyWhatItNames) {
    struct sCaseTag {
        std::string strIn;
        eEscapeSetTag eSet;
        std::string strOut;
    };
    const sCaseTag asCases[] = {
        // A terminal title, a colour and a screen clear: nothing of them reaches the terminal.
        {"1.\x1b]0;x\a05\x1b[31m\x1b[2J", ESCAPE_FIELD, "1.\\x1B]0;x\\x0705\\x1B[31m\\x1B[2J"},
        {"a\nb\rc\td", ESCAPE_FIELD, "a\\x0Ab\\x0Dc\\x09d"},
        {"a\nb\rc\td", ESCAPE_TOOL_TEXT, "a\nb\\x0Dc\td"},
        {"a\nb\rc\td", ESCAPE_MESSAGE, "a\nb\rc\td"},
        // NUL inside the text, DEL, the C1 range and the top byte.
        {"x\0y\x7f\x80\x9b\xff"s, ESCAPE_FIELD, "x\\x00y\\x7F\\x80\\x9B\\xFF"},
        {"x\0y\x7f\x80\x9b\xff"s, ESCAPE_TOOL_TEXT, "x\\x00y\\x7F\\x80\\x9B\\xFF"},
        // UTF-8 stays for the program's own messages; control characters do not.
        {"\xc3\xa4\x1b\x7f", ESCAPE_MESSAGE, "\xc3\xa4\\x1B\\x7F"},
        // Printable ASCII, the backslash and the blank included, is left alone.
        {" ~\\x41 M4420", ESCAPE_FIELD, " ~\\x41 M4420"},
        {"", ESCAPE_FIELD, ""},
    };
    for (const sCaseTag& sCase : asCases) {
        EXPECT_EQ(EscapeText(sCase.strIn, sCase.eSet), sCase.strOut) << sCase.eSet;
    }
}

TEST(TextEscape, BMCTextComesOutAsPrintableASCIIWhateverItHolds) {
    std::string strAll;
    for (int i = 0; i < 256; ++i) {
        strAll += static_cast<char>(i);
    }
    for (eEscapeSetTag eSet : {ESCAPE_FIELD, ESCAPE_TOOL_TEXT}) {
        for (const char chByte : EscapeText(strAll, eSet)) {
            const auto uchByte = static_cast<unsigned char>(chByte);
            const bool bKeptLine = eSet == ESCAPE_TOOL_TEXT && (chByte == '\n' || chByte == '\t');
            EXPECT_TRUE((uchByte >= 0x20 && uchByte < 0x7F) || bKeptLine)
                << "set " << eSet << " lets byte " << int(uchByte) << " through";
        }
    }
}

}  // namespace
