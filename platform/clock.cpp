#include "platform/clock.h"

#include <unistd.h>

#include <cerrno>

#include "platform/interrupt.h"

namespace {

class TRealClock : public TClock {
  public:
    time_t Now() override { return time(nullptr); }

    void SleepMs(unsigned int uMilliseconds) override {
        // usleep() may refuse a full second or more on some systems and may be
        // cut short by a signal; nanosleep with the remainder covers both.
        timespec sRequest{static_cast<time_t>(uMilliseconds / 1000),
                          static_cast<long>(uMilliseconds % 1000) * 1000000L};
        timespec sRemain{};
        while (nanosleep(&sRequest, &sRemain) != 0 && errno == EINTR && !InterruptSignal()) {
            sRequest = sRemain;
        }
    }
};

TRealClock G_RealClock;
TClock* G_pClock = &G_RealClock;

}  // namespace

TClock& GetClock() {
    return *G_pClock;
}

void SetClock(TClock* pClock) {
    G_pClock = pClock ? pClock : &G_RealClock;
}

const char* PlatformCtime(time_t tWhen) {
    static char achText[64];
    if (ctime_r(&tWhen, achText) == nullptr) {
        return "?\n";
    }
    return achText;
}

void DelayMS(unsigned int uMilliseconds) {
    DelayMS(*G_pClock, uMilliseconds);
}

void DelayMS(TClock& rClock, unsigned int uMilliseconds) {
    // After a stop signal nothing waits any more: the flow is on its way out.
    if (InterruptSignal()) {
        return;
    }
    rClock.SleepMs(uMilliseconds);
}
