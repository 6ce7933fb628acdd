#include "platform/block_device_kind.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/host_paths.h"

namespace {

/// Block devices that a file, memory or other block devices stand behind. A name alone proves
/// nothing (a udev rule may call a stick anything): each is told by its fixed major number, or by
/// the entry its driver adds to the disk's sysfs directory.
struct sVirtualKindTag {
    const char* pchKind;
    int iMajor;             ///< the driver's fixed major number, or -1
    const char* pchMarker;  ///< an entry only this driver's disks have, or null
};
const sVirtualKindTag kasVirtualKinds[] = {
    {"loop device", 7, "loop"},  {"device-mapper device", -1, "dm"},
    {"md device", 9, "md"},      {"zram device", -1, "comp_algorithm"},
    {"nbd device", 43, nullptr}, {"RAM disk", 1, nullptr},
};

/// Devices of drivers not in the table but with no hardware behind them either live here.
const char* const kpchVirtualDevices = "/devices/virtual/";

bool Exists(const std::string& strPath) {
    struct stat sStatus {};
    return lstat(strPath.c_str(), &sStatus) == 0;
}

std::string RealPath(const std::string& strPath) {
    char achResolved[PATH_MAX];
    return realpath(strPath.c_str(), achResolved) ? achResolved : "";
}

/// The major number in a sysfs "dev" file ("7:0"), or -1.
int MajorOf(const std::string& strDevFile) {
    FILE* pFile = fopen(strDevFile.c_str(), "re");
    if (!pFile) {
        return -1;
    }
    unsigned int uMajor = 0, uMinor = 0;
    const bool bRead = fscanf(pFile, "%u:%u", &uMajor, &uMinor) == 2;
    fclose(pFile);
    return bRead ? static_cast<int>(uMajor) : -1;
}

}  // namespace

const char* VirtualBlockDeviceKind(dev_t uDevice) {
    const std::string strRoot = GetHostPaths().strSysfsRoot;
    const std::string strLink = strRoot + "/dev/block/" + std::to_string(major(uDevice)) + ":" +
                                std::to_string(minor(uDevice));
    std::string strDisk = RealPath(strLink);
    if (strDisk.empty()) {
        return "device unknown to sysfs";
    }
    if (Exists(strDisk + "/partition")) {
        strDisk = strDisk.substr(0, strDisk.rfind('/'));
    }
    const int iMajor = MajorOf(strDisk + "/dev");
    for (const sVirtualKindTag& sKind : kasVirtualKinds) {
        if ((sKind.iMajor >= 0 && iMajor == sKind.iMajor) ||
            (sKind.pchMarker && Exists(strDisk + "/" + sKind.pchMarker))) {
            return sKind.pchKind;
        }
    }
    if (strDisk.rfind(RealPath(strRoot) + kpchVirtualDevices, 0) == 0) {
        return "virtual block device";
    }
    return nullptr;
}
