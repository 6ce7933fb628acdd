#pragma once

#include <cstdint>

/// Raw status codes of the request operations.
enum eRawStatusTag : int {
    RAW_STATUS_OK = 0,
    RAW_STATUS_FAILED = 1,
    RAW_STATUS_NOT_RAW_INTERFACE = 2,
    RAW_STATUS_NULL_ARGUMENT = 3,
    RAW_STATUS_NOT_OPEN = 4,
    RAW_STATUS_NO_ENTRY_POINT = 6,
    RAW_STATUS_LIBRARY_ERROR = 7,
};

/// Interface identifiers of the raw-access libraries.
enum eInterfaceIdTag : uint8_t {
    INTERFACE_KCS_DEFAULT = 0,
    INTERFACE_GENERIC_RAW = 4,
    INTERFACE_SECOND_RAW = 5,
    INTERFACE_SYSTEM_RAW = 6,
};

/// Entry points of the driver library (C calling convention).
extern "C" {
typedef void* (*PfnRawOpen)();
typedef int (*PfnRawClose)(void* pHandle);
typedef int (*PfnRawRequest)(void* pHandle, uint8_t u8NetFnLun, uint8_t u8Command,
                             uint8_t* pu8ReqData, uint8_t u8ReqLen, uint8_t* pu8CompletionCode,
                             uint8_t* pu8RespData, uint16_t* pu16RespLen);
typedef int (*PfnRawIPMBRequest)(void* pHandle, uint8_t u8SlaveAddress, uint8_t u8NetFnLun,
                                 uint8_t u8Command, uint8_t* pu8ReqData, uint8_t u8ReqLen,
                                 uint8_t* pu8CompletionCode, uint8_t* pu8RespData,
                                 uint16_t* pu16RespLen);
typedef int (*PfnRawSMS_ATN)(void* pHandle, uint8_t* pu8Flag);
}

/// Wraps the raw-access driver library: finds and loads it by interface
/// identifier, opens a raw handle and forwards requests through it.
class TTalkToBMC {
  public:
    explicit TTalkToBMC(uint8_t u8InterfaceId);
    ~TTalkToBMC();
    TTalkToBMC(const TTalkToBMC&) = delete;
    TTalkToBMC& operator=(const TTalkToBMC&) = delete;

    /// Loads the library, resolves its five entry points and opens a raw handle.
    bool Init(void* pArgument);
    /// A request to the BMC itself; returns a raw status code.
    int RequestBMC(uint8_t u8NetFn, uint8_t u8Command, uint8_t u8Lun, uint8_t* pu8ReqData,
                   uint8_t u8ReqLen, uint8_t* pu8RespData, uint16_t* pu16RespLen);
    /// A request bridged to an IPMB slave; returns a raw status code.
    int RequestIPMB(uint8_t u8SlaveAddress, uint8_t u8NetFn, uint8_t u8Command, uint8_t u8Lun,
                    uint8_t* pu8ReqData, uint8_t u8ReqLen, uint8_t* pu8RespData,
                    uint16_t* pu16RespLen);
    uint8_t CompletionCode() const { return m_u8CompletionCode; }
    int LastStatus() const { return m_i32LastStatus; }
    bool IsInterfaceKCS() const;
    bool IsConnectToBMCOK() const;

  private:
    int Request(uint8_t u8SlaveAddress, bool bBridged, uint8_t u8NetFn, uint8_t u8Command,
                uint8_t u8Lun, uint8_t* pu8ReqData, uint8_t u8ReqLen, uint8_t* pu8RespData,
                uint16_t* pu16RespLen);
    void UnloadLibrary();

    void* m_pRawHandle = nullptr;
    uint8_t m_u8CompletionCode = 0xFF;
    uint8_t m_u8InterfaceId;
    int32_t m_i32LastStatus = 0;
    void* m_pLibrary = nullptr;
    PfnRawOpen m_pfnRawOpen = nullptr;
    PfnRawClose m_pfnRawClose = nullptr;
    PfnRawRequest m_pfnRawRequest = nullptr;
    PfnRawIPMBRequest m_pfnRawIPMBRequest = nullptr;
    PfnRawSMS_ATN m_pfnRawSMS_ATN = nullptr;
};

/// dlopen with immediate binding; null for a null name.
void* OpenDllFile(const char* pchFileName);
/// dlsym; null when either argument is null.
void* GetDllFunction(void* pLibrary, const char* pchSymbol);
/// dlclose; false for a null handle or a failed close.
bool CloseDllFile(void* pLibrary);
/// Trace sink of the library wrapper; discards what it is given.
void TBMCDebug(const char* pchFormat, ...) __attribute__((format(printf, 1, 2)));
