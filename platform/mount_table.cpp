/*
 * Reads the process's mount table and turns each line into an entry. ReadMountTable reads the
 * whole file named by the host paths, ParseMountInfo cuts it at newlines, and ParseMountInfoLine
 * splits each line at blanks, finds the "-" after the fixed fields and checks the numbers,
 * unescaping text fields as it goes. TopMountAt picks, among entries at one path, the one nothing
 * is stacked on.
 */
#include "platform/mount_table.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/host_paths.h"

namespace {

/// Fields before the optional ones: ID, parent ID, major:minor, root, mount point, options.
constexpr size_t FIXED_FIELDS = 6;
/// Fields after the "-" separator: type, source, super-block options.
constexpr size_t FIELDS_AFTER_SEPARATOR = 3;

bool IsOctalDigit(char ch) {
    return ch >= '0' && ch <= '7';
}

std::vector<std::string> SplitAtBlanks(const std::string& strLine) {
    std::vector<std::string> astrFields;
    size_t uStart = 0;
    while (uStart <= strLine.size()) {
        // Every single blank ends a field, so two blanks give an empty field, a trailing blank a
        // final empty one, and an empty line one empty field.
        const size_t uBlank = std::min(strLine.find(' ', uStart), strLine.size());
        astrFields.push_back(strLine.substr(uStart, uBlank - uStart));
        uStart = uBlank + 1;
    }
    return astrFields;
}

/// A whole decimal number, nothing else.
bool ReadNumber(const std::string& strText, unsigned long* pulValue) {
    // Digits only: strtoul by itself would take a leading blank or sign and stop quietly at a
    // trailing non-digit.
    if (strText.empty() || strText.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    *pulValue = strtoul(strText.c_str(), nullptr, 10);
    return true;
}

}  // namespace

std::string UnescapeMountField(const std::string& strField) {
    std::string strText;
    for (size_t i = 0; i < strField.size(); ++i) {
        // The test i + 3 < size makes sure three characters follow the backslash. For example,
        // \040 gives (0<<6)|(4<<3)|0 = 32, a blank. A backslash without three octal digits is
        // copied as it is.
        if (strField[i] == '\\' && i + 3 < strField.size() && IsOctalDigit(strField[i + 1]) &&
            IsOctalDigit(strField[i + 2]) && IsOctalDigit(strField[i + 3])) {
            strText += static_cast<char>(((strField[i + 1] - '0') << 6) |
                                         ((strField[i + 2] - '0') << 3) | (strField[i + 3] - '0'));
            i += 3;
        } else {
            strText += strField[i];
        }
    }
    return strText;
}

bool ParseMountInfoLine(const std::string& strLine, sMountEntryTag* psEntry) {
    const std::vector<std::string> astrFields = SplitAtBlanks(strLine);
    size_t uSeparator = FIXED_FIELDS;
    while (uSeparator < astrFields.size() && astrFields[uSeparator] != "-") {
        ++uSeparator;
    }
    // The "-" must have three fields after it. With 10 fields and "-" at index 6, 6 + 3 = 9 < 10
    // passes. A line without "-" leaves uSeparator at the field count and fails.
    if (uSeparator + FIELDS_AFTER_SEPARATOR >= astrFields.size()) {
        return false;
    }
    unsigned long ulId = 0, ulParent = 0, ulMajor = 0, ulMinor = 0;
    const std::string& strNumbers = astrFields[2];
    const size_t uColon = strNumbers.find(':');
    if (!ReadNumber(astrFields[0], &ulId) || !ReadNumber(astrFields[1], &ulParent) ||
        uColon == std::string::npos || !ReadNumber(strNumbers.substr(0, uColon), &ulMajor) ||
        !ReadNumber(strNumbers.substr(uColon + 1), &ulMinor)) {
        return false;
    }
    psEntry->iId = static_cast<int>(ulId);
    psEntry->iParentId = static_cast<int>(ulParent);
    psEntry->uDevice = makedev(ulMajor, ulMinor);
    psEntry->strRoot = UnescapeMountField(astrFields[3]);
    psEntry->strMountPoint = UnescapeMountField(astrFields[4]);
    psEntry->strFsType = UnescapeMountField(astrFields[uSeparator + 1]);
    psEntry->strSource = UnescapeMountField(astrFields[uSeparator + 2]);
    return true;
}

std::vector<sMountEntryTag> ParseMountInfo(const std::string& strText) {
    std::vector<sMountEntryTag> asEntries;
    size_t uStart = 0;
    // An empty line yields no entry because its line parse fails. A last line without a newline is
    // still parsed.
    while (uStart < strText.size()) {
        const size_t uEnd = std::min(strText.find('\n', uStart), strText.size());
        sMountEntryTag sEntry;
        if (ParseMountInfoLine(strText.substr(uStart, uEnd - uStart), &sEntry)) {
            asEntries.push_back(sEntry);
        }
        uStart = uEnd + 1;
    }
    return asEntries;
}

bool ReadMountTable(std::vector<sMountEntryTag>* pasEntries) {
    const int iFd = open(GetHostPaths().strMountInfo.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (iFd < 0) {
        return false;
    }
    std::string strText;
    char achBuffer[4096];
    ssize_t lRead = 0;
    while ((lRead = read(iFd, achBuffer, sizeof achBuffer)) > 0) {
        strText.append(achBuffer, static_cast<size_t>(lRead));
    }
    close(iFd);
    // A read error throws away the text read so far, and the caller's vector stays as it was.
    if (lRead < 0) {
        return false;
    }
    *pasEntries = ParseMountInfo(strText);
    return true;
}

const sMountEntryTag* TopMountAt(const std::vector<sMountEntryTag>& asEntries,
                                 const std::string& strPath) {
    for (const sMountEntryTag& sEntry : asEntries) {
        if (sEntry.strMountPoint != strPath) {
            continue;
        }
        // A mount stacked on another at the same path has that mount as parent. For entries 30 and
        // 31 at /mnt, with 31's parent being 30, entry 30 is covered and 31 is returned.
        bool bCovered = false;
        for (const sMountEntryTag& sOther : asEntries) {
            bCovered =
                bCovered || (sOther.iParentId == sEntry.iId && sOther.strMountPoint == strPath);
        }
        if (!bCovered) {
            return &sEntry;
        }
    }
    return nullptr;
}
