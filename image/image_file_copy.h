#pragma once

#include "output/return_codes.h"

/// Copies a file in chunks with a percentage line, flushing each chunk and synchronising the
/// destination at the end: 0, 1 on any file error, 3 when the copy buffer cannot be had.
eReturnCodeTag WriteFwImageFile(const char* pchSource, const char* pchDestination);

/// Deletes every entry of a directory (not recursively); failures are only reported. Always 0.
eReturnCodeTag ClearDisk(const char* pchDirectory);
