#pragma once

#include <string>
#include <vector>

/// What one line of "fdisk -l" names.
enum eFdiskLineTag {
    FDISK_LINE_OTHER = 0,
    FDISK_LINE_DISK = 1,
    FDISK_LINE_PARTITION = 2,
};

/// Classifies one line of "fdisk -l" output and extracts the device name.
eFdiskLineTag ParseFdiskLine(const std::string& strLine, std::string* pstrName);

/// The names of the after list that are not in the before list, in order.
std::vector<std::string> ExtractDiffDiskPartition(bool bIsDisk, std::vector<std::string> astrBefore,
                                                  std::vector<std::string> astrAfter);
