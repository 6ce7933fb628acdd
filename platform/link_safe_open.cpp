#include "platform/link_safe_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>
#include <vector>

#include "platform/fd_guard.h"

namespace {

/// As the kernel's own limit: more links than this on one path is a loop.
constexpr int MAX_LINKS_FOLLOWED = 40;

bool IsOursOrRoots(uid_t uOwner) {
    return uOwner == 0 || uOwner == geteuid();
}

/// Whether nobody but root or us could have put the link into the folder or changed it there.
bool LinkIsFixed(const struct stat& sFolder, const struct stat& sLink) {
    return IsOursOrRoots(sFolder.st_uid) && IsOursOrRoots(sLink.st_uid) &&
           ((sFolder.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (sFolder.st_mode & S_ISVTX) != 0);
}

void PushNamesFront(const std::string& strPath, std::deque<std::string>* pastrNames) {
    std::vector<std::string> astrNames;
    for (size_t uStart = 0; uStart <= strPath.size();) {
        size_t uEnd = strPath.find('/', uStart);
        uEnd = uEnd == std::string::npos ? strPath.size() : uEnd;
        if (uEnd > uStart) {
            astrNames.push_back(strPath.substr(uStart, uEnd - uStart));
        }
        uStart = uEnd + 1;
    }
    pastrNames->insert(pastrNames->begin(), astrNames.begin(), astrNames.end());
}

/// The path of a name in a folder, for a refusal.
std::string Below(const std::string& strFolder, const std::string& strName) {
    return strFolder + (strFolder.ends_with('/') ? "" : "/") + strName;
}

sTrustedFileTag Refusal(const std::string& strOffender, const char* pchReason) {
    sTrustedFileTag sResult;
    sResult.eResult = TRUSTED_OPEN_REFUSED;
    sResult.strOffender = strOffender;
    sResult.strReason = pchReason;
    return sResult;
}

/// The walk's state: the folder reached, the names still to go and how it got there.
struct sWalkTag {
    TFdGuard oFolder;
    std::string strShown;  ///< the folder's path as walked, for a refusal
    std::deque<std::string> astrNames;
    int iLinks = 0;
};

/// Replaces the link at the name by its target (OK); a refusal when the link is not fixed;
/// MISSING with errno ENOTDIR when the name is no link but a file that a path goes through.
sTrustedFileTag FollowLink(sWalkTag* psWalk, const std::string& strName) {
    const std::string strLink = Below(psWalk->strShown, strName);
    TFdGuard oLink(openat(psWalk->oFolder.Get(), strName.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat sFolder {};
    struct stat sLink {};
    if (oLink.Get() < 0 || fstat(oLink.Get(), &sLink) != 0 ||
        fstat(psWalk->oFolder.Get(), &sFolder) != 0) {
        return Refusal(strLink, "changed while it was opened");
    }
    if (!S_ISLNK(sLink.st_mode)) {
        errno = ENOTDIR;
        return {};
    }
    if (!LinkIsFixed(sFolder, sLink)) {
        return Refusal(strLink, "is a symbolic link that another user could have made");
    }
    if (++psWalk->iLinks > MAX_LINKS_FOLLOWED) {
        return Refusal(strLink, "leads through too many symbolic links");
    }
    std::vector<char> achTarget(PATH_MAX + 1);
    const ssize_t iLength = readlinkat(oLink.Get(), "", achTarget.data(), achTarget.size());
    if (iLength <= 0 || static_cast<size_t>(iLength) >= achTarget.size()) {
        return Refusal(strLink, "cannot be read");
    }
    const std::string strTarget(achTarget.data(), static_cast<size_t>(iLength));
    if (strTarget[0] == '/') {
        psWalk->oFolder.Reset(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        // One character, not a literal: GCC 12 sees a false overlap in the literal's copy.
        psWalk->strShown.assign(1, '/');
    }
    PushNamesFront(strTarget, &psWalk->astrNames);
    if (psWalk->astrNames.empty()) {
        psWalk->astrNames.push_back(".");  // the link was the last name and leads to a folder
    }
    sTrustedFileTag sFollowed;
    sFollowed.eResult = TRUSTED_OPEN_OK;
    return sFollowed;
}

}  // namespace

sTrustedFileTag OpenWithoutForeignLinks(const std::string& strPath, int iFlags, mode_t uMode,
                                        eFinalLinkTag eFinalLink) {
    sWalkTag sWalk;
    const bool bAbsolute = strPath.starts_with('/');
    sWalk.oFolder.Reset(open(bAbsolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    sWalk.strShown.assign(1, bAbsolute ? '/' : '.');
    PushNamesFront(strPath, &sWalk.astrNames);
    if (sWalk.astrNames.empty()) {
        errno = EISDIR;
        return {};
    }
    while (sWalk.oFolder.Get() >= 0) {
        const std::string strName = sWalk.astrNames.front();
        sWalk.astrNames.pop_front();
        const bool bLast = sWalk.astrNames.empty();
        const int iFlagsHere = bLast ? iFlags : O_PATH | O_DIRECTORY;
        TFdGuard oNext(openat(sWalk.oFolder.Get(), strName.c_str(),
                              iFlagsHere | O_NOFOLLOW | O_CLOEXEC, uMode));
        if (oNext.Get() >= 0 && bLast) {
            sTrustedFileTag sOpened;
            sOpened.eResult = TRUSTED_OPEN_OK;
            sOpened.iFd = oNext.Release();
            return sOpened;
        }
        if (oNext.Get() >= 0) {
            sWalk.oFolder.Reset(oNext.Release());
            sWalk.strShown = Below(sWalk.strShown, strName);
            continue;
        }
        // A link at the name: ELOOP from the last open, ENOTDIR from a folder's open.
        if (errno != ELOOP && errno != ENOTDIR) {
            return {};
        }
        if (bLast && eFinalLink == FINAL_LINK_REFUSED) {
            return Refusal(Below(sWalk.strShown, strName), "is a symbolic link");
        }
        sTrustedFileTag sFollowed = FollowLink(&sWalk, strName);
        if (sFollowed.eResult != TRUSTED_OPEN_OK) {
            return sFollowed;
        }
    }
    return {};
}
