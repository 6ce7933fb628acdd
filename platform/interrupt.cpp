#include "platform/interrupt.h"

#include <csignal>

namespace {

/// Written by the handler, read by the flow: the only thing the handler touches.
volatile sig_atomic_t G_iInterruptSignal = 0;

constexpr int kaiStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void OnStopSignal(int iSignal) {
    RecordInterrupt(iSignal);
}

void SetDisposition(int iSignal, void (*pfnHandler)(int)) {
    struct sigaction sAction {};
    sAction.sa_handler = pfnHandler;
    sigemptyset(&sAction.sa_mask);
    // No SA_RESTART: a sleep, a poll or a wait returns with EINTR and sees the signal.
    sAction.sa_flags = 0;
    sigaction(iSignal, &sAction, nullptr);
}

}  // namespace

int InterruptSignal() {
    return G_iInterruptSignal;
}

void RecordInterrupt(int iSignal) {
    // A second signal during the clean-up changes nothing: the first one says why the run ended.
    if (G_iInterruptSignal == 0) {
        G_iInterruptSignal = iSignal;
    }
}

void InstallInterruptHandlers() {
    sigset_t sStopSignals;
    sigemptyset(&sStopSignals);
    for (int iSignal : kaiStopSignals) {
        SetDisposition(iSignal, OnStopSignal);
        sigaddset(&sStopSignals, iSignal);
    }
    SetDisposition(SIGPIPE, SIG_IGN);
    // A caller that blocked them (as some supervisors do) would leave us unstoppable, and a
    // fleet run past its time limit could not end us and the programs we run. Unblocked only
    // once the handlers are in place, so that one already pending is recorded, not fatal.
    sigprocmask(SIG_UNBLOCK, &sStopSignals, nullptr);
}

void UninstallInterruptHandlers() {
    for (int iSignal : kaiStopSignals) {
        SetDisposition(iSignal, SIG_DFL);
    }
    SetDisposition(SIGPIPE, SIG_DFL);
    G_iInterruptSignal = 0;
}
