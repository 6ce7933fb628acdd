#pragma once

#include <ctime>

/// Wall-clock time and blocking pauses. Abstract so that every bounded wait (TDeadline)
/// can run under a fake clock in tests.
class TClock {
  public:
    virtual ~TClock() = default;
    /// Seconds since the epoch, as time() gives them.
    virtual time_t Now() = 0;
    /// Blocks the calling thread for the given milliseconds.
    virtual void SleepMs(unsigned int uMilliseconds) = 0;
};

/// The clock of the running program: the real one unless a test installed another.
TClock& GetClock();

/// Installs a clock (tests); null restores the real one.
void SetClock(TClock* pClock);

/// ctime() text of a seam time; ends with a newline, like ctime().
const char* PlatformCtime(time_t tWhen);

/// Blocking pause in milliseconds; every wait and retry of the program sleeps here.
void DelayMS(unsigned int uMilliseconds);
/// The same pause on a clock the caller was handed.
void DelayMS(TClock& rClock, unsigned int uMilliseconds);
