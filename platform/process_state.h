#pragma once

#include <sys/types.h>

/// Takes over, at start-up, what the caller handed down that would reach the files we create
/// and the programs we start: the file-creation mask becomes 077, so that nothing made by us
/// or by them (a helper's file, a mount point) is open to other users.
void TakeOverProcessState();

/// Run in a forked child before exec: nothing of the caller's or our own signal set-up reaches
/// the program (an empty signal mask, every disposition the default: a blocked SIGTERM, an
/// ignored SIGPIPE), it is killed when iParent dies (even by SIGKILL, which leaves no time to
/// stop it), it leaves no core dump (which could hold a password) and no file-size limit cuts
/// what it writes. Only async-signal-safe calls.
void ResetStateForExec(pid_t iParent);
