#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/host_paths.h"

/// The host a stick is looked for on, in a temporary tree: its sysfs, its mount table and the
/// mount-point parents (ROOT/media, ROOT/mnt, ROOT/tmp), installed as the program's host paths
/// for the lifetime of the object. The root's name is short, so that ROOT/media/scrtch still fits
/// the mount-point field.
class TFakeHost {
  public:
    TFakeHost() {
        char achTemplate[] = "/tmp/zvXXXXXX";
        if (!mkdtemp(achTemplate)) {
            ADD_FAILURE() << "cannot make a temporary directory";
            return;
        }
        m_strRoot = achTemplate;
        std::filesystem::create_directories(m_strRoot + "/sys/dev/block");
        WriteMountTable();
        const sHostPathsTag sPaths = {m_strRoot + "/sys", m_strRoot + "/mountinfo", m_strRoot};
        SetHostPaths(&sPaths);
    }
    ~TFakeHost() {
        SetHostPaths(nullptr);
        std::error_code ec;
        // Nothing is mounted in the tree (the mount table is text), so this stays inside it.
        std::filesystem::remove_all(m_strRoot, ec);
    }
    TFakeHost(const TFakeHost&) = delete;
    TFakeHost& operator=(const TFakeHost&) = delete;

    const std::string& Root() const { return m_strRoot; }
    /// A path below the root ("media/scrtch" gives ROOT/media/scrtch).
    std::string operator/(const std::string& strName) const { return m_strRoot + "/" + strName; }

    /// A whole disk in sysfs: its directory below sys/devices (say "virtual/block/loop0") with
    /// its dev file and the entries its driver adds (say "loop"), linked from dev/block/MAJ:MIN
    /// as the kernel links it.
    void AddDisk(const std::string& strDevicePath, unsigned int uMajor, unsigned int uMinor,
                 const std::vector<std::string>& astrEntries = {}) {
        AddBlockDirectory(strDevicePath, uMajor, uMinor);
        for (const std::string& strEntry : astrEntries) {
            std::filesystem::create_directories(Sys("devices/" + strDevicePath + "/" + strEntry));
        }
    }
    /// A partition of a disk added before, judged by sysfs as part of that disk.
    void AddPartition(const std::string& strDiskPath, const std::string& strName,
                      unsigned int uMajor, unsigned int uMinor) {
        AddBlockDirectory(strDiskPath + "/" + strName, uMajor, uMinor);
        std::ofstream(Sys("devices/" + strDiskPath + "/" + strName + "/partition")) << "1\n";
    }

    /// A line of the mount table: the file system of the device, of that type, from that source,
    /// mounted on the path (stacked on whatever is mounted there already); all of it, or only
    /// the directory strRoot of it, as a bind mount.
    void Mount(const std::string& strMountPoint, const std::string& strType,
               const std::string& strSource, unsigned int uMajor, unsigned int uMinor,
               const std::string& strRoot = "/") {
        int iParent = 1;
        for (const sLineTag& sLine : m_asMounts) {
            if (sLine.strMountPoint == strMountPoint) {
                iParent = sLine.iId;
            }
        }
        m_asMounts.push_back({m_iNextId++, iParent, strMountPoint,
                              std::to_string(uMajor) + ":" + std::to_string(uMinor) + " " +
                                  Escape(strRoot) + " " + Escape(strMountPoint) +
                                  " rw,relatime - " + strType + " " + Escape(strSource) + " rw"});
        WriteMountTable();
    }
    /// Takes the uppermost mount off the path, as umount does.
    void Unmount(const std::string& strMountPoint) {
        for (auto it = m_asMounts.rbegin(); it != m_asMounts.rend(); ++it) {
            if (it->strMountPoint == strMountPoint) {
                m_asMounts.erase(std::next(it).base());
                break;
            }
        }
        WriteMountTable();
    }

  private:
    struct sLineTag {
        int iId;
        int iParentId;
        std::string strMountPoint;
        std::string strRest;
    };

    std::string Sys(const std::string& strPath) const { return m_strRoot + "/sys/" + strPath; }

    void AddBlockDirectory(const std::string& strDevicePath, unsigned int uMajor,
                           unsigned int uMinor) {
        const std::string strNumber = std::to_string(uMajor) + ":" + std::to_string(uMinor);
        std::filesystem::create_directories(Sys("devices/" + strDevicePath));
        std::ofstream(Sys("devices/" + strDevicePath + "/dev")) << strNumber << "\n";
        std::filesystem::create_directory_symlink("../../devices/" + strDevicePath,
                                                  Sys("dev/block/" + strNumber));
    }

    /// The kernel's escapes of blanks, tabs, newlines and backslashes in the table's fields.
    static std::string Escape(const std::string& strField) {
        std::string strEscaped;
        for (char ch : strField) {
            if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\\') {
                char achOctal[5];
                snprintf(achOctal, sizeof achOctal, "\\%03o", static_cast<unsigned char>(ch));
                strEscaped += achOctal;
            } else {
                strEscaped += ch;
            }
        }
        return strEscaped;
    }

    void WriteMountTable() const {
        std::ofstream sTable(m_strRoot + "/mountinfo");
        sTable << "1 0 254:0 / / rw,relatime - ext4 /dev/vda rw\n";
        for (const sLineTag& sLine : m_asMounts) {
            sTable << sLine.iId << " " << sLine.iParentId << " " << sLine.strRest << "\n";
        }
    }

    std::string m_strRoot;
    std::vector<sLineTag> m_asMounts;
    int m_iNextId = 30;
};
