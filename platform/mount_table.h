#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

/// One line of /proc/self/mountinfo, its text fields unescaped.
struct sMountEntryTag {
    int iId;
    int iParentId;
    dev_t uDevice;        ///< major:minor of the mounted file system's device
    std::string strRoot;  ///< the directory of that file system mounted here ("/": all of it)
    std::string strMountPoint;
    std::string strFsType;
    std::string strSource;
};

/// Undoes the kernel's escapes in a mountinfo field: a backslash and three octal digits stand
/// for one byte (blanks, tabs, newlines and backslashes are written that way).
std::string UnescapeMountField(const std::string& strField);

/// Splits one mountinfo line; false when the line does not have the kernel's shape.
bool ParseMountInfoLine(const std::string& strLine, sMountEntryTag* psEntry);

/// Every well-formed line of a mountinfo text, in the kernel's order.
std::vector<sMountEntryTag> ParseMountInfo(const std::string& strText);

/// Reads the mount table of this process (GetHostPaths().strMountInfo); false when it cannot be
/// read.
bool ReadMountTable(std::vector<sMountEntryTag>* pasEntries);

/// The mount that is uppermost at the path (nothing is stacked on it there), or null when nothing
/// is mounted there.
const sMountEntryTag* TopMountAt(const std::vector<sMountEntryTag>& asEntries,
                                 const std::string& strPath);
