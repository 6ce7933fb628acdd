#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "platform/fd_guard.h"
#include "platform/interrupt.h"
#include "platform/process_state.h"
#include "platform/system_program.h"

namespace {

using TSteadyClock = std::chrono::steady_clock;

/// How often a child that has closed its output is looked at for its exit; short next to the
/// runs (mount, umount) that are only waited for.
constexpr int EXIT_POLL_MS = 10;
/// How long a killed child is given to go before it is left unreaped (a process stuck in the
/// kernel cannot die until its call returns; the run must not hang on it).
constexpr int KILL_GRACE_MS = 5000;
/// Upper bound of the descriptor sweep on kernels without close_range.
constexpr long MAX_SWEPT_FD = 65536;
/// The child's stack until its exec: many times what its calls take (a sanitizer's interceptors
/// included), small next to our own stack, where it lies.
constexpr size_t CHILD_STACK_BYTES = 64 * 1024;

std::vector<char*> ToArgv(const std::vector<std::string>& astrItems) {
    std::vector<char*> apchItems;
    apchItems.reserve(astrItems.size() + 1);
    for (const std::string& strItem : astrItems) {
        apchItems.push_back(const_cast<char*>(strItem.c_str()));
    }
    apchItems.push_back(nullptr);
    return apchItems;
}

/// The fixed environment, the extra entries replacing any of the same name.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& astrExtraEnv) {
    std::vector<std::string> astrEnv = {std::string("PATH=") + SYSTEM_PROGRAM_PATH, "LC_ALL=C"};
    for (const std::string& strExtra : astrExtraEnv) {
        const std::string strName = strExtra.substr(0, strExtra.find('=') + 1);
        std::erase_if(astrEnv, [&](const std::string& strEntry) {
            return strEntry.compare(0, strName.size(), strName) == 0;
        });
        astrEnv.push_back(strExtra);
    }
    return astrEnv;
}

int StatusOf(int iWaitStatus) {
    if (WIFEXITED(iWaitStatus)) {
        return WEXITSTATUS(iWaitStatus);
    }
    if (WIFSIGNALED(iWaitStatus)) {
        return 128 + WTERMSIG(iWaitStatus);
    }
    return PROCESS_NOT_STARTED;
}

/// The stop signal recorded when the present run began: a run started during the clean-up
/// (umount, rmdir) goes on; only a signal that comes while a program runs stops it.
int G_iInterruptAtRunStart = 0;

bool StopAsked() {
    return InterruptSignal() != G_iInterruptAtRunStart;
}

/// Whether a stop signal cuts a wait short: not the wait for a child already killed.
enum eStopRuleTag : uint8_t { STOP_ENDS_WAIT = 0, STOP_IGNORED = 1 };

/// Milliseconds left until the deadline, rounded up so that a wait never ends before the limit;
/// none once a stop signal came during the run, unless the wait ignores it.
int MsUntil(TSteadyClock::time_point tDeadline, eStopRuleTag eStop = STOP_ENDS_WAIT) {
    if (eStop == STOP_ENDS_WAIT && StopAsked()) {
        return 0;
    }
    const auto tLeft =
        std::chrono::ceil<std::chrono::milliseconds>(tDeadline - TSteadyClock::now());
    return tLeft.count() > 0 ? static_cast<int>(tLeft.count()) : 0;
}

