#pragma once

#include <cstdint>
#include <cstdio>

#include "image/image_file_copy.h"
#include "output/return_codes.h"

/// How an image compares with another file.
enum eImageCompareTag {
    IMAGE_COMPARE_SAME = 0,
    IMAGE_COMPARE_DIFFERENT = 1,
    IMAGE_COMPARE_NO_IMAGE = 2,   ///< no image held
    IMAGE_COMPARE_NO_OTHER = 3,   ///< the other file cannot be opened
    IMAGE_COMPARE_NO_MEMORY = 4,  ///< the comparison's buffers cannot be had
};

/// The outcome of a comparison, with the bytes looked at and the bytes that differ.
struct sImageCompareTag {
    eImageCompareTag eOutcome;
    unsigned long ulCompared;
    unsigned long ulDifferent;
};

/// One image file, held open from its validation on, so that its copy and its comparison read
/// the very file that was checked. Both read at explicit offsets: nobody moves a shared position,
/// and no caller reads the open file itself.
class TImageFile {
  public:
    TImageFile() = default;
    /// Takes over pFile (null for none), which it closes.
    explicit TImageFile(FILE* pFile) : m_pFile(pFile) {}
    ~TImageFile() { Close(); }
    TImageFile(TImageFile&& rOther) noexcept : m_pFile(rOther.m_pFile) { rOther.m_pFile = nullptr; }
    TImageFile& operator=(TImageFile&& rOther) noexcept;
    TImageFile(const TImageFile&) = delete;
    TImageFile& operator=(const TImageFile&) = delete;

    bool IsOpen() const { return m_pFile != nullptr; }
    void Close();
    /// Copies the image to pchDestination, as WriteFwImageStream does.
    eReturnCodeTag CopyTo(const char* pchDestination,
                          eCopyTargetTag eTarget = COPY_TARGET_REPLACE) const;
    /// Compares the image with the file at pchOther (opened without following a link), byte for
    /// byte; bytes only one of them has count as different.
    sImageCompareTag CompareWith(const char* pchOther) const;

  private:
    FILE* m_pFile = nullptr;
};
