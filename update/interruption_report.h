#pragma once

/// The one line an interrupted run ends with (standard error and log): the signal, the step the
/// BMC last answered, and what the BMC was last asked to do with what that leaves behind.
void ReportInterruption(int iSignal);

/// The exit status of a run ended by the signal: 128 + its number, as shells report it.
int InterruptedExitStatus(int iSignal);