/// Waits for the child's exit until the deadline; false when the deadline came first.
bool WaitUntil(pid_t iPid, TSteadyClock::time_point tDeadline, int* piStatus,
               eStopRuleTag eStop = STOP_ENDS_WAIT) {
    // A descriptor that turns readable when the child exits wakes us at once; a fixed sleep
    // between looks added several milliseconds to every ipmitool request. Kernels without it
    // (before 5.3) get the sleep. It is made only when the first look finds the child still
    // running: after the end of its output it has mostly gone already.
    TFdGuard oPidFd;
    for (bool bFirstLook = true;; bFirstLook = false) {
        int iWaitStatus = 0;
        const pid_t iDone = waitpid(iPid, &iWaitStatus, WNOHANG);
        if (iDone == iPid) {
            *piStatus = StatusOf(iWaitStatus);
            return true;
        }
        if (iDone < 0 && errno != EINTR) {
            *piStatus = PROCESS_NOT_STARTED;
            return true;
        }
        const int iLeft = MsUntil(tDeadline, eStop);
        if (iLeft == 0) {
            return false;
        }
        if (bFirstLook) {
            oPidFd.Reset(static_cast<int>(syscall(SYS_pidfd_open, iPid, 0)));
        }
        const int iPauseMs = std::min(iLeft, EXIT_POLL_MS);
        if (oPidFd.Get() >= 0) {
            struct pollfd sPoll = {oPidFd.Get(), POLLIN, 0};
            poll(&sPoll, 1, iPauseMs);
        } else {
            usleep(static_cast<useconds_t>(iPauseMs) * 1000);
        }
    }
}

/// Reads the output pipe to its end; false when the deadline came first.
bool ReadUntil(int iFd, TSteadyClock::time_point tDeadline, std::string* pstrOutput) {
    char achChunk[4096];
    for (;;) {
        const int iLeft = MsUntil(tDeadline);
        if (iLeft == 0) {
            return false;
        }
        struct pollfd sPoll = {iFd, POLLIN, 0};
        const int iReady = poll(&sPoll, 1, iLeft);
        if (iReady < 0 && errno == EINTR) {
            continue;
        }
        if (iReady == 0) {
            return false;
        }
        const ssize_t iRead = iReady > 0 ? read(iFd, achChunk, sizeof achChunk) : -1;
        if (iRead > 0) {
            pstrOutput->append(achChunk, static_cast<size_t>(iRead));
        } else if (iRead == 0 || errno != EINTR) {
            return true;
        }
    }
}

/// Reads what the program wrote to its standard error, kept in a file in memory; at most
/// MAX_ERROR_TEXT bytes, enough for any message a tool prints.
void ReadErrorFile(int iFd, std::string* pstrError) {
    constexpr size_t MAX_ERROR_TEXT = 64 * 1024;
    std::string strText;
    char achChunk[4096];
    off_t iAt = 0;
    while (strText.size() < MAX_ERROR_TEXT) {
        const ssize_t iRead = pread(iFd, achChunk, sizeof achChunk, iAt);
        if (iRead < 0 && errno == EINTR) {
            continue;
        }
        if (iRead <= 0) {
            break;
        }
        strText.append(achChunk, static_cast<size_t>(iRead));
        iAt += iRead;
    }
    if (pstrError) {
        *pstrError = strText.substr(0, MAX_ERROR_TEXT);
    }
}

/// Reaps a child that is ending, a stop signal or not; gives up after the grace time.
void Reap(pid_t iPid) {
    int iIgnored = 0;
    WaitUntil(iPid, TSteadyClock::now() + std::chrono::milliseconds(KILL_GRACE_MS), &iIgnored,
              STOP_IGNORED);
}

/// Kills the child's process group (helpers it started go too) and reaps the child.
void KillGroup(pid_t iPid) {
    if (kill(-iPid, SIGKILL) != 0) {
        kill(iPid, SIGKILL);
    }
    Reap(iPid);
}

void CloseIfOpen(int& iFd) {
    if (iFd >= 0) {
        close(iFd);
        iFd = -1;
    }
}

long DescriptorSweepLimit() {
    struct rlimit sLimit {};
    if (getrlimit(RLIMIT_NOFILE, &sLimit) != 0 || sLimit.rlim_cur == RLIM_INFINITY) {
        return MAX_SWEPT_FD;
    }
    return std::min<long>(static_cast<long>(sLimit.rlim_cur), MAX_SWEPT_FD);
}

