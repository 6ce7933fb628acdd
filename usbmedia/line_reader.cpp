/*
 * Splits captured text into the pieces a line-by-line fgets loop would return, so that the fdisk
 * parsing sees the same boundaries.
 */
#include "usbmedia/line_reader.h"

std::vector<std::string> SplitIntoReads(const std::string& strText, size_t uMaxChars) {
    std::vector<std::string> astrPieces;
    size_t uStart = 0;
    while (uStart < strText.size()) {
        const size_t uNewline = strText.find('\n', uStart);
        size_t uEnd = uNewline == std::string::npos ? strText.size() : uNewline + 1;
        // Example: with a maximum of 4, "abcdefg\n" gives "abcd" and "efg\n". Empty text gives no
        // pieces.
        if (uEnd - uStart > uMaxChars) {
            uEnd = uStart + uMaxChars;
        }
        astrPieces.push_back(strText.substr(uStart, uEnd - uStart));
        uStart = uEnd;
    }
    return astrPieces;
}
