#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

/// A fresh directory for one test, removed with everything in it afterwards.
class TTempDir {
  public:
    TTempDir() {
        std::string strTemplate = (std::filesystem::temp_directory_path() / "zerivod.XXXXXX");
        if (mkdtemp(strTemplate.data())) {
            m_strPath = strTemplate;
        } else {
            ADD_FAILURE() << "cannot make a temporary directory";
        }
    }
    ~TTempDir() {
        std::error_code ec;
        if (!m_strPath.empty()) {
            std::filesystem::remove_all(m_strPath, ec);
        }
    }
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    const std::string& Path() const { return m_strPath; }
    /// The path of a name inside the directory.
    std::string operator/(const std::string& strName) const { return m_strPath + "/" + strName; }
    /// Writes a file inside the directory and returns its path.
    std::string Write(const std::string& strName, const std::vector<uint8_t>& au8Bytes) const {
        const std::string strPath = *this / strName;
        std::ofstream sFile(strPath, std::ios::binary);
        sFile.write(reinterpret_cast<const char*>(au8Bytes.data()),
                    static_cast<std::streamsize>(au8Bytes.size()));
        return strPath;
    }

  private:
    std::string m_strPath;
};

/// Makes a directory the working directory for the lifetime of the object.
class TScopedWorkingDir {
  public:
    explicit TScopedWorkingDir(const std::string& strPath)
        : m_PreviousDir(std::filesystem::current_path()) {
        std::filesystem::current_path(strPath);
    }
    ~TScopedWorkingDir() {
        std::error_code ec;
        std::filesystem::current_path(m_PreviousDir, ec);
    }
    TScopedWorkingDir(const TScopedWorkingDir&) = delete;
    TScopedWorkingDir& operator=(const TScopedWorkingDir&) = delete;

  private:
    std::filesystem::path m_PreviousDir;
};