/// Every descriptor above the standard streams is closed at exec, whoever opened it and how
/// (a driver library's device, a stream opened without "e"). Runs in the child.
void CloseOnExecAboveStandardStreams() {
    if (close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) == 0) {
        return;
    }
    const long iSweepLimit = DescriptorSweepLimit();
    for (int iFd = STDERR_FILENO + 1; iFd < iSweepLimit; ++iFd) {
        fcntl(iFd, F_SETFD, FD_CLOEXEC);
    }
}

/// Runs the checked file through its descriptor, so that nothing swapped in at its path after the
/// check runs instead. A script's interpreter reads it through /dev/fd, which a close-on-exec
/// descriptor would leave it without (ENOENT): only a script keeps its own file open.
void ExecProgram(int iProgramFd, char* const* ppchArgv, char* const* ppchEnv) {
    fexecve(iProgramFd, ppchArgv, ppchEnv);
    if (errno == ENOENT && fcntl(iProgramFd, F_SETFD, 0) == 0) {
        fexecve(iProgramFd, ppchArgv, ppchEnv);
    }
}

/// A file in memory holding the text, for a child's standard input; -1 when it cannot be made.
/// Written without moving its offset, so that the child reads it from the start.
int InputFile(const std::string& strInput) {
    int iFd = memfd_create("zerivod-stdin", MFD_CLOEXEC);
    for (size_t uDone = 0; iFd >= 0 && uDone < strInput.size();) {
        const ssize_t iWritten = pwrite(iFd, strInput.data() + uDone, strInput.size() - uDone,
                                        static_cast<off_t>(uDone));
        if (iWritten > 0) {
            uDone += static_cast<size_t>(iWritten);
        } else if (iWritten == 0 || errno != EINTR) {
            CloseIfOpen(iFd);  // a write that moves nothing would never end the loop
        }
    }
    return iFd;
}

/// What the child needs to become the program, all made before it starts.
struct sChildPlanTag {
    int iProgramFd;
    char* const* ppchArgv;
    char* const* ppchEnv;
    eStderrModeTag eStderr;
    int iOutputFd;     ///< write end of the output pipe, or -1
    int iErrorFd;      ///< the file that captures the standard error, or -1
    int iInputFd;      ///< the file the standard input is read from, or -1
    int iExecErrorFd;  ///< where a failed exec's errno goes
    pid_t iParent;
};

/// Runs in the child, on our memory, which it only reads (the errno its calls set aside: that
/// of our thread, which is suspended until the child has gone and reads none before setting it):
/// its streams, its group and its state, then the program. Only async-signal-safe calls.
[[noreturn]] void BecomeProgram(const sChildPlanTag& sPlan) {
    ResetStateForExec(sPlan.iParent);
    // A group of its own, so that a run past its limit is killed with every helper it started.
    setpgid(0, 0);
    if (sPlan.iInputFd >= 0) {
        dup2(sPlan.iInputFd, STDIN_FILENO);
    }
    if (sPlan.iOutputFd >= 0) {
        dup2(sPlan.iOutputFd, STDOUT_FILENO);
        if (sPlan.eStderr == STDERR_TO_OUTPUT) {
            dup2(sPlan.iOutputFd, STDERR_FILENO);
        }
    }
    if (sPlan.eStderr == STDERR_CAPTURED && sPlan.iErrorFd >= 0) {
        dup2(sPlan.iErrorFd, STDERR_FILENO);
    }
    if (sPlan.eStderr == STDERR_DISCARD) {
        const int iNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (iNull >= 0) {
            dup2(iNull, STDERR_FILENO);
        }
    }
    CloseOnExecAboveStandardStreams();
    ExecProgram(sPlan.iProgramFd, sPlan.ppchArgv, sPlan.ppchEnv);
    const int iError = errno;
    (void)!write(sPlan.iExecErrorFd, &iError, sizeof iError);
    _exit(127);
}

