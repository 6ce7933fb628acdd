/*
 * Owns at most one descriptor and closes it when destroyed or when Reset replaces it; Release
 * hands it back unclosed and leaves -1, so nothing is closed later.
 */
#pragma once

#include <unistd.h>

/// Closes the descriptor, if open, when the scope ends.
class TFdGuard {
  public:
    explicit TFdGuard(int iFd = -1) : m_iFd(iFd) {}
    ~TFdGuard() { Reset(-1); }
    TFdGuard(const TFdGuard&) = delete;
    TFdGuard& operator=(const TFdGuard&) = delete;

    int Get() const { return m_iFd; }
    void Reset(int iFd) {
        if (m_iFd >= 0) {
            close(m_iFd);
        }
        m_iFd = iFd;
    }
    int Release() {
        const int iFd = m_iFd;
        m_iFd = -1;
        return iFd;
    }

  private:
    int m_iFd;
};
