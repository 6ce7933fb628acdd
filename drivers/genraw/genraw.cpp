// The raw-access driver library: the five C entry points over the Linux
// kernel's IPMI device. Only these five are exported; everything else is hidden.
#include <cerrno>
#include <cstdlib>

#include "drivers/genraw/genraw_device.h"
#include "drivers/genraw/genraw_message.h"
#include "drivers/raw_access/raw_access.h"

namespace {

/// What RawOpen hands out.
struct sGenRawHandleTag {
    int iFd;
    long lNextMsgId;  ///< the kernel reports it back with the response
};

/// Get Message Flags (application netfn 0x06, LUN 0, command 0x31): the flags that
/// raise SMS_ATN on the KCS interface, whose registers the kernel driver owns.
constexpr uint8_t GET_MESSAGE_FLAGS_NETFN_LUN = 0x06 << 2;
constexpr uint8_t GET_MESSAGE_FLAGS_COMMAND = 0x31;
/// Receive message available, event buffer full, watchdog pre-timeout, OEM 0-2.
constexpr uint8_t SMS_ATN_FLAG_MASK = 0x01 | 0x02 | 0x08 | 0xE0;

int Exchange(void* pHandle, bool bBridged, uint8_t u8SlaveAddress, uint8_t u8NetFnLun,
             uint8_t u8Command, uint8_t* pu8ReqData, uint8_t u8ReqLen, uint8_t* pu8CompletionCode,
             uint8_t* pu8RespData, uint16_t* pu16RespLen) {
    sGenRawHandleTag* psHandle = static_cast<sGenRawHandleTag*>(pHandle);
    if (!psHandle || !pu8CompletionCode || !pu16RespLen || (!pu8ReqData && u8ReqLen) ||
        (!pu8RespData && *pu16RespLen)) {
        return EINVAL;
    }
    sGenRawRequestTag sRequest;
    GenRawPackRequest(&sRequest, bBridged, u8SlaveAddress, u8NetFnLun, u8Command, pu8ReqData,
                      u8ReqLen, psHandle->lNextMsgId++);
    return GenRawExchange(&G_sGenRawSystemOps, psHandle->iFd, &sRequest, GENRAW_RESPONSE_TIMEOUT_MS,
                          pu8CompletionCode, pu8RespData, pu16RespLen);
}

}  // namespace

extern "C" {

/// Opens the kernel's IPMI device; null when there is none, errno saying why: ENOENT when no
/// device node exists, else the error of the node that exists (EACCES, EBUSY, ENOTTY, ...).
void* RawOpen() {
    const int iFd =
        GenRawOpenDevice(&G_sGenRawSystemOps, G_apchGenRawDevicePaths, G_uGenRawDevicePathCount);
    if (iFd < 0) {
        return nullptr;
    }
    sGenRawHandleTag* psHandle = static_cast<sGenRawHandleTag*>(calloc(1, sizeof *psHandle));
    if (!psHandle) {
        G_sGenRawSystemOps.pfnClose(iFd);
        errno = ENOMEM;
        return nullptr;
    }
    psHandle->iFd = iFd;
    psHandle->lNextMsgId = 1;
    return psHandle;
}

/// Closes the device and frees the handle; 0, or EINVAL for a null handle.
int RawClose(void* pHandle) {
    sGenRawHandleTag* psHandle = static_cast<sGenRawHandleTag*>(pHandle);
    if (!psHandle) {
        return EINVAL;
    }
    G_sGenRawSystemOps.pfnClose(psHandle->iFd);
    free(psHandle);
    return 0;
}

/// One request to the BMC over the system interface; 0, or an errno value.
int RawRequest(void* pHandle, uint8_t u8NetFnLun, uint8_t u8Command, uint8_t* pu8ReqData,
               uint8_t u8ReqLen, uint8_t* pu8CompletionCode, uint8_t* pu8RespData,
               uint16_t* pu16RespLen) {
    return Exchange(pHandle, false, 0, u8NetFnLun, u8Command, pu8ReqData, u8ReqLen,
                    pu8CompletionCode, pu8RespData, pu16RespLen);
}

/// One request bridged to an IPMB slave on channel 0; 0, or an errno value.
int RawIPMBRequest(void* pHandle, uint8_t u8SlaveAddress, uint8_t u8NetFnLun, uint8_t u8Command,
                   uint8_t* pu8ReqData, uint8_t u8ReqLen, uint8_t* pu8CompletionCode,
                   uint8_t* pu8RespData, uint16_t* pu16RespLen) {
    return Exchange(pHandle, true, u8SlaveAddress, u8NetFnLun, u8Command, pu8ReqData, u8ReqLen,
                    pu8CompletionCode, pu8RespData, pu16RespLen);
}

/// *pu8Flag = 1 when the BMC has something for the host (SMS_ATN), else 0; 0, or an errno value.
int RawSMS_ATN(void* pHandle, uint8_t* pu8Flag) {
    if (!pu8Flag) {
        return EINVAL;
    }
    uint8_t u8CompletionCode = 0;
    uint8_t u8Flags = 0;
    uint16_t u16Length = sizeof u8Flags;
    const int iStatus =
        Exchange(pHandle, false, 0, GET_MESSAGE_FLAGS_NETFN_LUN, GET_MESSAGE_FLAGS_COMMAND, nullptr,
                 0, &u8CompletionCode, &u8Flags, &u16Length);
    if (iStatus != 0) {
        return iStatus;
    }
    if (u8CompletionCode != 0 || u16Length < 1) {
        return EIO;
    }
    *pu8Flag = (u8Flags & SMS_ATN_FLAG_MASK) ? 1 : 0;
    return 0;
}
}
