#pragma once

#include <cstdint>

#include "image/image_file.h"

/// The parsed header of one image file.
struct sImageHeaderTag {
    uint8_t u8MajorVersion;
    uint8_t u8MinorVersion;
    uint8_t u8RevisionHigh;
    uint8_t u8RevisionLow;
    uint8_t au8BootloaderVersion[4];
    uint32_t u32BootloaderPresent;
    uint32_t u32FileSize;
    char achFileName[256];
    char achFwVersionStr[16];
    /// The image, held open from its validation on, so that the copy and the comparison read the
    /// very file that was checked; none when not open.
    TImageFile hFile;
};
