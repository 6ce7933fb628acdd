#include "image/copy_progress.h"

#include "output/message_output.h"

namespace {

/// The chunk the percentage line is counted in: what users and scripts have always seen.
constexpr uint64_t PROGRESS_CHUNK_LEN = 1024;

}  // namespace

void TCopyProgress::Start() {
    if (G_pOutputMessageHandle) {
        G_pOutputMessageHandle->ClearOneLine(REDIRECT_PERCENT);
    }
    m_iShown = 0;
    Print(REDIRECT_PERCENT, "\r   Copy file status: %d %%", m_iShown);
}

void TCopyProgress::Reached(uint64_t u64Copied) {
    // Jumps from one shown percentage to the next instead of walking every chunk: the first
    // chunk boundary at or past the bytes that make the next whole percent shows it (or more).
    while (m_iShown < 100 && m_u64Size > 0) {
        const uint64_t u64Next = static_cast<uint64_t>(m_iShown + 1);
        const uint64_t u64Needed = (u64Next * m_u64Size + 99) / 100;
        uint64_t u64Boundary =
            (u64Needed + PROGRESS_CHUNK_LEN - 1) / PROGRESS_CHUNK_LEN * PROGRESS_CHUNK_LEN;
        if (u64Boundary > m_u64Size) {
            u64Boundary = m_u64Size;
        }
        if (u64Boundary > u64Copied) {
            return;
        }
        m_iShown = static_cast<int>(u64Boundary * 100 / m_u64Size);
        Print(REDIRECT_PERCENT, "\r   Copy file status: %d %%", m_iShown);
    }
}
