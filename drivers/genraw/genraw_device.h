#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>

#include "drivers/genraw/genraw_message.h"

/// The system calls the library makes, gathered so that tests can stand in for the kernel.
struct sGenRawOpsTag {
    int (*pfnOpen)(const char* pchPath, int iFlags);
    int (*pfnClose)(int iFd);
    int (*pfnIoctl)(int iFd, unsigned long ulRequest, void* pArgument);
    int (*pfnPoll)(pollfd* psFds, nfds_t uCount, int iTimeoutMs);
    int64_t (*pfnNowMs)();  ///< a monotonic clock
};

/// The real system calls.
extern const sGenRawOpsTag G_sGenRawSystemOps;

/// Where the kernel's IPMI device may be, tried in this order (udev, devfs, older devfs).
extern const char* const G_apchGenRawDevicePaths[];
/// Number of entries in G_apchGenRawDevicePaths.
extern const size_t G_uGenRawDevicePathCount;

/// How long one request may wait for its response. The kernel answers every request
/// itself within a few seconds (with a timeout completion code if the BMC is silent), so
/// this only ends the wait on a driver that has stopped answering.
constexpr int GENRAW_RESPONSE_TIMEOUT_MS = 10000;

/// Opens the first path that is an IPMI device; its descriptor, or -1 when none is, with errno
/// ENOENT when no path exists, else why the first existing one could not be used.
int GenRawOpenDevice(const sGenRawOpsTag* psOps, const char* const* apchPaths, size_t uCount);

/// Sends the request and waits up to iTimeoutMs for its own response, discarding
/// anything else that arrives meanwhile. 0 with the completion code and the response
/// data stored (at most *pu16RespLen bytes, their count written back), or an errno value.
int GenRawExchange(const sGenRawOpsTag* psOps, int iFd, sGenRawRequestTag* psRequest,
                   int iTimeoutMs, uint8_t* pu8CompletionCode, uint8_t* pu8RespData,
                   uint16_t* pu16RespLen);
