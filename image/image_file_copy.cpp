#include "image/image_file_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "image/copy_progress.h"
#include "output/message_output.h"
#include "platform/interrupt.h"

namespace {

/// Closes a stream when it goes out of scope.
struct sFileCloserTag {
    void operator()(FILE* pFile) const { fclose(pFile); }
};
using TFilePtr = std::unique_ptr<FILE, sFileCloserTag>;

/// Forgets the pages the kernel keeps of the file, so that the next read asks its device: a
/// stick that dropped what was written must not pass the comparison on the kernel's memory of it.
void DropCachedPages(int iFd) {
    posix_fadvise(iFd, 0, 0, POSIX_FADV_DONTNEED);
}

/// Opens the destination for writing, never through a symbolic link; -1 when it cannot be.
int OpenDestination(const char* pchDestination, eCopyTargetTag eTarget) {
    const int iFlags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY |
                       (eTarget == COPY_TARGET_NEW ? O_EXCL : O_TRUNC);
    return open(pchDestination, iFlags, 0600);
}

/// How moving one block through the buffer ended.
enum eBlockResultTag { BLOCK_MOVED, BLOCK_READ_FAILED, BLOCK_WRITE_FAILED };

/// Reads uLen bytes of the source at llOffset and appends them to the destination;
/// *puWritten counts the bytes that reached the destination, also when a write failed.
eBlockResultTag MoveBlock(int iSource, int iDestination, uint8_t* pu8Buffer, size_t uLen,
                          off_t llOffset, size_t* puWritten) {
    *puWritten = 0;
    for (size_t uRead = 0; uRead < uLen;) {
        const ssize_t iRead =
            pread(iSource, pu8Buffer + uRead, uLen - uRead, llOffset + static_cast<off_t>(uRead));
        if (iRead <= 0 && !(iRead < 0 && errno == EINTR)) {
            return BLOCK_READ_FAILED;  // an error, or a source shorter than its size
        }
        uRead += iRead > 0 ? static_cast<size_t>(iRead) : 0;
    }
    while (*puWritten < uLen) {
        const ssize_t iWritten = write(iDestination, pu8Buffer + *puWritten, uLen - *puWritten);
        if (iWritten <= 0 && !(iWritten < 0 && errno == EINTR)) {
            return BLOCK_WRITE_FAILED;
        }
        *puWritten += iWritten > 0 ? static_cast<size_t>(iWritten) : 0;
    }
    return BLOCK_MOVED;
}

/// Copies the source's bytes block by block, the progress line following; false on failure.
bool CopyBlocks(int iSource, int iDestination, uint64_t u64Size, uint8_t* pu8Buffer,
                TCopyProgress& Progress) {
    // The kernel copies without the buffer where both files allow it; once it declines (another
    // file system, a device) or fails, the rest goes through the buffer, whose read and write
    // also tell which side failed.
    bool bInKernel = true;
    uint64_t u64Copied = 0;
    while (u64Copied < u64Size) {
        // A stop signal ends the copy between two blocks; the caller removes what it made.
        if (InterruptSignal()) {
            Print(REDIRECT_DEBUG, "\n       Copy interrupted at %d %%\n", Progress.Shown());
            return false;
        }
        const size_t uLen =
            static_cast<size_t>(std::min<uint64_t>(u64Size - u64Copied, COPY_BLOCK_LEN));
        const off_t llOffset = static_cast<off_t>(u64Copied);
        if (bInKernel) {
            off_t llFrom = llOffset;
            const ssize_t iMoved =
                copy_file_range(iSource, &llFrom, iDestination, nullptr, uLen, 0);
            if (iMoved > 0) {
                u64Copied += static_cast<uint64_t>(iMoved);
                Progress.Reached(u64Copied);
                continue;
            }
            bInKernel = iMoved < 0 && errno == EINTR;
            continue;
        }
        size_t uWritten = 0;
        const eBlockResultTag eResult =
            MoveBlock(iSource, iDestination, pu8Buffer, uLen, llOffset, &uWritten);
        u64Copied += uWritten;
        Progress.Reached(u64Copied);
        if (eResult != BLOCK_MOVED) {
            Print(REDIRECT_DEBUG, eResult == BLOCK_READ_FAILED ? "\n       Reading file error\n"
                                                               : "\n       Writing file error\n");
            return false;
        }
    }
    return true;
}

/// Forces what the kernel holds of the destination to its device; false when the device did
/// not confirm it. The pages stay cached: a read-back is a copy too, and every copy forgets its
/// source's pages before reading, so it asks the device all the same.
bool Synchronise(int iDestination) {
    // Nothing stays in the program between writes: every byte is with the kernel already.
    Print(REDIRECT_DEBUG, "\n       fflush file : OK\n");
    if (fsync(iDestination) != 0) {
        return false;
    }
    Print(REDIRECT_DEBUG, "\n       fsync file : OK\n");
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
    // Read through the descriptor at explicit offsets: the stream's position is left alone.
    const int iSource = fileno(pSource);
    DropCachedPages(iSource);
    const int iDestination = OpenDestination(pchDestination, eTarget);
    if (iDestination < 0) {
        Print(REDIRECT_DEBUG, "\n       Create file error: %s \n", pchDestination);
        return RC_FAILED;
    }
    std::unique_ptr<uint8_t[]> pu8Buffer(new (std::nothrow) uint8_t[COPY_BLOCK_LEN]);
    if (!pu8Buffer) {
        Print(REDIRECT_DEBUG, "\r   Allocate memory failed");
        close(iDestination);
        return RC_OUT_OF_MEMORY;
    }
    TCopyProgress Progress(static_cast<uint64_t>(llSize));
    Progress.Start();
    bool bCopied = CopyBlocks(iSource, iDestination, static_cast<uint64_t>(llSize), pu8Buffer.get(),
                              Progress) &&
                   Synchronise(iDestination);
    // A close that fails may have lost data that the kernel still held.
    if (close(iDestination) != 0) {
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
