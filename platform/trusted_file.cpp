/*
 * Decides whether an open file can be trusted. OpenTrustedFile opens the name without following a
 * final link and passes the descriptor to CheckTrustedFile, which demands a regular file and, with
 * bRootOnly, hands it to CheckRootOwnedPath. That walk reads the kernel's real path of the
 * descriptor from /proc and reopens each part below the folder before it, checking owner and write
 * bits on descriptors only. It then compares the entry reached with the open file by device and
 * inode. Every refusal carries the failing path and a reason.
 */
#include "platform/trusted_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "platform/fd_guard.h"

namespace {

/// Write bits that let someone other than the owner change a file or a folder's entries.
constexpr mode_t WRITABLE_BY_OTHERS = S_IWGRP | S_IWOTH;

sTrustedFileTag Refused(const std::string& strOffender, const std::string& strReason) {
    sTrustedFileTag sFile;
    sFile.eResult = TRUSTED_OPEN_REFUSED;
    sFile.strOffender = strOffender;
    sFile.strReason = strReason;
    return sFile;
}

/// The path the kernel holds for the open file: symbolic links and ".." resolved.
bool RealPathOf(int iFd, std::string* pstrPath) {
    const std::string strLink = "/proc/self/fd/" + std::to_string(iFd);
    // readlink writes no NUL and cuts a long target silently, so a result that fills the buffer is
    // rejected; a result not starting with '/' (a pipe or socket) has no folders to check.
    std::vector<char> achPath(PATH_MAX + 1);
    const ssize_t iLength = readlink(strLink.c_str(), achPath.data(), achPath.size());
    if (iLength <= 0 || static_cast<size_t>(iLength) >= achPath.size() || achPath[0] != '/') {
        return false;
    }
    pstrPath->assign(achPath.data(), static_cast<size_t>(iLength));
    return true;
}

// Empty parts from leading, trailing or repeated slashes are dropped: "/usr//bin/" gives usr and
// bin.
std::vector<std::string> PathComponents(const std::string& strPath) {
    std::vector<std::string> astrParts;
    size_t uStart = 0;
    while (uStart < strPath.size()) {
        size_t uEnd = strPath.find('/', uStart);
        if (uEnd == std::string::npos) {
            uEnd = strPath.size();
        }
        if (uEnd > uStart) {
            astrParts.push_back(strPath.substr(uStart, uEnd - uStart));
        }
        uStart = uEnd + 1;
    }
    return astrParts;
}

/// Walks the real path from / down to the file, one step below each checked folder, never
/// following a link, so that every check is made on the very folder the path goes through.
sTrustedFileTag CheckRootOwnedPath(int iFileFd, const struct stat& sFileInfo) {
    std::string strRealPath;
    if (!RealPathOf(iFileFd, &strRealPath)) {
        return Refused("/proc/self/fd/" + std::to_string(iFileFd), "has no path to check");
    }
    const std::vector<std::string> astrParts = PathComponents(strRealPath);
    TFdGuard oFolder(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat sFolderInfo {};
    // An empty part list leaves nothing to walk, so it is refused.
    if (oFolder.Get() < 0 || fstat(oFolder.Get(), &sFolderInfo) != 0 || astrParts.empty()) {
        return Refused(strRealPath, "cannot be checked");
    }
    std::string strFolderPath = "/";
    for (size_t i = 0; i < astrParts.size(); ++i) {
        const bool bLast = i + 1 == astrParts.size();
        // With O_PATH and O_NOFOLLOW a link is opened as itself, never followed. A link swapped in
        // since RealPathOf then fails O_DIRECTORY at an inner step, or mismatches the file after
        // the loop.
        TFdGuard oEntry(openat(oFolder.Get(), astrParts[i].c_str(),
                               O_PATH | O_NOFOLLOW | O_CLOEXEC | (bLast ? 0 : O_DIRECTORY)));
        struct stat sEntryInfo {};
        if (oEntry.Get() < 0 || fstat(oEntry.Get(), &sEntryInfo) != 0) {
            return Refused(strRealPath, "changed while it was checked");
        }
        // Each step checks the folder above entry i, starting with / itself.
        if (sFolderInfo.st_uid != 0) {
            return Refused(strFolderPath, "is not owned by root");
        }
        // In a sticky folder only an entry's owner or root can rename or remove it, so /tmp passes
        // over a root-owned entry but is refused over a user's entry.
        const bool bStickyOverRootEntry =
            (sFolderInfo.st_mode & S_ISVTX) != 0 && sEntryInfo.st_uid == 0;
        if ((sFolderInfo.st_mode & WRITABLE_BY_OTHERS) != 0 && !bStickyOverRootEntry) {
            return Refused(strFolderPath, "is writable by group or others");
        }
        // Grows the printable path "/", "/usr", "/usr/bin"; the first step adds no slash, since
        // "/" already ends in one.
        strFolderPath += (i == 0 ? "" : "/") + astrParts[i];
        // The entry becomes the folder of the next step, so no part is ever looked up by name from
        // / again.
        oFolder.Reset(oEntry.Release());
        sFolderInfo = sEntryInfo;
    }
    // The last entry reached must be the very file behind iFileFd; a rename or swap during the
    // walk makes device or inode differ.
    if (sFolderInfo.st_dev != sFileInfo.st_dev || sFolderInfo.st_ino != sFileInfo.st_ino) {
        return Refused(strRealPath, "changed while it was checked");
    }
    if (sFileInfo.st_uid != 0) {
        return Refused(strRealPath, "is not owned by root");
    }
    if ((sFileInfo.st_mode & WRITABLE_BY_OTHERS) != 0) {
        return Refused(strRealPath, "is writable by group or others");
    }
    sTrustedFileTag sFile;
    sFile.eResult = TRUSTED_OPEN_OK;
    return sFile;
}

}  // namespace

sTrustedFileTag CheckTrustedFile(int iFd, const std::string& strPath, bool bRootOnly) {
    struct stat sInfo {};
    if (fstat(iFd, &sInfo) != 0) {
        return Refused(strPath, std::string("cannot be examined: ") + strerror(errno));
    }
    // Folders, FIFOs and devices are refused even when their path would pass.
    if (!S_ISREG(sInfo.st_mode)) {
        return Refused(strPath, "is not a regular file");
    }
    if (bRootOnly) {
        return CheckRootOwnedPath(iFd, sInfo);
    }
    sTrustedFileTag sFile;
    sFile.eResult = TRUSTED_OPEN_OK;
    return sFile;
}

sTrustedFileTag OpenTrustedFile(const std::string& strPath, bool bRootOnly) {
    // O_NONBLOCK: a FIFO planted at the name must not hold the open; it is refused below.
    TFdGuard oFile(
        open(strPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (oFile.Get() < 0) {
        if (errno == ELOOP) {
            return Refused(strPath, "is a symbolic link");
        }
        // Any other open failure is reported as missing, with iFd -1.
        return {};
    }
    sTrustedFileTag sFile = CheckTrustedFile(oFile.Get(), strPath, bRootOnly);
    if (sFile.eResult == TRUSTED_OPEN_OK) {
        // The descriptor is handed back blocking, so the caller's reads wait for data as usual.
        fcntl(oFile.Get(), F_SETFL, fcntl(oFile.Get(), F_GETFL) & ~O_NONBLOCK);
        sFile.iFd = oFile.Release();
    }
    return sFile;
}
