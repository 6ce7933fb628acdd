/// Preloaded into the program by the update benchmarks: where its wall time goes. It adds up the
/// time the program asked to sleep (nanosleep, clock_nanosleep, usleep) and the time those calls
/// really took, and times every program it runs (fork or clone, the child's execve or fexecve,
/// the waitpid that reaps it): the program's own part of the start (fork to execve), the run
/// itself (execve to reaped), and the program's own time between one reaped and the next forked,
/// less the sleeps there. A clone that suspends us until the child execs (CLONE_VFORK) returns
/// only once the kernel has put the new program's memory in place: its call time (fork_ms) holds
/// the child's set-up and the first part of its execve. Written at exit to the file named by
/// $ZV_TIME_TALLY, two lines:
///   asked_ms A slept_ms S calls N
///   children C startup_ms U startup_sleep_ms V spawn_ms P fork_ms K child_ms R gap_ms G
///   gap_sleep_ms Z
///   end_ms E end_sleep_ms F
///   cpu_ms T children_cpu_ms H
/// (CPU time, user and system: the program's own, and that of the programs it waited for: on a
/// busy machine the gaps' wall time holds waiting for a processor too.)
/// (start-up: up to the first fork; gaps: each reaped to the next fork; end: the last reaped to
/// the exit; each with the sleeps inside it).
/// Nothing is written while the program runs, so the tally adds no file work to what it times;
/// the file is only created, never replaced, so a measuring parent that carries the preload too
/// (bench_run_measured) leaves the figures of the program that ended first. Remove it between runs.
/// The programs run do not get it: the product gives them an environment of its own.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static long long G_llAskedNs = 0;
static long long G_llSleptNs = 0;
static long G_lCalls = 0;

static long long G_llStartNs = 0;     /* the tally's start: the program's, less the loading */
static long long G_llLastReapNs = -1; /* when the last program was reaped; -1: none yet */
static pid_t G_iRunning = 0;          /* the program running now, 0 when none */
static long long G_llForkNs = 0;
static long G_lChildren = 0;
static long long G_llStartupNs = 0;  /* start to the first fork */
static long long G_llSpawnNs = 0;    /* fork to the child's execve, summed */
static long long G_llForkCallNs = 0; /* of which the parent's fork call, summed */
static long long G_llChildNs = 0;    /* execve to reaped, summed */
static long long G_llGapNs = 0;      /* reaped to the next fork, summed */
static long long G_llGapSleepNs = 0;
static long long G_llStartupSleepNs = 0;
static long long G_llPendingSleepNs = 0; /* slept since the start or the last reaped */
/* The child's execve time, written by the child before it becomes the other program. */
static volatile long long* G_pllExecNs = NULL;

static int (*G_pfnNanosleep)(const struct timespec*, struct timespec*);
static int (*G_pfnClockNanosleep)(clockid_t, int, const struct timespec*, struct timespec*);
static int (*G_pfnUsleep)(useconds_t);
static pid_t (*G_pfnFork)(void);
static int (*G_pfnClone)(int (*)(void*), void*, int, void*, ...);
static int (*G_pfnExecve)(const char*, char* const[], char* const[]);
static int (*G_pfnFexecve)(int, char* const[], char* const[]);
static pid_t (*G_pfnWaitpid)(pid_t, int*, int);

static long long Nanoseconds(const struct timespec* psTime) {
    return psTime ? (long long)psTime->tv_sec * 1000000000LL + psTime->tv_nsec : 0;
}

static long long NowNs(void) {
    struct timespec sNow;
    clock_gettime(CLOCK_MONOTONIC, &sNow);
    return Nanoseconds(&sNow);
}

