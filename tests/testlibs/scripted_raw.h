#pragma once

#include <cstdint>

/// File the ZV_MARK_LOADING variant creates in the working directory when it is loaded.
constexpr const char* SCRIPTED_LOADED_MARKER = "zv-library-code-ran";

/// Most answers a test can script; the last one repeats.
constexpr int SCRIPTED_MAX_ANSWERS = 8;
/// Most calls recorded: the longest retry loop makes 256 attempts.
constexpr int SCRIPTED_MAX_CALLS = 300;
/// Room for any request or response the one-byte and 16-bit lengths can describe here.
constexpr int SCRIPTED_MAX_DATA = 256;

/// One scripted answer of RawRequest / RawIPMBRequest.
struct sScriptedAnswerTag {
    int iStatus;               ///< returned by the entry point
    uint8_t u8CompletionCode;  ///< written when iStatus is 0
    uint16_t u16RespLen;       ///< bytes offered; cut to the caller's capacity
    uint8_t au8Resp[SCRIPTED_MAX_DATA];
};

/// Which entry point a recorded call went to.
enum eScriptedEntryTag : int {
    SCRIPTED_ENTRY_REQUEST = 0,
    SCRIPTED_ENTRY_IPMB_REQUEST = 1,
};

/// One recorded request as the library received it.
struct sScriptedCallTag {
    int iEntry;  ///< eScriptedEntryTag
    void* pHandle;
    uint8_t u8SlaveAddress;  ///< RawIPMBRequest only
    uint8_t u8NetFnLun;
    uint8_t u8Command;
    uint8_t u8ReqLen;
    uint16_t u16Capacity;  ///< *pu16RespLen on entry
    uint8_t au8Req[SCRIPTED_MAX_DATA];
};

/// Lives in the test, so that it outlasts the library being unloaded.
struct sScriptedRawStateTag {
    int iOpenCalls;
    int iCloseCalls;
    void* pClosedHandle;
    int iAnswerCount;  ///< 0: every request answers status 0, completion code 0, no data
    sScriptedAnswerTag asAnswers[SCRIPTED_MAX_ANSWERS];
    int iCallCount;
    sScriptedCallTag asCalls[SCRIPTED_MAX_CALLS];
};

/// Exported by the scripted library: from now on, answer from and record into *psState.
typedef void (*PfnScriptedRawAttach)(sScriptedRawStateTag* psState);
/// The name to look the attach function up by.
constexpr const char* SCRIPTED_RAW_ATTACH_SYMBOL = "ScriptedRawAttach";
