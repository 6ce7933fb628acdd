#pragma once

#include <cstdint>
#include <string>

#include "drivers/raw_access/raw_access.h"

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

/// Interface identifiers of the raw-access libraries. 1 to 3 name interfaces that
/// are not raw access; of these only 2 is told apart (it would need an argument).
enum eInterfaceIdTag : uint8_t {
    INTERFACE_KCS_DEFAULT = 0,
    INTERFACE_WITH_ARGUMENT = 2,
    INTERFACE_GENERIC_RAW = 4,
    INTERFACE_SECOND_RAW = 5,
    INTERFACE_SYSTEM_RAW = 6,
};

/// Why the last Init failed, so that the user learns what to mend.
enum eInitFailureTag : int {
    INIT_FAILURE_NONE = 0,
    INIT_FAILURE_INTERFACE,           ///< not a raw-access interface, or one without a library
    INIT_FAILURE_LIBRARY_MISSING,     ///< nothing under either prefix; strLibrary: every path
    INIT_FAILURE_LIBRARY_REFUSED,     ///< there but not trusted; reported when it was refused
    INIT_FAILURE_LIBRARY_UNLOADABLE,  ///< the loader would not take it; strDetail: its words
    INIT_FAILURE_ENTRY_POINT,         ///< strDetail: the first entry point missing
    INIT_FAILURE_DEVICE,              ///< RawOpen gave no handle; iErrno: its reason (0: none)
};

/// The last Init's failure; eKind INIT_FAILURE_NONE after a successful one.
struct sInitFailureTag {
    eInitFailureTag eKind = INIT_FAILURE_NONE;
    std::string strLibrary;  ///< the library concerned, or for a missing one the paths tried
    std::string strDetail;
    int iErrno = 0;
};

/// Wraps the raw-access driver library: finds and loads it by interface
/// identifier, opens a raw handle and forwards requests through it.
class TTalkToBMC {
  public:
    /// Nothing loaded yet; the identifier chooses the library at Init.
    explicit TTalkToBMC(uint8_t u8InterfaceId);
    /// Closes the raw handle and unloads the library, if Init had succeeded.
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
    /// Why the last Init failed.
    const sInitFailureTag& InitFailure() const { return m_sInitFailure; }
    /// Completion code of the last request; 0xFF when it was not answered.
    uint8_t CompletionCode() const { return m_u8CompletionCode; }
    /// What the library returned for the last request (an errno value when not 0).
    int LastStatus() const { return m_i32LastStatus; }
    /// The interface identifier as Init left it.
    uint8_t InterfaceId() const { return m_u8InterfaceId; }
    /// True for the raw-access identifiers 0, 4, 5 and 6.
    bool IsInterfaceKCS() const;
    /// A raw-access interface with an open raw handle.
    bool IsConnectToBMCOK() const;

  private:
    int Request(uint8_t u8SlaveAddress, bool bBridged, uint8_t u8NetFn, uint8_t u8Command,
                uint8_t u8Lun, uint8_t* pu8ReqData, uint8_t u8ReqLen, uint8_t* pu8RespData,
                uint16_t* pu16RespLen);
    void UnloadLibrary();
    bool LoadLibrary(const char* pchSubdirectory, const char* pchFileName);
    bool ResolveEntryPoints();
    bool Fail(eInitFailureTag eKind, std::string strDetail = "", int iErrno = 0);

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
    sInitFailureTag m_sInitFailure;
};

/// dlopen with immediate binding; null for a null name.
void* OpenDllFile(const char* pchFileName);
/// dlsym; null when either argument is null.
void* GetDllFunction(void* pLibrary, const char* pchSymbol);
/// dlclose; false for a null handle or a failed close.
bool CloseDllFile(void* pLibrary);
/// Trace sink of the library wrapper; discards what it is given.
void TBMCDebug(const char* pchFormat, ...) __attribute__((format(printf, 1, 2)));
