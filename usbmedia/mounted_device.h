#pragma once

#include <string>

/// One entry of the "df -Th" table, split into its seven columns.
struct sDfEntryTag {
    std::string strFileSystem;
    std::string strType;
    std::string strSize;
    std::string strMountedOn;
};

/// Splits a df record; false when it does not yet hold all seven columns.
bool ParseDfRecord(const std::string& strRecord, sDfEntryTag* psEntry);

/// The size column of df -Th (a number with an optional decimal fraction and unit letter K, M, G,
/// T, P, E, Z or Y, powers of 1024; bytes without one) in whole megabytes, rounded down; capped at
/// UINT_MAX. 0 for anything else.
unsigned int DfSizeInMegabytes(const std::string& strSize);

/// The part of a mount point that must equal the mount-point directory name:
/// what follows the first "/" after the leading one, else what follows the first character.
std::string MountPointLeaf(const std::string& strMountedOn);
