/*
 * Polls the BMC for firmware update status once a second until the update completes, fails or runs
 * past u16FwUpdateWaitingTime. The USB and remote polls share PollUpdateStatus and differ only
 * through a small table: the remote poll counts failed requests and goes on after unknown codes
 * instead of ending. PollOnce asks once, turns the status byte into text and a verdict through the
 * code table, and prints it with the percentage when one was given. Its findings go into a state
 * that carries over between polls.
 */
#include "update/status_poll.h"

#include <cstdio>
#include <cstring>

#include "ipmi/commands/fw_update_commands.h"
#include "output/message_output.h"
#include "platform/clock.h"
#include "platform/deadline.h"

namespace {

struct sStatusTextTag {
    uint8_t u8Status;
    const char* pchText;
    eStatusVerdictTag eVerdict;
};

// Codes 0x80 through 0x8A are failures and 0xFF is completion; any code not listed is unknown.
const sStatusTextTag kasStatusTexts[] = {
    {0x00, "Connecting to Server and Transmitting Image", STATUS_VERDICT_OK},
    {0x01, "Validating Image", STATUS_VERDICT_OK},
    {0x02, "Programming", STATUS_VERDICT_OK},
    {0x03, "Ready to Accept Image", STATUS_VERDICT_OK},
    {0x04, "At USB Init Stage", STATUS_VERDICT_OK},
    {0x05, "Connect to Server", STATUS_VERDICT_OK},
    {0x06, "Host Rebooting", STATUS_VERDICT_OK},
    {0x80, "General Error", STATUS_VERDICT_FAILED},
    {0x81, "Cannot Establish Connection", STATUS_VERDICT_FAILED},
    {0x82, "Path Not Found", STATUS_VERDICT_FAILED},
    {0x83, "Transmission Abort", STATUS_VERDICT_FAILED},
    {0x84, "Checksum Error", STATUS_VERDICT_FAILED},
    {0x85, "Incorrect Platform", STATUS_VERDICT_FAILED},
    {0x86, "Memory Error", STATUS_VERDICT_FAILED},
    {0x87, "Detach Error", STATUS_VERDICT_FAILED},
    {0x88, "BIOS Timeout", STATUS_VERDICT_FAILED},
    {0x89, "Incorrect Image Type", STATUS_VERDICT_FAILED},
    {0x8A, "Host Reboot failed", STATUS_VERDICT_FAILED},
    {0xFF, "Completed", STATUS_VERDICT_OK},
};

/// The remote poll gives up after this many failed requests.
constexpr uint8_t MAX_REMOTE_STATUS_FAILURES = 15;

}  // namespace

/// Where the two polls differ.
struct TStatusPoll::sStatusPollTag {
    const char* pchFirstLine;
    bool bRemote;                      ///< failures are counted instead of ending the poll
    unsigned int uProgrammingDelayMs;  ///< extra pause while programming without a percentage
};

/// What the poll has seen so far.
struct TStatusPoll::sPollStateTag {
    eReturnCodeTag rc = RC_FAILED;
    bool bComplete = false;
    uint8_t u8Failures = 0;
    // A status answer without its second byte leaves the last percentage standing.
    uint8_t u8Percentage = 0;
    bool bHasPercentage = false;
};

// pchText must hold STATUS_TEXT_SIZE bytes; an unknown code leaves it empty.
eStatusVerdictTag CheckStatusCode(uint8_t u8Status, char* pchText) {
    for (const sStatusTextTag& sEntry : kasStatusTexts) {
        if (sEntry.u8Status == u8Status) {
            snprintf(pchText, STATUS_TEXT_SIZE, "%s", sEntry.pchText);
            return sEntry.eVerdict;
        }
    }
    pchText[0] = '\0';
    return STATUS_VERDICT_UNKNOWN;
}

eReturnCodeTag TStatusPoll::DoUSBGetFwUpdateStatus(uint8_t u8Handle) {
    // The USB poll ends at the first failed request, and each Programming status without a
    // percentage adds a 10 s pause; the remote poll adds 15 s instead.
    static const sStatusPollTag ksUSBPoll = {"\n   Get Firmware Update Status", false, 10000};
    return PollUpdateStatus(u8Handle, ksUSBPoll);
}

eReturnCodeTag TStatusPoll::DoGetRemoteFwUpdateStatus(uint8_t u8Handle) {
    static const sStatusPollTag ksRemotePoll = {"\n   Get Firmware Update Status ", true, 15000};
    return PollUpdateStatus(u8Handle, ksRemotePoll);
}

