#pragma once

/// The signal that asked the run to stop (SIGINT, SIGTERM or SIGHUP), or 0 while none did.
/// Every wait, every program run and every request checks it, so that the flow stops at its
/// next step and undoes what it made.
int InterruptSignal();

/// Records SIGINT, SIGTERM and SIGHUP instead of dying of them (the handler does nothing else),
/// and ignores SIGPIPE, so that a closed output stream is an output error, not a silent death.
/// The three are unblocked, whatever the caller's signal mask was.
/// Interrupted system calls are not restarted: a sleep or a wait for a program ends at once.
void InstallInterruptHandlers();

/// Puts the default dispositions back and forgets any recorded signal (tests).
void UninstallInterruptHandlers();

/// Records a signal as the handler does; the first one recorded stays (tests, and the handler).
void RecordInterrupt(int iSignal);
