/// Preloaded into the program by the USB update benchmark: adds up the time the program asked to
/// sleep (nanosleep, clock_nanosleep, usleep) and the time those calls really took, and writes
/// both sums and the number of calls to the file named by $ZV_SLEEP_TALLY after every call, so
/// the last write holds the run's totals however the program ends. The sleeps happen as asked.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static long long G_llAskedNs = 0;
static long long G_llSleptNs = 0;
static long G_lCalls = 0;

static long long Nanoseconds(const struct timespec* psTime) {
    return psTime ? (long long)psTime->tv_sec * 1000000000LL + psTime->tv_nsec : 0;
}

static long long NowNs(void) {
    struct timespec sNow;
    clock_gettime(CLOCK_MONOTONIC, &sNow);
    return Nanoseconds(&sNow);
}

/* Keeps errno as the sleep left it: the caller reads EINTR from it. */
static void Record(long long llAskedNs, long long llStartNs) {
    const int iErrno = errno;
    G_llAskedNs += llAskedNs;
    G_llSleptNs += NowNs() - llStartNs;
    ++G_lCalls;
    const char* pchPath = getenv("ZV_SLEEP_TALLY");
    if (!pchPath) {
        errno = iErrno;
        return;
    }
    char achLine[96];
    const int iLen = snprintf(achLine, sizeof achLine, "asked_ms %.3f slept_ms %.3f calls %ld\n",
                              (double)G_llAskedNs / 1e6, (double)G_llSleptNs / 1e6, G_lCalls);
    const int iFd = open(pchPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (iFd >= 0) {
        if (write(iFd, achLine, (size_t)iLen) != iLen) {
            /* the figure is then missing, which the benchmark reports */
        }
        close(iFd);
    }
    errno = iErrno;
}

int nanosleep(const struct timespec* psRequest, struct timespec* psRemain) {
    static int (*pfnReal)(const struct timespec*, struct timespec*);
    if (!pfnReal) {
        pfnReal = (int (*)(const struct timespec*, struct timespec*))dlsym(RTLD_NEXT, "nanosleep");
    }
    /* A sleep resumed after a signal asks only for what was left: counted once in all. */
    const long long llStart = NowNs();
    const int iResult = pfnReal(psRequest, psRemain);
    Record(Nanoseconds(psRequest), llStart);
    return iResult;
}

int clock_nanosleep(clockid_t iClock, int iFlags, const struct timespec* psRequest,
                    struct timespec* psRemain) {
    static int (*pfnReal)(clockid_t, int, const struct timespec*, struct timespec*);
    if (!pfnReal) {
        pfnReal = (int (*)(clockid_t, int, const struct timespec*, struct timespec*))dlsym(
            RTLD_NEXT, "clock_nanosleep");
    }
    const long long llStart = NowNs();
    const int iResult = pfnReal(iClock, iFlags, psRequest, psRemain);
    if (!(iFlags & TIMER_ABSTIME)) {
        Record(Nanoseconds(psRequest), llStart);
    }
    return iResult;
}

int usleep(useconds_t uMicroseconds) {
    static int (*pfnReal)(useconds_t);
    if (!pfnReal) {
        pfnReal = (int (*)(useconds_t))dlsym(RTLD_NEXT, "usleep");
    }
    const long long llStart = NowNs();
    const int iResult = pfnReal(uMicroseconds);
    Record((long long)uMicroseconds * 1000, llStart);
    return iResult;
}
