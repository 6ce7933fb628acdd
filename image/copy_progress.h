#pragma once

#include <cstdint>

/// The copy's percentage line as a copy in 1 KiB chunks draws it: after each chunk the whole
/// percentage of the bytes copied, redrawn only when it grew. A copy that moves larger blocks
/// says how far it got, and the line shows every percentage that a chunk boundary up to there
/// would have shown, so a person or a script reading it sees the same sequence whatever the
/// block size.
class TCopyProgress {
  public:
    /// For a copy of u64Size bytes (not 0).
    explicit TCopyProgress(uint64_t u64Size) : m_u64Size(u64Size) {}
    /// Clears the line and shows 0 %.
    void Start();
    /// u64Copied bytes (never fewer than before) are at the destination.
    void Reached(uint64_t u64Copied);
    /// The last percentage shown.
    int Shown() const { return m_iShown; }

  private:
    uint64_t m_u64Size;
    int m_iShown = 0;
};