int ChildMain(void* pvPlan) {
    BecomeProgram(*static_cast<const sChildPlanTag*>(pvPlan));
}

/// Starts the child on a stack of its own in our memory, which it shares with us until its exec
/// or exit; we are suspended until then. Nothing of ours is copied (a fork copies every page
/// table and marks our pages for copy on write), and the child runs at once on the core we
/// free. Every signal is blocked meanwhile (but the C library's two of its own, which only
/// other threads of ours could send: we have none): no handler of ours may run in the child, on
/// our memory; the child sets every disposition to the default before it unblocks them. Returns
/// the child's pid, or -1.
pid_t StartChild(const sChildPlanTag& sPlan) {
    alignas(16) char achStack[CHILD_STACK_BYTES];
    sigset_t sAll;
    sigset_t sBefore;
    sigfillset(&sAll);
    pthread_sigmask(SIG_SETMASK, &sAll, &sBefore);
    const pid_t iPid = clone(ChildMain, achStack + sizeof achStack,
                             CLONE_VM | CLONE_VFORK | SIGCHLD, const_cast<sChildPlanTag*>(&sPlan));
    pthread_sigmask(SIG_SETMASK, &sBefore, nullptr);
#if defined(__SANITIZE_ADDRESS__)
    // The child's frames marked parts of the stack as out of bounds, and no return of theirs
    // cleared it: our own frames will lie there next.
    ASAN_UNPOISON_MEMORY_REGION(achStack, sizeof achStack);
#endif
    return iPid;
}

/// Starts the program and returns its pid, or -1. When piOutputFd is given,
/// the child's standard output (and, on request, standard error) is a pipe
/// whose read end is returned there. A close-on-exec pipe reports a failed
/// exec back to us, so "could not start" is told apart from "exited 127".
pid_t Spawn(const std::vector<std::string>& astrArgv, const std::vector<std::string>& astrExtraEnv,
            eStderrModeTag eStderr, int* piOutputFd, int iErrorFd, int iInputFd) {
    if (astrArgv.empty()) {
        return -1;
    }
    const TFdGuard oProgram(OpenSystemProgram(astrArgv[0]));
    if (oProgram.Get() < 0) {
        return -1;
    }
    const std::vector<std::string> astrEnv = ChildEnvironment(astrExtraEnv);
    std::vector<char*> apchArgv = ToArgv(astrArgv);
    std::vector<char*> apchEnv = ToArgv(astrEnv);

    int aiOutput[2] = {-1, -1};
    int aiExecError[2] = {-1, -1};
    if ((piOutputFd && pipe2(aiOutput, O_CLOEXEC) != 0) || pipe2(aiExecError, O_CLOEXEC) != 0) {
        CloseIfOpen(aiOutput[0]);
        CloseIfOpen(aiOutput[1]);
        return -1;
    }

    const pid_t iPid =
        StartChild({oProgram.Get(), apchArgv.data(), apchEnv.data(), eStderr,
                    piOutputFd ? aiOutput[1] : -1, iErrorFd, iInputFd, aiExecError[1], getpid()});
    CloseIfOpen(aiOutput[1]);
    CloseIfOpen(aiExecError[1]);
    if (iPid < 0) {
        CloseIfOpen(aiOutput[0]);
        CloseIfOpen(aiExecError[0]);
        return -1;
    }
    // The child has run up to its exec or its exit, so its process group stands before any
    // kill aims at it, and a failed exec's report is written: both write ends are closed.
    int iExecError = 0;
    ssize_t iRead;
    do {
        iRead = read(aiExecError[0], &iExecError, sizeof iExecError);
    } while (iRead < 0 && errno == EINTR);
    CloseIfOpen(aiExecError[0]);
    if (iRead > 0) {
        CloseIfOpen(aiOutput[0]);
        Reap(iPid);
        return -1;
    }
    if (piOutputFd) {
        *piOutputFd = aiOutput[0];
    }
    return iPid;
}

