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
    for (int iSignal : kaiStopSignals) {
        SetDisposition(iSignal, OnStopSignal);
    }
    SetDisposition(SIGPIPE, SIG_IGN);
}

void UninstallInterruptHandlers() {
    for (int iSignal : kaiStopSignals) {
        SetDisposition(iSignal, SIG_DFL);
    }
    SetDisposition(SIGPIPE, SIG_DFL);
    G_iInterruptSignal = 0;
}
