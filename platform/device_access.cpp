/*
 * Backs TDeviceAccess with plain system calls through one static instance. Every caller reaches it
 * through a pointer that GetDeviceAccess dereferences and SetDeviceAccess replaces, falling back
 * to the static one on null.
 */
#include "platform/device_access.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class TRealDeviceAccess : public TDeviceAccess {
  public:
    int Open(const char* pchPath) override { return open(pchPath, O_RDONLY | O_CLOEXEC); }

    bool GetSectorCount(int iFd, unsigned long* pulSectors) override {
        return ioctl(iFd, BLKGETSIZE, pulSectors) == 0;
    }

    void Close(int iFd) override { close(iFd); }

    bool GetDeviceNumber(const char* pchPath, dev_t* puDevice) override {
        struct stat sStatus {};
        // A failed stat and a node that is no block device both give false, and the output is left
        // untouched.
        if (stat(pchPath, &sStatus) != 0 || !S_ISBLK(sStatus.st_mode)) {
            return false;
        }
        *puDevice = sStatus.st_rdev;
        return true;
    }
};

TRealDeviceAccess G_RealDeviceAccess;
TDeviceAccess* G_pDeviceAccess = &G_RealDeviceAccess;

}  // namespace

TDeviceAccess& GetDeviceAccess() {
    return *G_pDeviceAccess;
}

void SetDeviceAccess(TDeviceAccess* pAccess) {
    G_pDeviceAccess = pAccess ? pAccess : &G_RealDeviceAccess;
}
