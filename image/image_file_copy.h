#pragma once

#include <cstddef>
#include <cstdio>

#include "output/return_codes.h"

/// Bytes the copy moves per system call. Every write only reaches the page cache and the final
/// fsync sends it all to the device, so a larger block saves calls and costs only memory; 1 MiB
/// is what dd is given as the device's reference, and larger blocks gained nothing (bench/).
constexpr size_t COPY_BLOCK_LEN = 1024 * 1024;

/// How a copy's destination comes to be.
enum eCopyTargetTag {
    COPY_TARGET_REPLACE = 0,  ///< created, or an existing file truncated; never through a link
    COPY_TARGET_NEW = 1,      ///< created by the copy; any entry of that name fails it
};

/// Copies a file in large blocks with a percentage line counted in 1 KiB chunks, synchronising
/// the destination at the end: 0, 1 on any file error, 3 when the copy buffer cannot be had.
/// What is read is what the source's device holds, not pages the kernel kept of it.
eReturnCodeTag WriteFwImageFile(const char* pchSource, const char* pchDestination,
                                eCopyTargetTag eTarget = COPY_TARGET_REPLACE);

/// The same copy from a file the caller holds open, read from its start.
eReturnCodeTag WriteFwImageStream(FILE* pSource, const char* pchDestination,
                                  eCopyTargetTag eTarget = COPY_TARGET_REPLACE);

/// Deletes every entry of a directory (not recursively); failures are only reported. Always 0.
eReturnCodeTag ClearDisk(const char* pchDirectory);
