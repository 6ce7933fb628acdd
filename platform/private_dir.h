#pragma once

#include <string>

/// A directory of this run's own: a fresh name under /tmp, mode 0700, so that nobody else can
/// plant or swap an entry in it. Removed as rmdir does (only when empty) when the object goes.
class TPrivateDir {
  public:
    /// Makes the directory; Made() tells whether that worked.
    TPrivateDir();
    ~TPrivateDir();
    TPrivateDir(const TPrivateDir&) = delete;
    TPrivateDir& operator=(const TPrivateDir&) = delete;

    bool Made() const { return !m_strPath.empty(); }
    /// The path of a name inside the directory.
    std::string PathOf(const std::string& strName) const { return m_strPath + "/" + strName; }

  private:
    std::string m_strPath;
};
