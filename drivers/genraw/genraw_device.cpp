#include "drivers/genraw/genraw_device.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace {

int SystemOpen(const char* pchPath, int iFlags) {
    return open(pchPath, iFlags);
}

int SystemClose(int iFd) {
    return close(iFd);
}

int SystemIoctl(int iFd, unsigned long ulRequest, void* pArgument) {
    return ioctl(iFd, ulRequest, pArgument);
}

int SystemPoll(pollfd* psFds, nfds_t uCount, int iTimeoutMs) {
    return poll(psFds, uCount, iTimeoutMs);
}

int64_t SystemNowMs() {
    timespec sNow{};
    clock_gettime(CLOCK_MONOTONIC, &sNow);
    return static_cast<int64_t>(sNow.tv_sec) * 1000 + sNow.tv_nsec / 1000000;
}

/// errno after a failed call, never 0 (a caller reads 0 as success).
int LastError() {
    return errno != 0 ? errno : EIO;
}

}  // namespace

const sGenRawOpsTag G_sGenRawSystemOps = {SystemOpen, SystemClose, SystemIoctl, SystemPoll,
                                          SystemNowMs};

// The list is the build's (ZERIVOD_IPMI_DEVICE_NODES): the program names the same nodes when
// none of them exists.
const char* const G_apchGenRawDevicePaths[] = {ZERIVOD_IPMI_DEVICE_NODES};
const size_t G_uGenRawDevicePathCount =
    sizeof G_apchGenRawDevicePaths / sizeof G_apchGenRawDevicePaths[0];

int GenRawOpenDevice(const sGenRawOpsTag* psOps, const char* const* apchPaths, size_t uCount) {
    // ENOENT only when no path exists at all; a node that exists but fails tells more (no
    // permission, busy, not an IPMI device), so the first such failure is what errno keeps.
    int iReason = ENOENT;
    for (size_t i = 0; i < uCount; ++i) {
        errno = 0;
        const int iFd = psOps->pfnOpen(apchPaths[i], O_RDWR | O_CLOEXEC);
        if (iFd < 0) {
            const int iError = LastError();
            iReason = iReason == ENOENT ? iError : iReason;
            continue;
        }
        // Any file opens; only the IPMI device answers its own ioctl.
        unsigned int uMyAddress = 0;
        errno = 0;
        if (psOps->pfnIoctl(iFd, IPMICTL_GET_MY_ADDRESS_CMD, &uMyAddress) == 0) {
            return iFd;
        }
        iReason = iReason == ENOENT ? LastError() : iReason;
        psOps->pfnClose(iFd);
    }
    errno = iReason;
    return -1;
}

int GenRawExchange(const sGenRawOpsTag* psOps, int iFd, sGenRawRequestTag* psRequest,
                   int iTimeoutMs, uint8_t* pu8CompletionCode, uint8_t* pu8RespData,
                   uint16_t* pu16RespLen) {
    errno = 0;
    if (psOps->pfnIoctl(iFd, IPMICTL_SEND_COMMAND, &psRequest->sReq) < 0) {
        return LastError();
    }
    const int64_t i64Deadline = psOps->pfnNowMs() + iTimeoutMs;
    for (;;) {
        const int64_t i64Remaining = i64Deadline - psOps->pfnNowMs();
        if (i64Remaining <= 0) {
            return ETIMEDOUT;
        }
        pollfd sPoll{iFd, POLLIN, 0};
        errno = 0;
        const int iReady = psOps->pfnPoll(&sPoll, 1, static_cast<int>(i64Remaining));
        if (iReady < 0) {
            if (errno == EINTR) {
                continue;
            }
            return LastError();
        }
        if (iReady == 0) {
            return ETIMEDOUT;
        }
        if (!(sPoll.revents & POLLIN)) {
            return EIO;  // error or hang-up on the device, nothing to read
        }

        ipmi_addr sFrom{};
        uint8_t au8Message[IPMI_MAX_MSG_LENGTH];
        ipmi_recv sReceived{};
        sReceived.addr = reinterpret_cast<unsigned char*>(&sFrom);
        sReceived.addr_len = sizeof sFrom;
        sReceived.msg.data = au8Message;
        sReceived.msg.data_len = sizeof au8Message;
        errno = 0;
        // EMSGSIZE from the truncating receive still delivers the (cut) message.
        if (psOps->pfnIoctl(iFd, IPMICTL_RECEIVE_MSG_TRUNC, &sReceived) < 0 && errno != EMSGSIZE) {
            if (errno == EAGAIN || errno == EINTR) {
                continue;
            }
            return LastError();
        }
        if (!GenRawIsResponseTo(&sReceived, psRequest->sReq.msgid)) {
            continue;
        }
        const uint16_t u16Length = sReceived.msg.data_len < sizeof au8Message
                                       ? sReceived.msg.data_len
                                       : static_cast<uint16_t>(sizeof au8Message);
        return GenRawUnpackResponse(au8Message, u16Length, pu8CompletionCode, pu8RespData,
                                    pu16RespLen);
    }
}
