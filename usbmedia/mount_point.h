#pragma once

#include <cstddef>

#include "output/return_codes.h"

/// Parents of the mount point, in order of preference.
extern const char* const G_chMountedOnLayer1[3];
/// Name of the mount-point directory.
extern const char* const G_chMountedOnLayer2;
/// True for each parent that this program created.
extern bool G_bMkdirMountedOnLayer1[3];
/// True when this program created the mount-point directory in use.
extern bool G_bMkdirMountedOnLayer2;

/// Chooses and, if need be, creates the mount point; 0 with its path, or 1.
int CreateMountedDirectory(char* pchMountPoint, size_t uSize);
/// Creates or finds the mount point and mounts the device on it; 0 or 1.
int CreateAndMountUSBDevice(const char* pchDevice);
/// Runs umount on the mount point; 0 or 1.
int UnmountUSBDevice(const char* pchMountPoint);
/// Removes a directory this program created; 0 or 1.
int DeleteMountedDirectory(const char* pchPath);
/// Forgets which directories were created (tests; the program starts with none).
void ResetMountPointFlags();
