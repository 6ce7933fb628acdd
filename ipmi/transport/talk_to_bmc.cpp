#include "ipmi/transport/talk_to_bmc.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

#include "output/message_output.h"
#include "platform/trusted_file.h"

namespace {

/// Tried in this order, relative to the working directory.
const char* const kapchLibSearchPath[] = {"../../../UtilLib/",
                                          "../../../../../UtilLib/all/UtilLib/"};

struct sLibraryFileTag {
    uint8_t u8InterfaceId;
    const char* pchSubdirectory;
    const char* pchFileName;  ///< empty: no library to load
};

/// The generic library comes first: every identifier without a row of its own uses it.
const sLibraryFileTag kasLibraryFiles[] = {
    {INTERFACE_GENERIC_RAW, "GenRaw/", "libgenraw-linux32.so"},
    {INTERFACE_SECOND_RAW, "QtorRaw/", "libqtorraw-linux32.so"},
    {INTERFACE_SYSTEM_RAW, "SysRaw/", ""},
};

const sLibraryFileTag& LibraryFileFor(uint8_t u8InterfaceId) {
    for (const sLibraryFileTag& sFile : kasLibraryFiles) {
        if (sFile.u8InterfaceId == u8InterfaceId) {
            return sFile;
        }
    }
    return kasLibraryFiles[0];
}

/// Loads the library at the path through the descriptor that was checked, so that nothing can
/// take its place between the check and the load. As root, a library that anyone else could
/// have written or swapped is refused: loading it would run their code as root. Null when the
/// library is missing, refused or does not load; *pbRefused is set for a refused one, and
/// *pstrLoaderError to the loader's words for one that is there but does not load.
void* LoadCheckedLibrary(const char* pchPath, bool* pbRefused, std::string* pstrLoaderError) {
    const sTrustedFileTag sFile = OpenTrustedFile(pchPath, geteuid() == 0);
    if (sFile.eResult == TRUSTED_OPEN_REFUSED) {
        Print(REDIRECT_ERROR, "   Driver library %s refused: %s %s\n", pchPath,
              sFile.strOffender.c_str(), sFile.strReason.c_str());
        *pbRefused = true;
        return nullptr;
    }
    if (sFile.eResult != TRUSTED_OPEN_OK) {
        return nullptr;
    }
    const std::string strLoadPath = "/proc/self/fd/" + std::to_string(sFile.iFd);
    void* pLibrary = OpenDllFile(strLoadPath.c_str());
    if (!pLibrary) {
        // The loader names the descriptor it was given; the user knows the file by its path.
        const char* pchError = dlerror();
        *pstrLoaderError = pchError ? pchError : "the loader gave no reason";
        if (pstrLoaderError->starts_with(strLoadPath + ": ")) {
            pstrLoaderError->erase(0, strLoadPath.size() + 2);
        }
    }
    close(sFile.iFd);
    return pLibrary;
}

}  // namespace

void TBMCDebug(const char* /*pchFormat*/, ...) {}

void* OpenDllFile(const char* pchFileName) {
    return pchFileName ? dlopen(pchFileName, RTLD_NOW) : nullptr;
}

void* GetDllFunction(void* pLibrary, const char* pchSymbol) {
    return (pLibrary && pchSymbol) ? dlsym(pLibrary, pchSymbol) : nullptr;
}

bool CloseDllFile(void* pLibrary) {
    return pLibrary && dlclose(pLibrary) == 0;
}

TTalkToBMC::TTalkToBMC(uint8_t u8InterfaceId) : m_u8InterfaceId(u8InterfaceId) {}

TTalkToBMC::~TTalkToBMC() {
    if (m_pRawHandle && m_pLibrary) {
        if (m_pfnRawClose) {
            m_pfnRawClose(m_pRawHandle);
        }
        m_pRawHandle = nullptr;
        UnloadLibrary();
    }
}

void TTalkToBMC::UnloadLibrary() {
    CloseDllFile(m_pLibrary);
    m_pLibrary = nullptr;
    m_pfnRawOpen = nullptr;
    m_pfnRawClose = nullptr;
    m_pfnRawRequest = nullptr;
    m_pfnRawIPMBRequest = nullptr;
    m_pfnRawSMS_ATN = nullptr;
}

