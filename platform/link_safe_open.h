#pragma once

#include <sys/types.h>

#include <string>

#include "platform/trusted_file.h"

/// What OpenWithoutForeignLinks does with a symbolic link at the path's last name.
enum eFinalLinkTag {
    FINAL_LINK_REFUSED = 0,   ///< never followed: the file is the one at that very name
    FINAL_LINK_FOLLOWED = 1,  ///< followed under the same rule as a link on the way
};

/// Opens the path with openat's flags (O_NOFOLLOW and O_CLOEXEC are added) and mode, walking it
/// one name at a time from / (or the working directory) without letting the kernel resolve a
/// link. A symbolic link on the way is followed only when nobody but root or the user we run as
/// could have made or changed it: such a user owns the link and the folder holding it, and that
/// folder is writable by nobody else (or sticky, which keeps others from its entries). Anything
/// else (a link another user made, a folder of theirs holding a link) is refused with the
/// offending link, so that the open never lands where someone else chose. MISSING means the
/// open failed (errno tells why); the caller checks what it opened.
sTrustedFileTag OpenWithoutForeignLinks(const std::string& strPath, int iFlags, mode_t uMode,
                                        eFinalLinkTag eFinalLink);