TSystemProcessRunner G_SystemProcessRunner;
TProcessRunner* G_pProcessRunner = &G_SystemProcessRunner;

}  // namespace

int TSystemProcessRunner::RunBounded(const std::vector<std::string>& astrArgv,
                                     const std::vector<std::string>& astrExtraEnv,
                                     const std::string* pstrInput, eStderrModeTag eStderr,
                                     std::string* pstrOutput, std::string* pstrError) {
    const TSteadyClock::time_point tDeadline =
        TSteadyClock::now() + std::chrono::milliseconds(m_uTimeLimitMs);
    // The standard error goes to a file in memory, read once the program has ended: two pipes
    // read one after the other could fill and stall the program.
    int iErrorFd = eStderr == STDERR_CAPTURED ? memfd_create("zerivod-stderr", MFD_CLOEXEC) : -1;
    int iInputFd = pstrInput ? InputFile(*pstrInput) : -1;
    if ((eStderr == STDERR_CAPTURED && iErrorFd < 0) || (pstrInput && iInputFd < 0)) {
        CloseIfOpen(iErrorFd);
        CloseIfOpen(iInputFd);
        return PROCESS_NOT_STARTED;
    }
    G_iInterruptAtRunStart = InterruptSignal();
    int iOutputFd = -1;
    const pid_t iPid = Spawn(astrArgv, astrExtraEnv, eStderr, pstrOutput ? &iOutputFd : nullptr,
                             iErrorFd, iInputFd);
    CloseIfOpen(iInputFd);
    if (iPid < 0) {
        CloseIfOpen(iErrorFd);
        return PROCESS_NOT_STARTED;
    }
    bool bInTime = true;
    if (pstrOutput) {
        pstrOutput->clear();
        bInTime = ReadUntil(iOutputFd, tDeadline, pstrOutput);
        close(iOutputFd);
    }
    int iStatus = PROCESS_NOT_STARTED;
    if (!bInTime || !WaitUntil(iPid, tDeadline, &iStatus)) {
        KillGroup(iPid);
        CloseIfOpen(iErrorFd);
        return StopAsked() ? PROCESS_INTERRUPTED : PROCESS_TIMED_OUT;
    }
    if (iErrorFd >= 0) {
        ReadErrorFile(iErrorFd, pstrError);
        close(iErrorFd);
    }
    return iStatus;
}

int TSystemProcessRunner::RunCaptured(const std::vector<std::string>& astrArgv,
                                      const std::vector<std::string>& astrExtraEnv,
                                      eStderrModeTag eStderr, std::string* pstrOutput,
                                      std::string* pstrError) {
    std::string strOutput;
    const int iStatus = RunBounded(astrArgv, astrExtraEnv, nullptr, eStderr, &strOutput, pstrError);
    if (pstrOutput) {
        *pstrOutput = std::move(strOutput);
    }
    return iStatus;
}

int TSystemProcessRunner::RunCapturedWithInput(const std::vector<std::string>& astrArgv,
                                               const std::vector<std::string>& astrExtraEnv,
                                               const std::string& strInput, eStderrModeTag eStderr,
                                               std::string* pstrOutput, std::string* pstrError) {
    std::string strOutput;
    const int iStatus =
        RunBounded(astrArgv, astrExtraEnv, &strInput, eStderr, &strOutput, pstrError);
    if (pstrOutput) {
        *pstrOutput = std::move(strOutput);
    }
    return iStatus;
}

int TSystemProcessRunner::Run(const std::vector<std::string>& astrArgv) {
    return RunBounded(astrArgv, {}, nullptr, STDERR_INHERIT, nullptr, nullptr);
}

TProcessRunner& GetProcessRunner() {
    return *G_pProcessRunner;
}

void SetProcessRunner(TProcessRunner* pRunner) {
    G_pProcessRunner = pRunner ? pRunner : &G_SystemProcessRunner;
}