bool TTalkToBMC::IsInterfaceKCS() const {
    return m_u8InterfaceId == INTERFACE_KCS_DEFAULT || m_u8InterfaceId == INTERFACE_GENERIC_RAW ||
           m_u8InterfaceId == INTERFACE_SECOND_RAW || m_u8InterfaceId == INTERFACE_SYSTEM_RAW;
}

bool TTalkToBMC::IsConnectToBMCOK() const {
    return IsInterfaceKCS() && m_pRawHandle != nullptr;
}

bool TTalkToBMC::Fail(eInitFailureTag eKind, std::string strDetail, int iErrno) {
    m_sInitFailure.eKind = eKind;
    m_sInitFailure.strDetail = std::move(strDetail);
    m_sInitFailure.iErrno = iErrno;
    return false;
}

bool TTalkToBMC::Init(void* pArgument) {
    if (m_pRawHandle) {
        TBMCDebug("Init: already open\n");
        return false;  // the open handle stands; so does what the first Init said
    }
    m_sInitFailure = sInitFailureTag();
    if (m_u8InterfaceId == INTERFACE_WITH_ARGUMENT && pArgument == nullptr) {
        TBMCDebug("Init: interface 2 needs an argument\n");
        return Fail(INIT_FAILURE_INTERFACE);
    }
    if (!IsInterfaceKCS()) {
        TBMCDebug("Init: interface %u is not a raw-access one\n", m_u8InterfaceId);
        return Fail(INIT_FAILURE_INTERFACE);
    }
    const sLibraryFileTag& sFile = LibraryFileFor(m_u8InterfaceId);
    m_u8InterfaceId = sFile.u8InterfaceId;
    if (sFile.pchFileName[0] == '\0') {
        TBMCDebug("Init: interface %u has no library\n", m_u8InterfaceId);
        return Fail(INIT_FAILURE_INTERFACE);
    }
    if (!LoadLibrary(sFile.pchSubdirectory, sFile.pchFileName) || !ResolveEntryPoints()) {
        return false;
    }

    // The library says why it found no device through errno, as open(2) would.
    errno = 0;
    m_pRawHandle = m_pfnRawOpen();
    if (!m_pRawHandle) {
        const int iErrno = errno;
        TBMCDebug("Init: RawOpen failed\n");
        UnloadLibrary();
        return Fail(INIT_FAILURE_DEVICE, "", iErrno);
    }
    return true;
}

/// A missing library, or one that does not load, is looked for under the next prefix; a refused
/// one ends the search, so that a planted file is reported rather than passed over.
bool TTalkToBMC::LoadLibrary(const char* pchSubdirectory, const char* pchFileName) {
    bool bRefused = false;
    std::string strTried;
    sInitFailureTag sUnloadable;
    for (const char* pchPrefix : kapchLibSearchPath) {
        char achPath[256];
        const int iLength =
            snprintf(achPath, sizeof achPath, "%s%s%s", pchPrefix, pchSubdirectory, pchFileName);
        if (iLength < 0 || static_cast<size_t>(iLength) >= sizeof achPath) {
            continue;
        }
        strTried += (strTried.empty() ? "" : " or ") + std::string(achPath);
        m_sInitFailure.strLibrary = achPath;
        std::string strLoaderError;
        m_pLibrary = LoadCheckedLibrary(achPath, &bRefused, &strLoaderError);
        if (m_pLibrary) {
            return true;
        }
        if (bRefused) {
            return Fail(INIT_FAILURE_LIBRARY_REFUSED);
        }
        if (!strLoaderError.empty() && sUnloadable.strDetail.empty()) {
            sUnloadable.strLibrary = achPath;
            sUnloadable.strDetail = strLoaderError;
        }
    }
    TBMCDebug("Init: library not found\n");
    if (!sUnloadable.strDetail.empty()) {
        m_sInitFailure.strLibrary = sUnloadable.strLibrary;
        return Fail(INIT_FAILURE_LIBRARY_UNLOADABLE, sUnloadable.strDetail);
    }
    m_sInitFailure.strLibrary = strTried;
    return Fail(INIT_FAILURE_LIBRARY_MISSING);
}

