// What every fuzz target shares: the check that turns a broken property into a crash, which
// libFuzzer reports and keeps, and a reader of the input.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

/// Stops the run with the property's text when it does not hold.
inline void FuzzRequire(bool bHolds, const char* pchProperty) {
    if (!bHolds) {
        fprintf(stderr, "fuzz: property broken: %s\n", pchProperty);
        abort();
    }
}

/// Reads the input front to back; past its end every byte reads as 0.
class TFuzzInput {
  public:
    TFuzzInput(const uint8_t* pu8Data, size_t uSize) : m_pu8Data(pu8Data), m_uSize(uSize) {}

    uint8_t Byte() { return m_uAt < m_uSize ? m_pu8Data[m_uAt++] : 0; }
    /// Up to uCount bytes; fewer when the input ends first.
    std::string Bytes(size_t uCount) {
        const size_t uTaken = std::min(uCount, m_uSize - m_uAt);
        std::string strBytes(reinterpret_cast<const char*>(m_pu8Data + m_uAt), uTaken);
        m_uAt += uTaken;
        return strBytes;
    }
    /// The bytes up to the next one equal to u8End (which is skipped), or to the end.
    std::string Until(uint8_t u8End) {
        size_t uEnd = m_uAt;
        while (uEnd < m_uSize && m_pu8Data[uEnd] != u8End) {
            ++uEnd;
        }
        std::string strBytes = Bytes(uEnd - m_uAt);
        if (m_uAt < m_uSize) {
            ++m_uAt;
        }
        return strBytes;
    }
    std::string Rest() { return Bytes(m_uSize - m_uAt); }
    bool AtEnd() const { return m_uAt >= m_uSize; }

  private:
    const uint8_t* m_pu8Data;
    size_t m_uSize;
    size_t m_uAt = 0;
};
