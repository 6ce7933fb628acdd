#include "image/image_file_handle.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "image/fw_entity.h"
#include "output/message_output.h"

// Image files are sized with 64-bit positions, so a file of 2 GiB or more is measured, not
// wrapped; a 32-bit build needs _FILE_OFFSET_BITS=64.
static_assert(sizeof(off_t) >= 8, "file positions must be 64 bits wide");

namespace {

/// The start of the file that holds the version string, and where its length chain begins.
constexpr size_t HEADER_WINDOW_LEN = 156;
constexpr size_t FIRST_FIELD_LENGTH_AT = 10;
/// The longest version string the image may carry (the record keeps one more for the zero).
constexpr uint8_t FW_VERSION_MAX_LEN = 15;

/// Copies at most the field's size less one character and terminates.
void CopyName(char* pchField, size_t uFieldSize, const char* pchName) {
    memset(pchField, 0, uFieldSize);
    const size_t uLength = strnlen(pchName, uFieldSize - 1);
    memcpy(pchField, pchName, uLength);
}

/// The file's size; false when it cannot be measured or does not fit the 32-bit field.
bool MeasureFile(FILE* pFile, uint32_t* pu32Size) {
    if (fseeko(pFile, 0, SEEK_END) != 0) {
        return false;
    }
    const off_t llSize = ftello(pFile);
    if (llSize < 0 || static_cast<uint64_t>(llSize) > UINT32_MAX) {
        return false;
    }
    *pu32Size = static_cast<uint32_t>(llSize);
    return true;
}

/// File systems whose files describe the kernel: their sizes are no lengths (a /proc file reads
/// as 0 bytes or as all of memory) and their content no image.
const unsigned long kaulPseudoFileSystems[] = {
    PROC_SUPER_MAGIC,   SYSFS_MAGIC,         DEBUGFS_MAGIC, TRACEFS_MAGIC,  SECURITYFS_MAGIC,
    CGROUP_SUPER_MAGIC, CGROUP2_SUPER_MAGIC, BPF_FS_MAGIC,  EFIVARFS_MAGIC, PSTOREFS_MAGIC,
};

bool IsPseudoFile(int iFd) {
    struct statfs sFileSystem {};
    if (fstatfs(iFd, &sFileSystem) != 0) {
        return true;
    }
    for (unsigned long ulMagic : kaulPseudoFileSystems) {
        if (static_cast<unsigned long>(sFileSystem.f_type) == ulMagic) {
            return true;
        }
    }
    return false;
}

/// Opens an image file once for all its uses: 0 with the open file, 43 when it cannot be
/// opened, 4 when it is no regular file (a FIFO, a device, a file of the kernel's). The open does
/// not wait for a FIFO's writer, so such a name cannot hold the start-up.
eReturnCodeTag OpenImageFile(const char* pchName, FILE** ppFile) {
    const int iFd = open(pchName, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (iFd < 0) {
        return RC_OPEN_INPUT_FILE_FAILED;
    }
    struct stat sStatus {};
    if (fstat(iFd, &sStatus) != 0 || !S_ISREG(sStatus.st_mode) || IsPseudoFile(iFd)) {
        close(iFd);
        return RC_ERROR_IN_FILE;
    }
    *ppFile = fdopen(iFd, "rb");
    if (!*ppFile) {
        close(iFd);
        return RC_OPEN_INPUT_FILE_FAILED;
    }
    return RC_SUCCESS;
}

}  // namespace

TImageFileHandle::TImageFileHandle() = default;

TImageFileHandle::~TImageFileHandle() {
    DeleteImageHeaderList();
}

eReturnCodeTag TImageFileHandle::ReadValidateFwImageFileHeader(char** ppchFileNames, int iCount,
                                                               int iEntity) {
    // The name list always holds one entry; with none given it is empty and fails to open.
    if (iCount <= 0) {
        iCount = 1;
    }
    eReturnCodeTag eResult = CreateImageHeaderList(iCount);
    if (eResult != RC_SUCCESS) {
        return eResult;
    }
    int iSlot = 0;
    for (int i = 0; i < iCount; ++i) {
        const char* pchName = (ppchFileNames && ppchFileNames[i]) ? ppchFileNames[i] : "";
        SetCurrImageHeader(iSlot);
        CopyName(m_psCurrHeader->achFileName, sizeof m_psCurrHeader->achFileName, pchName);
        Print(REDIRECT_DEBUG, "\n   Read and validate %s ", pchName);

        FILE* pFile = nullptr;
        eReturnCodeTag eFile = OpenImageFile(pchName, &pFile);
        if (eFile == RC_OPEN_INPUT_FILE_FAILED) {
            Print(REDIRECT_DEBUG, "\n   Cannot open %s \n", pchName);
        } else if (eFile != RC_SUCCESS) {
            Print(REDIRECT_DEBUG, "\n   %s is no regular file \n", pchName);
        } else {
            // Read here before anyone else: from now on only the held image reads its file.
            m_psCurrHeader->hFile = TImageFile(pFile);
            if (!MeasureFile(pFile, &m_psCurrHeader->u32FileSize)) {
                Print(REDIRECT_DEBUG, "\n   Cannot measure %s \n", pchName);
                eFile = RC_ERROR_IN_FILE;
            } else if (iEntity == ENTITY_BMC) {
                eFile = getFwVersionStrFromImageHeader(pFile, m_psCurrHeader->achFwVersionStr);
            }
        }
        if (eFile != RC_SUCCESS) {
            ClearCurrImageHeader();
            eResult = eFile;
            continue;
        }
        // A failed file leaves its slot to the next name, so the valid records stand in front.
        ++iSlot;
    }
    m_iCount = iSlot;
    return iSlot > 0 ? RC_SUCCESS : eResult;
}

void TImageFileHandle::SetCurrImageHeader(int iIndex) {
    if (m_psHeaderList && iIndex >= 0 && iIndex < m_iAllocated) {
        m_psCurrHeader = &m_psHeaderList[iIndex];
    }
}

void TImageFileHandle::ClearCurrImageHeader() {
    if (m_psCurrHeader) {
        *m_psCurrHeader = sImageHeaderTag{};  // closes the file it held
    }
}

eReturnCodeTag TImageFileHandle::CreateImageHeaderList(int iCount) {
    DeleteImageHeaderList();
    m_psHeaderList = new (std::nothrow) sImageHeaderTag[iCount]();
    if (!m_psHeaderList) {
        return RC_OUT_OF_MEMORY;
    }
    m_iAllocated = iCount;
    return RC_SUCCESS;
}

void TImageFileHandle::ClearImageHeaderList() {
    for (int i = 0; i < m_iCount; ++i) {
        SetCurrImageHeader(i);
        ClearCurrImageHeader();
    }
}

eReturnCodeTag TImageFileHandle::DeleteImageHeaderList() {
    delete[] m_psHeaderList;  // closes the files the records held
    m_psHeaderList = nullptr;
    m_psCurrHeader = nullptr;
    m_iAllocated = 0;
    m_iCount = 0;
    return RC_SUCCESS;
}

eReturnCodeTag TImageFileHandle::getFwVersionStrFromImageHeader(FILE* pFile, char* pchOut) {
    if (!pFile || !pchOut) {
        Print(REDIRECT_DEBUG, "\r   Internal error! \n");
        return RC_INTERNAL_ERROR;
    }
    uint8_t au8Window[HEADER_WINDOW_LEN] = {};
    size_t uRead = 0;
    if (fseeko(pFile, 0, SEEK_SET) == 0) {
        uRead = fread(au8Window, 1, sizeof au8Window, pFile);
    }
    // Two length fields lead to the version string's length; a file too short for the window,
    // or a chain that leaves it, has no version string to trust.
    bool bValid = uRead == HEADER_WINDOW_LEN;
    size_t uAt = FIRST_FIELD_LENGTH_AT;
    for (int iField = 0; bValid && iField < 2; ++iField) {
        uAt += 1 + au8Window[uAt];
        bValid = uAt < HEADER_WINDOW_LEN;
    }
    const uint8_t u8Length = bValid ? au8Window[uAt] : 0;
    if (!bValid || u8Length > FW_VERSION_MAX_LEN || uAt + 1 + u8Length > HEADER_WINDOW_LEN) {
        Print(REDIRECT_DEBUG, "\r   Invalid Firmware Version String length! \n");
        return RC_ERROR_IN_FILE;
    }
    memset(pchOut, 0, FW_VERSION_MAX_LEN);
    memcpy(pchOut, &au8Window[uAt + 1], u8Length);
    return RC_SUCCESS;
}

TImageFileHandle* G_pImageFileHandle = nullptr;

int ImageHandlerConstructor() {
    G_pImageFileHandle = new (std::nothrow) TImageFileHandle();
    return G_pImageFileHandle ? 0 : 1;
}

void ImageHandlerDestructor() {
    delete G_pImageFileHandle;
    G_pImageFileHandle = nullptr;
}
