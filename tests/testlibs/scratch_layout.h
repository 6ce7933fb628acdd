#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

/// Working directory inside the scratch tree. From here the library search's first
/// prefix "../../../UtilLib/" is LAYOUT_FIRST_PREFIX and its second prefix
/// "../../../../../UtilLib/all/UtilLib/" is LAYOUT_SECOND_PREFIX, both below the root.
constexpr const char* LAYOUT_WORK_DIR = "a/b/c/d/e";
/// Where the first search prefix points, relative to the scratch root.
constexpr const char* LAYOUT_FIRST_PREFIX = "a/b/UtilLib/";
/// Where the second search prefix points, relative to the scratch root.
constexpr const char* LAYOUT_SECOND_PREFIX = "UtilLib/all/UtilLib/";
/// The generic library as the program's search names it from LAYOUT_WORK_DIR, under the
/// first and under the second prefix.
constexpr const char* LAYOUT_GENRAW_FIRST = "../../../UtilLib/GenRaw/libgenraw-linux32.so";
constexpr const char* LAYOUT_GENRAW_SECOND =
    "../../../../../UtilLib/all/UtilLib/GenRaw/libgenraw-linux32.so";

/// A built test library by target name (libNAME.so in the test-library folder).
inline std::string TestLibrary(const std::string& strName) {
    return std::string(ZV_TESTLIB_DIR) + "/lib" + strName + ".so";
}

/// True while the library at this path (as named when loaded) is in the process.
inline bool IsLibraryLoaded(const std::string& strPath) {
    void* pLibrary = dlopen(strPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!pLibrary) {
        return false;
    }
    dlclose(pLibrary);
    return true;
}

/// A scratch directory tree that the test works in: libraries are copied into it
/// and the working directory is LAYOUT_WORK_DIR inside it until the object goes.
class TScratchLayout {
  public:
    TScratchLayout() {
        char achTemplate[] = "/tmp/zv-transport-XXXXXX";
        const char* pchRoot = mkdtemp(achTemplate);
        EXPECT_NE(pchRoot, nullptr);
        m_Root = pchRoot ? pchRoot : "/nonexistent";
        m_PreviousDir = std::filesystem::current_path();
        std::filesystem::create_directories(m_Root / LAYOUT_WORK_DIR);
        std::filesystem::current_path(m_Root / LAYOUT_WORK_DIR);
    }
    ~TScratchLayout() {
        std::error_code sError;
        std::filesystem::current_path(m_PreviousDir, sError);
        std::filesystem::remove_all(m_Root, sError);
    }
    TScratchLayout(const TScratchLayout&) = delete;
    TScratchLayout& operator=(const TScratchLayout&) = delete;

    /// Copies the library to the path below the root (folders made as needed). A copy, not
    /// a link: the loader tells libraries apart by file, and every test wants its own.
    void Place(const std::string& strLibrary, const std::string& strBelowRoot) {
        const std::filesystem::path Target = m_Root / strBelowRoot;
        std::filesystem::create_directories(Target.parent_path());
        std::filesystem::copy_file(strLibrary, Target);
    }
    /// The root of the tree, as the kernel names it (no symbolic link on the way).
    std::filesystem::path Root() const { return std::filesystem::canonical(m_Root); }
    /// The generic library's place under the first (true) or second search prefix.
    static std::string GenRawBelow(bool bFirstPrefix) {
        return std::string(bFirstPrefix ? LAYOUT_FIRST_PREFIX : LAYOUT_SECOND_PREFIX) +
               "GenRaw/libgenraw-linux32.so";
    }

  private:
    std::filesystem::path m_Root;
    std::filesystem::path m_PreviousDir;
};
