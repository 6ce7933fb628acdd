#include "usbmedia/mount_point.h"

#include <dirent.h>

#include <cstdio>
#include <string>

#include "output/message_output.h"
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

bool DirectoryExists(const char* pchPath) {
    DIR* pDir = opendir(pchPath);
    if (!pDir) {
        return false;
    }
    closedir(pDir);
    return true;
}

/// Runs mkdir on the path, with the messages around it; true when it was made.
bool MakeDirectory(const std::string& strPath) {
    Print(REDIRECT_DEBUG, "\n       %s does not exist", strPath.c_str());
    Print(REDIRECT_DEBUG, "\n       Try to create %s", strPath.c_str());
    Print(REDIRECT_DEBUG, "\n         mkdir %s", strPath.c_str());
    const bool bMade = GetProcessRunner().Run({"mkdir", strPath}) == 0;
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

int CreateMountedDirectory(char* pchMountPoint, size_t uSize) {
    for (int i = 0; i < 3; ++i) {
        const std::string strParent = G_chMountedOnLayer1[i];
        Print(REDIRECT_DEBUG, "\n       Check if %s exists", strParent.c_str());
        if (!DirectoryExists(strParent.c_str())) {
            G_bMkdirMountedOnLayer1[i] = true;
            if (!MakeDirectory(strParent)) {
                G_bMkdirMountedOnLayer1[i] = false;
                continue;
            }
        }
        const std::string strCandidate = strParent + "/" + G_chMountedOnLayer2;
        Print(REDIRECT_DEBUG, "\n       Check if %s exists", strCandidate.c_str());
        bool bUsable = DirectoryExists(strCandidate.c_str());
        if (!bUsable) {
            G_bMkdirMountedOnLayer2 = true;
            bUsable = MakeDirectory(strCandidate);
            if (bUsable) {
                G_strCreatedMountPoint = strCandidate;
            } else {
                G_bMkdirMountedOnLayer2 = false;
            }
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

int CreateAndMountUSBDevice(const char* pchDevice) {
    char achMountPoint[80] = {};
    Print(REDIRECT_DEBUG, "\n     Mount the found device");
    bool bMounted = false;
    if (CreateMountedDirectory(achMountPoint, sizeof achMountPoint) == 0) {
        Print(REDIRECT_DEBUG, "\n       mount %s %s", pchDevice, achMountPoint);
        bMounted = GetProcessRunner().Run({"mount", pchDevice, achMountPoint}) == 0;
    }
    if (!bMounted) {
        Print(REDIRECT_DEBUG, "\n     Mount %s %s failed\n", pchDevice, achMountPoint);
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
    // --one-file-system: should anything still be mounted below, it is not reached.
    if (GetProcessRunner().Run({"rm", "-rf", "--one-file-system", pchPath}) != 0) {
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

    int iRemoval = 0;
    if (G_bMkdirMountedOnLayer2 && G_strCreatedMountPoint == achMountedOn) {
        iRemoval = DeleteMountedDirectory(achMountedOn);
    }
    int iParentRemoval = 0;
    for (int i = 0; i < 3; ++i) {
        if (G_bMkdirMountedOnLayer1[i]) {
            iParentRemoval = DeleteMountedDirectory(G_chMountedOnLayer1[i]);
        }
    }

    Print(REDIRECT_DEBUG, "\n\n   Check if USB device has been unmounted manually");
    // 46 means still listed as mounted, as in the first search.
    const bool bUnmounted = !StillMounted(IsMountedOnDirectoryFound());
    if (bUnmounted) {
        Print(REDIRECT_DEBUG, "\n     USB device has been unmounted manually\n");
    } else {
        Print(REDIRECT_DEBUG, "\n     \"%s\" still exists, manually unmounted failed",
              achMountedOn);
    }
    return (bUnmounted && iRemoval == 0 && iParentRemoval == 0) ? RC_SUCCESS : RC_FAILED;
}
