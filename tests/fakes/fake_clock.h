#pragma once

#include <cstdint>
#include <vector>

#include "platform/clock.h"

/// A clock that moves only when the code under test sleeps (or the test advances it).
class TFakeClock : public TClock {
  public:
    explicit TFakeClock(time_t tStart = 1700000000)
        : m_u64NowMs(static_cast<uint64_t>(tStart) * 1000) {}

    time_t Now() override { return static_cast<time_t>(m_u64NowMs / 1000); }
    void SleepMs(unsigned int uMilliseconds) override {
        m_auSleeps.push_back(uMilliseconds);
        m_u64NowMs += uMilliseconds;
    }
    /// Time passing without a sleep, e.g. a slow command.
    void AdvanceMs(uint64_t u64Milliseconds) { m_u64NowMs += u64Milliseconds; }
    uint64_t NowMs() const { return m_u64NowMs; }
    /// Every pause requested so far, in order.
    const std::vector<unsigned int>& Sleeps() const { return m_auSleeps; }

  private:
    uint64_t m_u64NowMs;
    std::vector<unsigned int> m_auSleeps;
};

/// Installs a fake clock for the lifetime of the object.
class TScopedFakeClock : public TFakeClock {
  public:
    TScopedFakeClock() { SetClock(this); }
    ~TScopedFakeClock() override { SetClock(nullptr); }
};
