#include "image/image_file_copy.h"

#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "output/message_output.h"

namespace {

/// Bytes copied per read and write; the copy holds no more than this in memory.
constexpr size_t COPY_CHUNK_LEN = 1024;

/// Closes a stream when it goes out of scope.
struct sFileCloserTag {
    void operator()(FILE* pFile) const { fclose(pFile); }
};
using TFilePtr = std::unique_ptr<FILE, sFileCloserTag>;

/// Copies the source's bytes in chunks, redrawing the percentage as it grows; false on failure.
bool CopyChunks(FILE* pSource, FILE* pDestination, uint64_t u64Size, uint8_t* pu8Buffer) {
    int iShown = 0;
    uint64_t u64Copied = 0;
    while (u64Copied < u64Size) {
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
    return true;
}

}  // namespace

eReturnCodeTag WriteFwImageFile(const char* pchSource, const char* pchDestination) {
    TFilePtr pSource(fopen(pchSource, "rb"));
    if (!pSource) {
        Print(REDIRECT_DEBUG, "\n       Cannot find %s \n", pchSource);
        return RC_FAILED;
    }
    off_t llSize = -1;
    if (fseeko(pSource.get(), 0, SEEK_END) == 0) {
        llSize = ftello(pSource.get());
    }
    if (llSize <= 0 || fseeko(pSource.get(), 0, SEEK_SET) != 0) {
        Print(REDIRECT_DEBUG, "\n       Reading file error\n");
        return RC_FAILED;
    }
    FILE* pDestination = fopen(pchDestination, "wb");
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
        CopyChunks(pSource.get(), pDestination, static_cast<uint64_t>(llSize), pu8Buffer.get());
    // A close that fails may have lost data that the flush left in the kernel.
    if (fclose(pDestination) != 0) {
        bCopied = false;
    }
    return bCopied ? RC_SUCCESS : RC_FAILED;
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
