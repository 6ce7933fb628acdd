#pragma once

#include <string>

/// How opening a file that the program must be able to trust ended.
enum eTrustedOpenTag {
    TRUSTED_OPEN_OK = 0,       ///< open, and every check passed
    TRUSTED_OPEN_MISSING = 1,  ///< nothing that can be opened at the path
    TRUSTED_OPEN_REFUSED = 2,  ///< there, but not to be trusted (see the offender and reason)
};

/// One file opened by OpenTrustedFile.
struct sTrustedFileTag {
    eTrustedOpenTag eResult = TRUSTED_OPEN_MISSING;
    int iFd = -1;             ///< read-only and close-on-exec; -1 unless the result is OK
    std::string strOffender;  ///< the path that failed a check (the file or a folder above it)
    std::string strReason;    ///< why it failed, as words that follow the path in a message
};

/// Opens a regular file for reading without following a symbolic link at its name. With
/// bRootOnly the file and every folder of its real path up to / must also be owned by root and
/// writable by nobody else; a sticky folder writable by others (/tmp) passes when the entry
/// below it is root's, since then nobody else can replace that entry. The caller closes iFd.
sTrustedFileTag OpenTrustedFile(const std::string& strPath, bool bRootOnly);

/// The checks of OpenTrustedFile on a file already open (strPath names it in a refusal): a
/// regular file and, with bRootOnly, root's up to /. The descriptor stays the caller's; iFd of
/// the result is -1.
sTrustedFileTag CheckTrustedFile(int iFd, const std::string& strPath, bool bRootOnly);