bool TStatusPoll::PollOnce(uint8_t u8Handle, const sStatusPollTag& sPoll, sPollStateTag* psState) {
    uint8_t u8Status = 0;
    psState->rc =
        GetUpdateStatus(u8Handle, &u8Status, &psState->u8Percentage, &psState->bHasPercentage);
    // A failed request ends the USB poll. The remote poll counts it and goes on, and the failure
    // code stands until a later answer replaces it. The count is never reset, so it totals all
    // failures, not only consecutive ones.
    if (psState->rc != RC_SUCCESS) {
        psState->u8Failures += sPoll.bRemote ? 1 : 0;
        return !sPoll.bRemote;
    }
    char achText[STATUS_TEXT_SIZE] = {};
    const eStatusVerdictTag eVerdict = CheckStatusCode(u8Status, achText);
    // An unknown code ends the USB poll as a failure; the remote poll prints it and then shows an
    // empty status text below.
    if (eVerdict == STATUS_VERDICT_UNKNOWN) {
        Print(REDIRECT_DEBUG, "   Unrecognized status code: 0x%02X\n", u8Status);
        G_pOutputMessageHandle->ClearOneLine(REDIRECT_PROGRESS);
        Print(REDIRECT_PROGRESS, "\r   Unrecognized status code: 0x%02X\n", u8Status);
        // The remote poll goes on: its next answer replaces this result.
        psState->rc = RC_FW_UPDATE_FAILED;
        if (!sPoll.bRemote) {
            return true;
        }
        Print(REDIRECT_DEBUG, "Retry limited, u8FirmwareRetry = %d\n", psState->u8Failures);
    }
    G_pOutputMessageHandle->ClearOneLine(REDIRECT_PROGRESS);
    if (psState->bHasPercentage) {
        // Only the USB poll forces 100 % on completion; the remote poll shows the BMC's own
        // figure.
        if (u8Status == UPDATE_STATUS_COMPLETED && !sPoll.bRemote) {
            psState->u8Percentage = 100;
        }
        Print(REDIRECT_PERCENT, "\r   Firmware Update Status: %s %d %%", achText,
              psState->u8Percentage);
    } else {
        Print(REDIRECT_PERCENT, "\r   Firmware Update Status: %s", achText);
        // Without a percentage, a Programming status adds the table's delay to the one-second
        // pause, e.g. 11 s between USB polls.
        if (u8Status == UPDATE_STATUS_PROGRAMMING) {
            DelayMS(sPoll.uProgrammingDelayMs);
        }
    }
    psState->bComplete = u8Status == UPDATE_STATUS_COMPLETED;
    // A known failure code ends either poll with RC_FW_UPDATE_FAILED.
    if (eVerdict == STATUS_VERDICT_FAILED) {
        psState->rc = RC_FW_UPDATE_FAILED;
        return true;
    }
    return false;
}

eReturnCodeTag TStatusPoll::PollUpdateStatus(uint8_t u8Handle, const sStatusPollTag& sPoll) {
    Print(REDIRECT_NORMAL, "%s", sPoll.pchFirstLine);
    TDeadline sWait;
    sPollStateTag sState;
    for (;;) {
        DelayMS(1000);
        const bool bEnded = PollOnce(u8Handle, sPoll, &sState);
        // The time is taken after every poll, the last one too: the debug lines report it.
        const bool bPastBound = sWait.Expired(m_rSettings.u16FwUpdateWaitingTime);
        // The remote poll stops once more than 15 requests have failed, that is, at the sixteenth.
        if (bEnded || sState.bComplete || bPastBound ||
            (sPoll.bRemote && sState.u8Failures > MAX_REMOTE_STATUS_FAILURES)) {
            break;
        }
    }
    // The message tests for 15 or more, so it also shows when exactly 15 failures were counted and
    // the loop ended for another reason.
    if (sPoll.bRemote && sState.u8Failures >= MAX_REMOTE_STATUS_FAILURES) {
        Print(REDIRECT_ERROR, "\n   Get Firmware Update Status Failed, Retry = %d\n",
              sState.u8Failures);
    }
    Print(REDIRECT_DEBUG, "   Start getting firmware update status at %s",
          PlatformCtime(sWait.Start()));
    Print(REDIRECT_DEBUG, "   Stop getting firmware update status at %s",
          PlatformCtime(sWait.Stop()));
    if (sPoll.bRemote) {
        Print(REDIRECT_DEBUG, "   Wait Time Setting %d", m_rSettings.u16FwUpdateWaitingTime);
    }
    Print(REDIRECT_DEBUG, "   Elapsed time = %2.0f seconds\n", sWait.Elapsed());
    eReturnCodeTag rc = sState.rc;
    // Ending without completion while the last answer was good means time ran out; for example,
    // still Programming at the bound gives RC_FW_UPDATE_FAILED + RC_TIMEOUT_LIMIT. Any other
    // failure keeps its own code.
    if (!sState.bComplete && rc == RC_SUCCESS) {
        Print(REDIRECT_DEBUG, "   Firmware update status timeout\n");
        G_pOutputMessageHandle->ClearOneLine(REDIRECT_PROGRESS);
        Print(REDIRECT_PROGRESS, "\r   Firmware update status: Timeout");
        rc = static_cast<eReturnCodeTag>(RC_FW_UPDATE_FAILED + RC_TIMEOUT_LIMIT);
    }
    Print(REDIRECT_ERROR, "\n");
    return rc;
}
