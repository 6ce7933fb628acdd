#pragma once

#include <unistd.h>

/// Ends the test program (SIGALRM) when the guarded code blocks past the limit, so that a test
/// of something that must not wait, such as opening a FIFO nobody writes to, fails instead of
/// hanging the suite.
class THangGuard {
  public:
    explicit THangGuard(unsigned int uSeconds) { alarm(uSeconds); }
    ~THangGuard() { alarm(0); }
    THangGuard(const THangGuard&) = delete;
    THangGuard& operator=(const THangGuard&) = delete;
};
