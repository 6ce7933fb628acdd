#include "platform/device_access.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

class TRealDeviceAccess : public TDeviceAccess {
  public:
    int Open(const char* pchPath) override { return open(pchPath, O_RDONLY | O_CLOEXEC); }

    bool GetSectorCount(int iFd, unsigned long* pulSectors) override {
        return ioctl(iFd, BLKGETSIZE, pulSectors) == 0;
    }

    void Close(int iFd) override { close(iFd); }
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
