// A driver library whose answers a test scripts. Built in variants: one entry
// point left out (ZV_OMIT_<name>), RawOpen finding a busy device (ZV_NULL_OPEN), or one
// that leaves a marker file behind the moment it is loaded (ZV_MARK_LOADING).
#include "testlibs/scripted_raw.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "drivers/raw_access/raw_access.h"

namespace {

sScriptedRawStateTag* G_psState = nullptr;
#if !defined(ZV_NULL_OPEN) && !defined(ZV_OMIT_RawOpen)
/// What RawOpen hands out; only its address matters.
int G_iHandleToken = 0;
#endif

#ifdef ZV_MARK_LOADING
/// Runs as the loader maps the library, before any entry point is looked up: the marker shows
/// that a refused library's code never ran, not merely that it was not used.
__attribute__((constructor)) void MarkLoading() {
    const int iFd = open(SCRIPTED_LOADED_MARKER, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (iFd >= 0) {
        close(iFd);
    }
}
#endif

int Answer(int iEntry, void* pHandle, uint8_t u8SlaveAddress, uint8_t u8NetFnLun, uint8_t u8Command,
           const uint8_t* pu8ReqData, uint8_t u8ReqLen, uint8_t* pu8CompletionCode,
           uint8_t* pu8RespData, uint16_t* pu16RespLen) {
    if (!G_psState) {
        *pu8CompletionCode = 0;
        *pu16RespLen = 0;
        return 0;
    }
    const int iCall = G_psState->iCallCount++;
    if (iCall < SCRIPTED_MAX_CALLS) {
        sScriptedCallTag& sCall = G_psState->asCalls[iCall];
        sCall.iEntry = iEntry;
        sCall.pHandle = pHandle;
        sCall.u8SlaveAddress = u8SlaveAddress;
        sCall.u8NetFnLun = u8NetFnLun;
        sCall.u8Command = u8Command;
        sCall.u8ReqLen = u8ReqLen;
        sCall.u16Capacity = *pu16RespLen;
        memcpy(sCall.au8Req, pu8ReqData, u8ReqLen);
    }
    if (G_psState->iAnswerCount == 0) {
        *pu8CompletionCode = 0;
        *pu16RespLen = 0;
        return 0;
    }
    const int iAnswer = iCall < G_psState->iAnswerCount ? iCall : G_psState->iAnswerCount - 1;
    const sScriptedAnswerTag& sAnswer = G_psState->asAnswers[iAnswer];
    if (sAnswer.iStatus != 0) {
        // A failing library leaves a stray length behind; the caller must not trust it.
        *pu16RespLen = 3;
        return sAnswer.iStatus;
    }
    *pu8CompletionCode = sAnswer.u8CompletionCode;
    const uint16_t u16Length =
        sAnswer.u16RespLen < *pu16RespLen ? sAnswer.u16RespLen : *pu16RespLen;
    memcpy(pu8RespData, sAnswer.au8Resp, u16Length);
    *pu16RespLen = u16Length;
    return 0;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void ScriptedRawAttach(sScriptedRawStateTag* psState) {
    G_psState = psState;
}

#ifndef ZV_OMIT_RawOpen
void* RawOpen() {
    if (G_psState) {
        ++G_psState->iOpenCalls;
    }
#ifdef ZV_NULL_OPEN
    errno = EBUSY;
    return nullptr;
#else
    return &G_iHandleToken;
#endif
}
#endif

#ifndef ZV_OMIT_RawClose
int RawClose(void* pHandle) {
    if (G_psState) {
        ++G_psState->iCloseCalls;
        G_psState->pClosedHandle = pHandle;
    }
    return 0;
}
#endif

#ifndef ZV_OMIT_RawRequest
int RawRequest(void* pHandle, uint8_t u8NetFnLun, uint8_t u8Command, uint8_t* pu8ReqData,
               uint8_t u8ReqLen, uint8_t* pu8CompletionCode, uint8_t* pu8RespData,
               uint16_t* pu16RespLen) {
    return Answer(SCRIPTED_ENTRY_REQUEST, pHandle, 0, u8NetFnLun, u8Command, pu8ReqData, u8ReqLen,
                  pu8CompletionCode, pu8RespData, pu16RespLen);
}
#endif

#ifndef ZV_OMIT_RawIPMBRequest
int RawIPMBRequest(void* pHandle, uint8_t u8SlaveAddress, uint8_t u8NetFnLun, uint8_t u8Command,
                   uint8_t* pu8ReqData, uint8_t u8ReqLen, uint8_t* pu8CompletionCode,
                   uint8_t* pu8RespData, uint16_t* pu16RespLen) {
    return Answer(SCRIPTED_ENTRY_IPMB_REQUEST, pHandle, u8SlaveAddress, u8NetFnLun, u8Command,
                  pu8ReqData, u8ReqLen, pu8CompletionCode, pu8RespData, pu16RespLen);
}
#endif

#ifndef ZV_OMIT_RawSMS_ATN
int RawSMS_ATN(void*, uint8_t* pu8Flag) {
    *pu8Flag = 0;
    return 0;
}
#endif
}
