#include "image/image_file_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "output/message_output.h"
#include "platform/interrupt.h"

namespace {

/// Bytes copied per read and write; the copy holds no more than this in memory.
constexpr size_t COPY_CHUNK_LEN = 1024;

/// Closes a stream when it goes out of scope.
struct sFileCloserTag {
    void operator()(FILE* pFile) const { fclose(pFile); }
};
using TFilePtr = std::unique_ptr<FILE, sFileCloserTag>;

/// Forgets the pages the kernel keeps of the file, so that the next read asks its device: a
/// stick that dropped what was written must not pass the comparison on the kernel's memory of it.
void DropCachedPages(FILE* pFile) {
    posix_fadvise(fileno(pFile), 0, 0, POSIX_FADV_DONTNEED);
}

/// Opens the destination for writing, never through a symbolic link; null when it cannot be.
FILE* OpenDestination(const char* pchDestination, eCopyTargetTag eTarget) {
    const int iFlags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY |
                       (eTarget == COPY_TARGET_NEW ? O_EXCL : O_TRUNC);
    const int iFd = open(pchDestination, iFlags, 0600);
    if (iFd < 0) {
        return nullptr;
    }
    FILE* pDestination = fdopen(iFd, "wb");
    if (!pDestination) {
        close(iFd);
    }
    return pDestination;
}

/// Copies the source's bytes in chunks, redrawing the percentage as it grows; false on failure.
bool CopyChunks(FILE* pSource, FILE* pDestination, uint64_t u64Size, uint8_t* pu8Buffer) {
    int iShown = 0;
    uint64_t u64Copied = 0;
    while (u64Copied < u64Size) {
        // A stop signal ends the copy between two chunks; the caller removes what it made.
        if (InterruptSignal()) {
            Print(REDIRECT_DEBUG, "\n       Copy interrupted at %d %%\n", iShown);
            return false;
        }
        const size_t uChunk =
            u64Size - u64Copied < COPY_CHUNK_LEN ? u64Size - u64Copied : COPY_CHUNK_LEN;
        if (fread(pu8Buffer, 1, uChunk, pSource) != uChunk) {
            Print(REDIRECT_DEBUG, "\n       Reading file error\n");
            return false;
        }
        if (fwrite(pu8Buffer, 1, uChunk, pDestination) != uChunk) {
            Print(REDIRECT_DEBUG, "\n       Writing file error\n");
            return false;
        }
        u64Copied += uChunk;
        const int iPercent = static_cast<int>(u64Copied * 100 / u64Size);
        if (iPercent > iShown) {
            iShown = iPercent;
            Print(REDIRECT_PERCENT, "\r   Copy file status: %d %%", iShown);
        }
        if (fflush(pDestination) != 0) {
            Print(REDIRECT_DEBUG, "\n       fflush file error at %d %%\n", iShown);
            return false;
        }
    }
    Print(REDIRECT_DEBUG, "\n       fflush file : OK\n");
    if (fsync(fileno(pDestination)) != 0) {
        return false;
    }
    Print(REDIRECT_DEBUG, "\n       fsync file : OK\n");
    DropCachedPages(pDestination);
    return true;
}

}  // namespace

eReturnCodeTag WriteFwImageStream(FILE* pSource, const char* pchDestination,
                                  eCopyTargetTag eTarget) {
    off_t llSize = -1;
    if (pSource && fseeko(pSource, 0, SEEK_END) == 0) {
        llSize = ftello(pSource);
    }
    if (llSize <= 0 || fseeko(pSource, 0, SEEK_SET) != 0) {
        Print(REDIRECT_DEBUG, "\n       Reading file error\n");
        return RC_FAILED;
    }
    DropCachedPages(pSource);
    FILE* pDestination = OpenDestination(pchDestination, eTarget);
    if (!pDestination) {
        Print(REDIRECT_DEBUG, "\n       Create file error: %s \n", pchDestination);
        return RC_FAILED;
    }
    std::unique_ptr<uint8_t[]> pu8Buffer(new (std::nothrow) uint8_t[COPY_CHUNK_LEN]);
    if (!pu8Buffer) {
        Print(REDIRECT_DEBUG, "\r   Allocate memory failed");
        fclose(pDestination);
        return RC_OUT_OF_MEMORY;
    }
    if (G_pOutputMessageHandle) {
        G_pOutputMessageHandle->ClearOneLine(REDIRECT_PERCENT);
    }
    Print(REDIRECT_PERCENT, "\r   Copy file status: %d %%", 0);
    bool bCopied =
        CopyChunks(pSource, pDestination, static_cast<uint64_t>(llSize), pu8Buffer.get());
    // A close that fails may have lost data that the flush left in the kernel.
    if (fclose(pDestination) != 0) {
        bCopied = false;
    }
    // An interrupted run leaves no half-written file behind; after any other failure the
    // caller tries again over the same file.
    if (!bCopied && InterruptSignal()) {
        unlink(pchDestination);
    }
    return bCopied ? RC_SUCCESS : RC_FAILED;
}

eReturnCodeTag WriteFwImageFile(const char* pchSource, const char* pchDestination,
                                eCopyTargetTag eTarget) {
    // Not blocking on a FIFO: it has no size, so the copy then fails as for any unreadable file.
    const int iFd = open(pchSource, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    TFilePtr pSource(iFd >= 0 ? fdopen(iFd, "rb") : nullptr);
    if (!pSource) {
        if (iFd >= 0) {
            close(iFd);
        }
        Print(REDIRECT_DEBUG, "\n       Cannot find %s \n", pchSource);
        return RC_FAILED;
    }
    return WriteFwImageStream(pSource.get(), pchDestination, eTarget);
}

eReturnCodeTag ClearDisk(const char* pchDirectory) {
    DIR* pDir = opendir(pchDirectory);
    if (!pDir) {
        Print(REDIRECT_DEBUG, "\n       Open directory error: %s", pchDirectory);
        return RC_SUCCESS;
    }
    while (const dirent* psEntry = readdir(pDir)) {
        if (strcmp(psEntry->d_name, ".") == 0 || strcmp(psEntry->d_name, "..") == 0) {
            continue;
        }
        const std::string strPath = std::string(pchDirectory) + "/" + psEntry->d_name;
        if (remove(strPath.c_str()) == 0) {
            Print(REDIRECT_DEBUG, "\n       Delete file OK: %s", strPath.c_str());
        } else {
            Print(REDIRECT_DEBUG, "\n       Delete file error: %s", strPath.c_str());
        }
    }
    closedir(pDir);
    return RC_SUCCESS;
}
