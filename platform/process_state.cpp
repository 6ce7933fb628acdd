#include "platform/process_state.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

void TakeOverProcessState() {
    umask(S_IRWXG | S_IRWXO);
}

void ResetStateForExec(pid_t iParent) {
    struct sigaction sDefault {};
    sDefault.sa_handler = SIG_DFL;
    sigemptyset(&sDefault.sa_mask);
    // Dispositions first: a signal pending here then takes its default course once unblocked.
    for (int iSignal = 1; iSignal < NSIG; ++iSignal) {
        sigaction(iSignal, &sDefault, nullptr);  // fails harmlessly for SIGKILL and SIGSTOP
    }
    sigset_t sNone;
    sigemptyset(&sNone);
    sigprocmask(SIG_SETMASK, &sNone, nullptr);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != iParent) {
        _exit(127);  // the parent died before the death signal was armed
    }
    const struct rlimit sNoCore = {0, 0};
    setrlimit(RLIMIT_CORE, &sNoCore);
    struct rlimit sFileSize = {RLIM_INFINITY, RLIM_INFINITY};
    if (setrlimit(RLIMIT_FSIZE, &sFileSize) != 0 && getrlimit(RLIMIT_FSIZE, &sFileSize) == 0) {
        // Not root: as far as the hard limit allows.
        sFileSize.rlim_cur = sFileSize.rlim_max;
        setrlimit(RLIMIT_FSIZE, &sFileSize);
    }
}
