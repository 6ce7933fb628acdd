/*
 * Builds the single line printed when a signal interrupts a run: the signal's name, the step the
 * BMC last answered, and what the last requested action leaves the BMC doing. That last part is a
 * fixed note from a table, or the action's own title when the table has no note for it. The file
 * also maps the signal to a shell-style exit status.
 */
#include "update/interruption_report.h"

#include <csignal>
#include <string>

#include "ipmi/commands/command_sequence.h"
#include "output/message_output.h"

namespace {

struct sSignalNameTag {
    int iSignal;
    const char* pchName;
};

constexpr sSignalNameTag kasSignalNames[] = {
    {SIGINT, "SIGINT"},
    {SIGTERM, "SIGTERM"},
    {SIGHUP, "SIGHUP"},
};

/// What the BMC is left doing after the last thing it was asked to do.
struct sAftermathTag {
    eIPMICommandIdTag eCommand;
    const char* pchText;
};

constexpr sAftermathTag kasAftermaths[] = {
    {CMD_COUNT, "the BMC had not been asked to change anything"},
    {CMD_UPDATE_FIRMWARE,
     "the BMC was asked to start an update; it may stay in update mode (or, from a URI, go on "
     "fetching and flashing) until it finishes or times out"},
    {CMD_USB_FW_UPDATE_PHASE1,
     "phase one was requested; the BMC may keep its virtual USB stick attached until it times "
     "out"},
    {CMD_USB_FW_UPDATE_PHASE2,
     "phase two was requested; the BMC may be flashing the image: let it finish and check its "
     "version before another update"},
    {CMD_SET_EXT_CONFIG,
     "the BMC's remote-update settings were being written; no update was requested"},
    {CMD_SET_RESET_TO_DEF, "the BMC was asked to restore its defaults"},
    {CMD_COLD_RESET, "the BMC was asked to reset and comes back by itself"},
};

// Signals missing from the table get a generic name, so any signal number still gives a readable
// line.
const char* SignalName(int iSignal) {
    for (const sSignalNameTag& sName : kasSignalNames) {
        if (sName.iSignal == iSignal) {
            return sName.pchName;
        }
    }
    return "a signal";
}

/// The command's title without the line breaks around it.
std::string StepName(eIPMICommandIdTag eCommand) {
    // Only values below CMD_COUNT are looked up in the command table; any other value shows as the
    // start.
    if (eCommand >= CMD_COUNT) {
        return "the start";
    }
    std::string strTitle = G_asIPMICommands[eCommand].pchTitle;
    // Spaces and newlines are cut from both ends, so "\n   Reset\n" becomes "Reset"; a title made
    // only of those characters gives an empty name.
    const size_t uFirst = strTitle.find_first_not_of(" \n");
    const size_t uLast = strTitle.find_last_not_of(" \n");
    return uFirst == std::string::npos ? "" : strTitle.substr(uFirst, uLast - uFirst + 1);
}

}  // namespace

void ReportInterruption(int iSignal) {
    const eIPMICommandIdTag eAction = LastActionAnswered();
    std::string strAftermath = "the BMC was last asked: " + StepName(eAction);
    // Each command has at most one entry, so the generic text is replaced at most once; an action
    // without a note keeps the title-based text.
    for (const sAftermathTag& sAftermath : kasAftermaths) {
        if (sAftermath.eCommand == eAction) {
            strAftermath = sAftermath.pchText;
        }
    }
    Print(REDIRECT_ERROR, "\n   Interrupted by %s after %s: %s.\n", SignalName(iSignal),
          StepName(LastCommandAnswered()).c_str(), strAftermath.c_str());
}

int InterruptedExitStatus(int iSignal) {
    return 128 + iSignal;
}
