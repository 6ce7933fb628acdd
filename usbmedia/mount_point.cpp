#include "usbmedia/mount_point.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "output/message_output.h"
#include "platform/host_paths.h"
#include "platform/mount_table.h"
#include "platform/process.h"
#include "usbmedia/block_devices.h"
#include "usbmedia/write_firmware.h"

const char* const G_chMountedOnLayer1[3] = {"/media", "/mnt", "/tmp"};
const char* const G_chMountedOnLayer2 = "scrtch";
bool G_bMkdirMountedOnLayer1[3] = {false, false, false};
bool G_bMkdirMountedOnLayer2 = false;

namespace {

/// The mount point this program created, so that clean-up removes only that one.
std::string G_strCreatedMountPoint;

/// The stick is the BMC's, but what is on it is not ours to run: no set-user-ID programs, no
/// device nodes, nothing executable; and only the file system the BMC writes is read. Its files
/// are root's and closed to everyone else whatever umask the caller had: nobody else may read
/// the image or change it between the copy and the flash.
const char* const kpchMountType = "vfat";
const char* const kpchMountOptions = "nosuid,nodev,noexec,uid=0,gid=0,umask=077";

/// Only this program may create and remove what is in a parent: its owner is the user we run as,
/// and others may write to it only where the sticky bit keeps them from each other's entries.
bool MayHoldOurDirectory(const struct stat& sStatus) {
    return S_ISDIR(sStatus.st_mode) && sStatus.st_uid == geteuid() &&
           ((sStatus.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (sStatus.st_mode & S_ISVTX) != 0);
}

bool IsMountPoint(const std::string& strPath) {
    std::vector<sMountEntryTag> asMounts;
    // A table that cannot be read cannot show the path free.
    return !ReadMountTable(&asMounts) || TopMountAt(asMounts, strPath) != nullptr;
}

/// Why an existing candidate is not used, or null when it may be the mount point. A link could
/// lead the mount anywhere, and a directory of another user's could be swapped for one.
const char* CandidateRefusal(const std::string& strCandidate, const struct stat& sStatus) {
    if (S_ISLNK(sStatus.st_mode)) {
        return "is a symbolic link";
    }
    if (!S_ISDIR(sStatus.st_mode)) {
        return "is not a directory";
    }
    if (sStatus.st_uid != geteuid()) {
        return "is not owned by root";
    }
    if (IsMountPoint(strCandidate)) {
        return "has a file system mounted on it already";
    }
    return nullptr;
}

/// Makes the directory, with the messages around it; true when it was made.
bool MakeDirectory(const std::string& strPath) {
    Print(REDIRECT_DEBUG, "\n       %s does not exist", strPath.c_str());
    Print(REDIRECT_DEBUG, "\n       Try to create %s", strPath.c_str());
    Print(REDIRECT_DEBUG, "\n         mkdir %s", strPath.c_str());
    const bool bMade = mkdir(strPath.c_str(), 0700) == 0;
    Print(REDIRECT_DEBUG, bMade ? "\n       Create %s OK" : "\n       Create %s failed",
          strPath.c_str());
    return bMade;
}

}  // namespace

void ResetMountPointFlags() {
    for (bool& bFlag : G_bMkdirMountedOnLayer1) {
        bFlag = false;
    }
    G_bMkdirMountedOnLayer2 = false;
    G_strCreatedMountPoint.clear();
}

std::string BelowMountRoot(const std::string& strMountedOn) {
    const std::string& strRoot = GetHostPaths().strMountRoot;
    if (!strRoot.empty() && strMountedOn.rfind(strRoot + "/", 0) == 0) {
        return strMountedOn.substr(strRoot.size());
    }
    return strMountedOn;
}

int CreateMountedDirectory(char* pchMountPoint, size_t uSize) {
    for (int i = 0; i < 3; ++i) {
        const std::string strParent = GetHostPaths().strMountRoot + G_chMountedOnLayer1[i];
        Print(REDIRECT_DEBUG, "\n       Check if %s exists", strParent.c_str());
        struct stat sStatus {};
        if (stat(strParent.c_str(), &sStatus) != 0) {
            G_bMkdirMountedOnLayer1[i] = true;
            if (!MakeDirectory(strParent)) {
                G_bMkdirMountedOnLayer1[i] = false;
                continue;
            }
        } else if (!MayHoldOurDirectory(sStatus)) {
            Print(REDIRECT_DEBUG, "\n       %s is open to others, not used", strParent.c_str());
            continue;
        }
        const std::string strCandidate = strParent + "/" + G_chMountedOnLayer2;
        Print(REDIRECT_DEBUG, "\n       Check if %s exists", strCandidate.c_str());
        bool bUsable = false;
        if (lstat(strCandidate.c_str(), &sStatus) != 0) {
            G_bMkdirMountedOnLayer2 = true;
            bUsable = errno == ENOENT && MakeDirectory(strCandidate);
            if (bUsable) {
                G_strCreatedMountPoint = strCandidate;
            } else {
                G_bMkdirMountedOnLayer2 = false;
            }
        } else if (const char* pchRefusal = CandidateRefusal(strCandidate, sStatus)) {
            Print(REDIRECT_DEBUG, "\n       %s %s, not used", strCandidate.c_str(), pchRefusal);
        } else {
            bUsable = true;
        }
        if (bUsable) {
            snprintf(pchMountPoint, uSize, "%s", strCandidate.c_str());
            return 0;
        }
        // A parent made only for this candidate is not left behind.
        if (G_bMkdirMountedOnLayer1[i] && DeleteMountedDirectory(strParent.c_str()) == 0) {
            G_bMkdirMountedOnLayer1[i] = false;
        }
    }
    return 1;
}

namespace {

/// Removes the mount point and then the parents that this run made; 0 when the mount point went
/// and so did the last parent tried. What went is forgotten, so it is never removed twice.
int RemoveCreatedDirectories(const char* pchMountPoint) {
    int iRemoval = 0;
    if (G_bMkdirMountedOnLayer2 && G_strCreatedMountPoint == pchMountPoint) {
        iRemoval = DeleteMountedDirectory(pchMountPoint);
        if (iRemoval == 0) {
            G_bMkdirMountedOnLayer2 = false;
            G_strCreatedMountPoint.clear();
        }
    }
    int iParentRemoval = 0;
    for (int i = 0; i < 3; ++i) {
        if (G_bMkdirMountedOnLayer1[i]) {
            iParentRemoval = DeleteMountedDirectory(
                (GetHostPaths().strMountRoot + G_chMountedOnLayer1[i]).c_str());
            G_bMkdirMountedOnLayer1[i] = iParentRemoval != 0;
        }
    }
    return iRemoval != 0 || iParentRemoval != 0 ? 1 : 0;
}

}  // namespace

int CreateAndMountUSBDevice(const char* pchDevice) {
    char achMountPoint[80] = {};
    Print(REDIRECT_DEBUG, "\n     Mount the found device");
    bool bMounted = false;
    if (CreateMountedDirectory(achMountPoint, sizeof achMountPoint) == 0) {
        Print(REDIRECT_DEBUG, "\n       mount -t %s -o %s %s %s", kpchMountType, kpchMountOptions,
              pchDevice, achMountPoint);
        bMounted = GetProcessRunner().Run({"mount", "-t", kpchMountType, "-o", kpchMountOptions,
                                           pchDevice, achMountPoint}) == 0;
    }
    if (!bMounted) {
        Print(REDIRECT_DEBUG, "\n     Mount %s %s failed\n", pchDevice, achMountPoint);
        // Nothing was mounted on what this run made for it: it goes at once.
        if (achMountPoint[0] != '\0') {
            RemoveCreatedDirectories(achMountPoint);
        }
        return 1;
    }
    Print(REDIRECT_DEBUG, "\n     Mount %s %s OK\n", pchDevice, achMountPoint);
    return 0;
}

int UnmountUSBDevice(const char* pchMountPoint) {
    if (GetProcessRunner().Run({"umount", pchMountPoint}) == 0) {
        Print(REDIRECT_DEBUG, "\n   Unmount %s OK", pchMountPoint);
        return 0;
    }
    Print(REDIRECT_DEBUG, "\n   Unmount %s Failed\n", pchMountPoint);
    return 1;
}

int DeleteMountedDirectory(const char* pchPath) {
    Print(REDIRECT_DEBUG, "\n   Delete %s : ", pchPath);
    // rmdir refuses a directory that still holds anything; nothing is removed recursively.
    if (IsMountPoint(pchPath) || rmdir(pchPath) != 0) {
        Print(REDIRECT_DEBUG, "Failed\n");
        return 1;
    }
    Print(REDIRECT_DEBUG, "OK");
    return 0;
}

eReturnCodeTag TWriteFirmware::ManuallyMountUSBDevice() {
    std::string strDevice;
    if (ChooseNewDevice(&strDevice) != 0) {
        return RC_FAILED;
    }
    return CreateAndMountUSBDevice(strDevice.c_str()) == 0 ? RC_SUCCESS : RC_FAILED;
}

eReturnCodeTag TWriteFirmware::ManuallyUnmountUSBDevice(bool bCopySucceeded) {
    Print(REDIRECT_DEBUG, bCopySucceeded ? "\n   Check if USB device was unmounted automatically"
                                         : "\n   Check if USB device does not exist");
    const auto StillMounted = [](eReturnCodeTag eSearch) {
        return eSearch == RC_SUCCESS || eSearch == RC_USB_DEVICE_UNUSABLE;
    };
    if (!StillMounted(IsMountedOnDirectoryFound())) {
        Print(REDIRECT_DEBUG, bCopySucceeded ? "\n     USB device has been unmounted"
                                             : "\n     USB device does not exist");
        return RC_SUCCESS;
    }
    Print(REDIRECT_DEBUG, bCopySucceeded ? "\n     USB device was not unmounted automatically"
                                         : "\n     USB device does exist");
    if (UnmountUSBDevice(achMountedOn) != 0) {
        return RC_FAILED;
    }

    const int iRemoval = RemoveCreatedDirectories(achMountedOn);

    Print(REDIRECT_DEBUG, "\n\n   Check if USB device has been unmounted manually");
    // 46 means still listed as mounted, as in the first search.
    const bool bUnmounted = !StillMounted(IsMountedOnDirectoryFound());
    if (bUnmounted) {
        Print(REDIRECT_DEBUG, "\n     USB device has been unmounted manually\n");
    } else {
        Print(REDIRECT_DEBUG, "\n     \"%s\" still exists, manually unmounted failed",
              achMountedOn);
    }
    return (bUnmounted && iRemoval == 0) ? RC_SUCCESS : RC_FAILED;
}
