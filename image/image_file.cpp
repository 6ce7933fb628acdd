#include "image/image_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

namespace {

/// Bytes of each file the comparison holds at a time.
constexpr size_t COMPARE_BLOCK_LEN = 64 * 1024;

/// Reads up to uLength bytes at the offset, as many as there are; -1 on a read error.
ssize_t ReadAt(int iFd, uint8_t* pu8Buffer, size_t uLength, off_t llOffset) {
    size_t uDone = 0;
    while (uDone < uLength) {
        const ssize_t lRead =
            pread(iFd, pu8Buffer + uDone, uLength - uDone, llOffset + static_cast<off_t>(uDone));
        if (lRead < 0 && errno == EINTR) {
            continue;
        }
        if (lRead < 0) {
            return -1;
        }
        if (lRead == 0) {
            break;
        }
        uDone += static_cast<size_t>(lRead);
    }
    return static_cast<ssize_t>(uDone);
}

/// Counts the differing bytes of two blocks; a block cut short differs in every byte it lacks.
void CountDifferences(const uint8_t* pu8First, size_t uFirst, const uint8_t* pu8Second,
                      size_t uSecond, sImageCompareTag* psResult) {
    const size_t uCommon = std::min(uFirst, uSecond);
    if (memcmp(pu8First, pu8Second, uCommon) != 0) {
        for (size_t i = 0; i < uCommon; ++i) {
            psResult->ulDifferent += pu8First[i] != pu8Second[i];
        }
    }
    const size_t uLonger = std::max(uFirst, uSecond);
    psResult->ulCompared += uLonger;
    psResult->ulDifferent += uLonger - uCommon;
}

}  // namespace

TImageFile& TImageFile::operator=(TImageFile&& rOther) noexcept {
    if (this != &rOther) {
        Close();
        m_pFile = rOther.m_pFile;
        rOther.m_pFile = nullptr;
    }
    return *this;
}

void TImageFile::Close() {
    if (m_pFile) {
        fclose(m_pFile);
        m_pFile = nullptr;
    }
}

eReturnCodeTag TImageFile::CopyTo(const char* pchDestination, eCopyTargetTag eTarget) const {
    return WriteFwImageStream(m_pFile, pchDestination, eTarget);
}

sImageCompareTag TImageFile::CompareWith(const char* pchOther) const {
    sImageCompareTag sResult = {IMAGE_COMPARE_NO_IMAGE, 0, 0};
    if (!m_pFile) {
        return sResult;
    }
    const int iOther = open(pchOther, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (iOther < 0) {
        sResult.eOutcome = IMAGE_COMPARE_NO_OTHER;
        return sResult;
    }
    // Compared a block at a time: a byte at a time costs ten times what reading the device does.
    std::unique_ptr<uint8_t[]> pu8First(new (std::nothrow) uint8_t[COMPARE_BLOCK_LEN]);
    std::unique_ptr<uint8_t[]> pu8Second(new (std::nothrow) uint8_t[COMPARE_BLOCK_LEN]);
    sResult.eOutcome = pu8First && pu8Second ? IMAGE_COMPARE_SAME : IMAGE_COMPARE_NO_MEMORY;
    for (off_t llOffset = 0; sResult.eOutcome == IMAGE_COMPARE_SAME;) {
        const ssize_t lFirst = ReadAt(fileno(m_pFile), pu8First.get(), COMPARE_BLOCK_LEN, llOffset);
        const ssize_t lSecond = ReadAt(iOther, pu8Second.get(), COMPARE_BLOCK_LEN, llOffset);
        if (lFirst < 0 || lSecond < 0) {
            // What cannot be read back is not known to be the image.
            sResult.eOutcome = IMAGE_COMPARE_DIFFERENT;
            break;
        }
        if (lFirst == 0 && lSecond == 0) {
            break;
        }
        CountDifferences(pu8First.get(), static_cast<size_t>(lFirst), pu8Second.get(),
                         static_cast<size_t>(lSecond), &sResult);
        llOffset += static_cast<off_t>(std::max(lFirst, lSecond));
    }
    close(iOther);
    if (sResult.eOutcome == IMAGE_COMPARE_SAME && sResult.ulDifferent != 0) {
        sResult.eOutcome = IMAGE_COMPARE_DIFFERENT;
    }
    return sResult;
}