/* Also called by a wrapper that runs before the constructor did (another library's). */
static void Resolve(void) {
    if (G_pfnWaitpid) {
        return;
    }
    G_pfnNanosleep = dlsym(RTLD_NEXT, "nanosleep");
    G_pfnClockNanosleep = dlsym(RTLD_NEXT, "clock_nanosleep");
    G_pfnUsleep = dlsym(RTLD_NEXT, "usleep");
    G_pfnFork = dlsym(RTLD_NEXT, "fork");
    G_pfnClone = dlsym(RTLD_NEXT, "clone");
    G_pfnExecve = dlsym(RTLD_NEXT, "execve");
    G_pfnFexecve = dlsym(RTLD_NEXT, "fexecve");
    G_pfnWaitpid = dlsym(RTLD_NEXT, "waitpid");
}

static double CpuMs(const struct rusage* psUsage) {
    return (double)(psUsage->ru_utime.tv_sec + psUsage->ru_stime.tv_sec) * 1e3 +
           (double)(psUsage->ru_utime.tv_usec + psUsage->ru_stime.tv_usec) / 1e3;
}

__attribute__((constructor)) static void Begin(void) {
    G_llStartNs = NowNs();
    Resolve();
    void* pShared =
        mmap(NULL, sizeof(long long), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    G_pllExecNs = pShared == MAP_FAILED ? NULL : (volatile long long*)pShared;
}

__attribute__((destructor)) static void End(void) {
    const char* pchPath = getenv("ZV_TIME_TALLY");
    if (!pchPath) {
        return;
    }
    const long long llEndNs = G_llLastReapNs < 0 ? 0 : NowNs() - G_llLastReapNs;
    struct rusage sSelf, sChildren;
    getrusage(RUSAGE_SELF, &sSelf);
    getrusage(RUSAGE_CHILDREN, &sChildren);
    char achText[400];
    const int iLen =
        snprintf(achText, sizeof achText,
                 "asked_ms %.3f slept_ms %.3f calls %ld\n"
                 "children %ld startup_ms %.3f startup_sleep_ms %.3f spawn_ms %.3f fork_ms %.3f "
                 "child_ms %.3f "
                 "gap_ms %.3f gap_sleep_ms %.3f end_ms %.3f end_sleep_ms %.3f\n"
                 "cpu_ms %.3f children_cpu_ms %.3f\n",
                 (double)G_llAskedNs / 1e6, (double)G_llSleptNs / 1e6, G_lCalls, G_lChildren,
                 (double)G_llStartupNs / 1e6, (double)G_llStartupSleepNs / 1e6,
                 (double)G_llSpawnNs / 1e6, (double)G_llForkCallNs / 1e6, (double)G_llChildNs / 1e6,
                 (double)G_llGapNs / 1e6, (double)G_llGapSleepNs / 1e6, (double)llEndNs / 1e6,
                 (double)(G_llLastReapNs < 0 ? 0 : G_llPendingSleepNs) / 1e6, CpuMs(&sSelf),
                 CpuMs(&sChildren));
    const int iFd = open(pchPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (iFd >= 0) {
        if (write(iFd, achText, (size_t)iLen) != iLen) {
            /* the figures are then missing, which the benchmark reports */
        }
        close(iFd);
    }
}

/* Keeps errno as the sleep left it: the caller reads EINTR from it. */
static void RecordSleep(long long llAskedNs, long long llStartNs) {
    const long long llSleptNs = NowNs() - llStartNs;
    G_llAskedNs += llAskedNs;
    G_llSleptNs += llSleptNs;
    ++G_lCalls;
    if (G_iRunning == 0) {
        G_llPendingSleepNs += llSleptNs;
    }
}

int nanosleep(const struct timespec* psRequest, struct timespec* psRemain) {
    Resolve();
    /* A sleep resumed after a signal asks only for what was left: counted once in all. */
    const long long llStart = NowNs();
    const int iResult = G_pfnNanosleep(psRequest, psRemain);
    const int iErrno = errno;
    RecordSleep(Nanoseconds(psRequest), llStart);
    errno = iErrno;
    return iResult;
}

int clock_nanosleep(clockid_t iClock, int iFlags, const struct timespec* psRequest,
                    struct timespec* psRemain) {
    Resolve();
    const long long llStart = NowNs();
    const int iResult = G_pfnClockNanosleep(iClock, iFlags, psRequest, psRemain);
    if (!(iFlags & TIMER_ABSTIME)) {
        RecordSleep(Nanoseconds(psRequest), llStart);
    }
    return iResult; /* returns its error, errno untouched */
}

int usleep(useconds_t uMicroseconds) {
    Resolve();
    const long long llStart = NowNs();
    const int iResult = G_pfnUsleep(uMicroseconds);
    const int iErrno = errno;
    RecordSleep((long long)uMicroseconds * 1000, llStart);
    errno = iErrno;
    return iResult;
}

/* Before a child is started: its start time, and the exec time cleared. */
static long long BeginStart(void) {
    Resolve();
    if (G_pllExecNs) {
        *G_pllExecNs = 0;
    }
    return NowNs();
}

/* After fork or clone returned in the parent: the gap before it closed, the child counted. */
static void EndStart(pid_t iPid, long long llForkNs) {
    if (iPid <= 0) {
        return; /* no child */
    }
    if (G_lChildren == 0) {
        G_llStartupNs = llForkNs - G_llStartNs;
        G_llStartupSleepNs = G_llPendingSleepNs;
    } else if (G_llLastReapNs >= 0) {
        G_llGapNs += llForkNs - G_llLastReapNs;
        G_llGapSleepNs += G_llPendingSleepNs;
    }
    G_llPendingSleepNs = 0;
    ++G_lChildren;
    G_llForkCallNs += NowNs() - llForkNs;
    G_iRunning = iPid;
    G_llForkNs = llForkNs;
}

pid_t fork(void) {
    const long long llForkNs = BeginStart();
    const pid_t iPid = G_pfnFork();
    if (iPid > 0) {
        EndStart(iPid, llForkNs); /* not in the child, which returns 0 */
    }
    return iPid;
}

/* The child starts in pfnChild on its own stack, never returning here; the trailing arguments
   (parent tid, tls, child tid) are passed on as given, read only with the flags that use them. */
int clone(int (*pfnChild)(void*), void* pvStack, int iFlags, void* pvArg, ...) {
    va_list pArgs;
    va_start(pArgs, pvArg);
    pid_t* piParentTid = va_arg(pArgs, pid_t*);
    void* pvTls = va_arg(pArgs, void*);
    pid_t* piChildTid = va_arg(pArgs, pid_t*);
    va_end(pArgs);
    const long long llForkNs = BeginStart();
    const int iPid = G_pfnClone(pfnChild, pvStack, iFlags, pvArg, piParentTid, pvTls, piChildTid);
    const int iErrno = errno;
    if (!(iFlags & CLONE_THREAD)) {
        EndStart(iPid, llForkNs);
    }
    errno = iErrno;
    return iPid;
}

int execve(const char* pchPath, char* const apchArgv[], char* const apchEnv[]) {
    Resolve();
    if (G_pllExecNs) {
        *G_pllExecNs = NowNs();
    }
    return G_pfnExecve(pchPath, apchArgv, apchEnv);
}

int fexecve(int iFd, char* const apchArgv[], char* const apchEnv[]) {
    Resolve();
    if (G_pllExecNs) {
        *G_pllExecNs = NowNs();
    }
    return G_pfnFexecve(iFd, apchArgv, apchEnv);
}

pid_t waitpid(pid_t iPid, int* piStatus, int iOptions) {
    Resolve();
    const pid_t iDone = G_pfnWaitpid(iPid, piStatus, iOptions);
    if (iDone > 0 && iDone == G_iRunning) {
        const int iErrno = errno;
        const long long llReapNs = NowNs();
        const long long llExecNs = G_pllExecNs && *G_pllExecNs ? *G_pllExecNs : llReapNs;
        G_llSpawnNs += llExecNs - G_llForkNs;
        G_llChildNs += llReapNs - llExecNs;
        G_llLastReapNs = llReapNs;
        G_iRunning = 0;
        errno = iErrno;
    }
    return iDone;
}
