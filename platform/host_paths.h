#pragma once

#include <string>

/// Where the program reads the kernel's view of block devices and mounts, and under which root
/// the mount-point parents (/media, /mnt, /tmp) lie. Tests point them into a temporary tree.
struct sHostPathsTag {
    std::string strSysfsRoot;  ///< "/sys"
    std::string strMountInfo;  ///< "/proc/self/mountinfo"
    std::string strMountRoot;  ///< "": the parents are the system's own
};

/// The paths of the running program: the real ones unless a test installed others.
const sHostPathsTag& GetHostPaths();

/// Installs other paths (tests); null restores the real ones. The record is copied.
void SetHostPaths(const sHostPathsTag* psPaths);