bool TTalkToBMC::ResolveEntryPoints() {
    const char* pchMissing = nullptr;
    auto Resolve = [&](const char* pchName) {
        void* pEntry = GetDllFunction(m_pLibrary, pchName);
        pchMissing = (pEntry || pchMissing) ? pchMissing : pchName;
        return pEntry;
    };
    m_pfnRawOpen = reinterpret_cast<PfnRawOpen>(Resolve("RawOpen"));
    m_pfnRawClose = reinterpret_cast<PfnRawClose>(Resolve("RawClose"));
    m_pfnRawRequest = reinterpret_cast<PfnRawRequest>(Resolve("RawRequest"));
    m_pfnRawIPMBRequest = reinterpret_cast<PfnRawIPMBRequest>(Resolve("RawIPMBRequest"));
    m_pfnRawSMS_ATN = reinterpret_cast<PfnRawSMS_ATN>(Resolve("RawSMS_ATN"));
    if (pchMissing) {
        TBMCDebug("Init: an entry point is missing\n");
        UnloadLibrary();
        return Fail(INIT_FAILURE_ENTRY_POINT, pchMissing);
    }
    return true;
}

int TTalkToBMC::Request(uint8_t u8SlaveAddress, bool bBridged, uint8_t u8NetFn, uint8_t u8Command,
                        uint8_t u8Lun, uint8_t* pu8ReqData, uint8_t u8ReqLen, uint8_t* pu8RespData,
                        uint16_t* pu16RespLen) {
    m_u8CompletionCode = 0xFF;
    m_i32LastStatus = 0;
    if (!pu8ReqData || !pu8RespData || !pu16RespLen) {
        TBMCDebug("Request: null argument\n");
        return RAW_STATUS_NULL_ARGUMENT;
    }
    if (!IsConnectToBMCOK()) {
        TBMCDebug("Request: no raw handle\n");
        return RAW_STATUS_NOT_OPEN;
    }
    if (!IsInterfaceKCS()) {
        TBMCDebug("Request: interface %u is not a raw-access one\n", m_u8InterfaceId);
        return RAW_STATUS_NOT_RAW_INTERFACE;
    }
    if (bBridged ? !m_pfnRawIPMBRequest : !m_pfnRawRequest) {
        TBMCDebug("Request: entry point not resolved\n");
        return RAW_STATUS_NO_ENTRY_POINT;
    }
    const uint8_t u8NetFnLun = static_cast<uint8_t>((u8NetFn << 2) | u8Lun);
    if (bBridged) {
        m_i32LastStatus =
            m_pfnRawIPMBRequest(m_pRawHandle, u8SlaveAddress, u8NetFnLun, u8Command, pu8ReqData,
                                u8ReqLen, &m_u8CompletionCode, pu8RespData, pu16RespLen);
    } else {
        m_i32LastStatus = m_pfnRawRequest(m_pRawHandle, u8NetFnLun, u8Command, pu8ReqData, u8ReqLen,
                                          &m_u8CompletionCode, pu8RespData, pu16RespLen);
    }
    if (m_i32LastStatus != 0) {
        TBMCDebug("Request: library error %d\n", m_i32LastStatus);
        return RAW_STATUS_LIBRARY_ERROR;
    }
    return RAW_STATUS_OK;
}

int TTalkToBMC::RequestBMC(uint8_t u8NetFn, uint8_t u8Command, uint8_t u8Lun, uint8_t* pu8ReqData,
                           uint8_t u8ReqLen, uint8_t* pu8RespData, uint16_t* pu16RespLen) {
    return Request(0, false, u8NetFn, u8Command, u8Lun, pu8ReqData, u8ReqLen, pu8RespData,
                   pu16RespLen);
}

int TTalkToBMC::RequestIPMB(uint8_t u8SlaveAddress, uint8_t u8NetFn, uint8_t u8Command,
                            uint8_t u8Lun, uint8_t* pu8ReqData, uint8_t u8ReqLen,
                            uint8_t* pu8RespData, uint16_t* pu16RespLen) {
    return Request(u8SlaveAddress, true, u8NetFn, u8Command, u8Lun, pu8ReqData, u8ReqLen,
                   pu8RespData, pu16RespLen);
}
