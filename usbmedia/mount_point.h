#pragma once

#include <cstddef>
#include <string>

#include "output/return_codes.h"

/// Parents of the mount point, in order of preference.
extern const char* const G_chMountedOnLayer1[3];
/// Name of the mount-point directory.
extern const char* const G_chMountedOnLayer2;
/// True for each parent that this program created.
extern bool G_bMkdirMountedOnLayer1[3];
/// True when this program created the mount-point directory in use.
extern bool G_bMkdirMountedOnLayer2;

/// Chooses and, if need be, creates the mount point; 0 with its path, or 1. An existing
/// candidate is used only when it is a directory of root's, no link and no mount point already;
/// one that is made is made with mode 0700, and *pbMade (when given) says whether it was.
int CreateMountedDirectory(char* pchMountPoint, size_t uSize, bool* pbMade = nullptr);
/// Runs umount on the mount point; 0 or 1.
int UnmountUSBDevice(const char* pchMountPoint);
/// Removes a directory this program created, as rmdir does: only when it is empty and nothing is
/// mounted on it; 0 or 1.
int DeleteMountedDirectory(const char* pchPath);
/// The mount point with the root of the mount-point parents taken off (the whole of it when the
/// parents are the system's own).
std::string BelowMountRoot(const std::string& strMountedOn);
/// Forgets which directories were created (tests; the program starts with none).
void ResetMountPointFlags();
