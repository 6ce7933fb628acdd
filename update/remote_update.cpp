/*
 * Drives a BMC through a network firmware update, in which the BMC fetches the image itself. Run
 * passes the fixed step table to RunUpdateSteps. The steps enable remote update, write the URI and
 * any connection settings the command line gave into the extended configuration, request the
 * update, poll its status, reset if asked and report success. Each configuration write is read
 * back, compared and retried on failure or mismatch. RequestUpdate stores the handle the BMC
 * returns in m_u8Handle, and PollStatus then uses it, so the request must come before the poll.
 */
#include "update/remote_update.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "ipmi/commands/ext_config_commands.h"
#include "ipmi/commands/fw_update_commands.h"
#include "output/argument_mask.h"
#include "output/message_output.h"
#include "output/text_escape.h"
#include "platform/clock.h"
#include "platform/deadline.h"
#include "update/update_flags.h"
#include "update/update_steps.h"

namespace {

/// A URI record (length byte, then that many characters) as the debug trace shows it: the length
/// byte as a number, never as a character, then the characters with the URI's secret parts
/// masked where the sent URI has them (asSecrets), whatever stands there in this record, and
/// every other byte escaped. A BMC's echo is never searched for secrets again: one changed byte
/// would make the search miss them.
std::string ShownUriRecord(const uint8_t* pu8Record, const std::vector<sTextSpanTag>& asSecrets) {
    // Eight bytes hold the five characters of "\xNN" plus the terminator; for example, a length of
    // 12 prints as \x0C.
    char achLength[8];
    snprintf(achLength, sizeof achLength, "\\x%02X", pu8Record[0]);
    // The view spans exactly the count in the length byte, so the record must hold that many
    // characters after it; no terminator is needed.
    const std::string_view svText(reinterpret_cast<const char*>(&pu8Record[1]), pu8Record[0]);
    return achLength + EscapeText(MaskSpans(svText, asSecrets));
}

}  // namespace

/// The texts and failure code that tell one configuration item's assignment from another.
struct TRemoteUpdate::sAssignItemTag {
    // Printed to the debug output at the start of every attempt.
    const char* pchFirstLine;
    // Label of the progress spinner, which advances once per attempt.
    const char* pchProgressLabel;
    // Printed when the write succeeded but the value read back differs.
    const char* pchMismatchLine;
    const char* pchOkDebugLine;
    const char* pchOkProgressLine;
    // Added to RC_RETRY_LIMIT to form the result once every attempt has failed.
    int iFailureCode;
    // One-byte write and read calls; null for the URI, whose record uses its own calls.
    eReturnCodeTag (*pfnSet)(uint8_t);
    eReturnCodeTag (*pfnGet)(uint8_t*);
};

// RequestUpdate sits before PollStatus because it fills m_u8Handle, which the poll reads.
const sUpdateStepTag<TRemoteUpdate> TRemoteUpdate::kasSteps[] = {
    {&TRemoteUpdate::EnableUpdate},
    {&TRemoteUpdate::AssignURI},
    {&TRemoteUpdate::AssignConnectionRetry},
    {&TRemoteUpdate::AssignRetryInterval},
    {&TRemoteUpdate::AssignDelayTime},
    {&TRemoteUpdate::RequestUpdate},
    {&TRemoteUpdate::PollStatus},
    {&TRemoteUpdate::ResetIfAsked},
    {&TRemoteUpdate::ReportSuccess},
};

eReturnCodeTag TRemoteUpdate::Run() {
    return RunUpdateSteps<TRemoteUpdate>(*this, kasSteps);
}

eReturnCodeTag TRemoteUpdate::EnableUpdate() {
    return EnableRemoteFirmwareUpdate(1);
}

eReturnCodeTag TRemoteUpdate::AssignURI() {
    return AssignFirmwareUpdateURI(m_pu8URIRecord);
}

eReturnCodeTag TRemoteUpdate::AssignIfGiven(int32_t* piFlag,
                                            eReturnCodeTag (TRemoteUpdate::*pfnAssign)(uint8_t),
                                            uint8_t u8Value) {
    // Values that came only from the configuration file are not sent: the flags say
    // whether the command line gave them.
    if (*piFlag != 1) {
        // A skipped item counts as done, so the steps after it still run.
        return RC_SUCCESS;
    }
    *piFlag = 0;
    return (this->*pfnAssign)(u8Value);
}

eReturnCodeTag TRemoteUpdate::AssignConnectionRetry() {
    return AssignIfGiven(&G_RetryCountFlag, &TRemoteUpdate::AssignFirmwareUpdateConnectionRetry,
                         m_rSettings.u8ConnectionRetryCount);
}

eReturnCodeTag TRemoteUpdate::AssignRetryInterval() {
    return AssignIfGiven(&G_RetryIntervalFlag, &TRemoteUpdate::AssignFirmwareUpdateRetryInterval,
                         m_rSettings.u8ConnectionRetryInterval);
}

eReturnCodeTag TRemoteUpdate::AssignDelayTime() {
    return AssignIfGiven(&G_DelayTimeFlag, &TRemoteUpdate::AssignFirmwareUpdateDelayTime,
                         m_rSettings.u8DelayTime);
}

eReturnCodeTag TRemoteUpdate::RequestUpdate() {
    return FirmwareUpdateByNetworking(&m_u8Handle, G_u8EntityID, m_rSettings.u8InstallOptions);
}

eReturnCodeTag TRemoteUpdate::PollStatus() {
    return m_Poll.DoGetRemoteFwUpdateStatus(m_u8Handle);
}

eReturnCodeTag TRemoteUpdate::ResetIfAsked() {
    return ResetAfterUpdate(m_Reset);
}

eReturnCodeTag TRemoteUpdate::ReportSuccess() {
    return ReportUpdateSuccess();
}

eReturnCodeTag TRemoteUpdate::EnableRemoteFirmwareUpdate(uint8_t u8Value) {
    Print(REDIRECT_DEBUG, "\n   Remote Update Enable : ");
    G_pOutputMessageHandle->ClearOneLine(REDIRECT_PROGRESS);
    Print(REDIRECT_NORMAL, "\n");
    TDeadline sWait;
    int iCounter = SPINNER_START;
    eReturnCodeTag rc = RC_SUCCESS;
    // Each attempt first waits one second, then writes the value and reads it back; a failed write
    // or read keeps its own code and the loop tries again.
    for (;;) {
        G_pOutputMessageHandle->BeautifyDelayPrintout(iCounter--, "  Remote Update Enable ...");
        DelayMS(1000);
        rc = SetRemoteUpdateEnableConfig(u8Value);
        if (rc == RC_SUCCESS) {
            uint8_t u8ReadBack = 0;
            rc = GetRemoteUpdateEnableConfig(&u8ReadBack);
            if (rc == RC_SUCCESS && u8ReadBack == u8Value) {
                break;
            }
            if (rc == RC_SUCCESS) {
                Print(REDIRECT_DEBUG,
                      "\n   Returned remote update enable status does not equal to the set one");
                // A value read back that differs is turned into a failure, so the timeout below
                // reports it.
                rc = RC_FAILED;
            }
        }
        // The bound, u16PhaseOneWaitingTime, is checked only after an attempt, so at least one
        // attempt is made even with a bound of zero.
        if (sWait.Expired(m_rSettings.u16PhaseOneWaitingTime)) {
            break;
        }
    }
    Print(REDIRECT_DEBUG, "   Start checking whether remote update is enabled at %s",
          PlatformCtime(sWait.Start()));
    // The stop is when the loop ended; an enable that took hold reports the seconds of the
    // attempt before it.
    Print(REDIRECT_DEBUG, "   Stop checking whether remote update is enabled at %s",
          PlatformCtime(sWait.TakeTime()));
    Print(REDIRECT_DEBUG, "   Elapsed time = %2.0f seconds\n", sWait.Elapsed());
    if (rc != RC_SUCCESS) {
        Print(REDIRECT_DEBUG, "   Remote Update Enable timeout\n");
        Print(REDIRECT_NORMAL, "\n");
        // Every failure, a rejected write as much as a mismatch, ends as the enable timeout code.
        return static_cast<eReturnCodeTag>(RC_REMOTE_ENABLE_FAILED + RC_TIMEOUT_LIMIT);
    }
    Print(REDIRECT_DEBUG, "   Remote Update Enable OK\n");
    G_pOutputMessageHandle->ClearOneLine(REDIRECT_PROGRESS);
    Print(REDIRECT_PROGRESS, "\r   Remote Update Enable OK\n");
    return RC_SUCCESS;
}

template <typename TSetFn, typename TReadBackFn>
eReturnCodeTag TRemoteUpdate::AssignItem(const sAssignItemTag& sItem, TSetFn fnSet,
                                         TReadBackFn fnReadBackEquals) {
    int iCounter = SPINNER_START;
    eReturnCodeTag rc = RC_FAILED;
    // Attempts run from 0 to u8ExtConfigRetryCount inclusive, so a count of 2 gives three
    // attempts, back to back with no pause; the int counter cannot wrap even when the count is
    // 255.
    for (int iAttempt = 0; iAttempt <= m_rSettings.u8ExtConfigRetryCount; ++iAttempt) {
        Print(REDIRECT_DEBUG, "%s", sItem.pchFirstLine);
        G_pOutputMessageHandle->BeautifyDelayPrintout(iCounter--, sItem.pchProgressLabel);
        rc = fnSet();
        if (rc != RC_SUCCESS) {
            // A failed write skips the read-back and keeps the write's code for the next attempt
            // or for the final check.
            continue;
        }
        bool bEqual = false;
        rc = fnReadBackEquals(&bEqual);
        if (rc == RC_SUCCESS && bEqual) {
            break;
        }
        if (rc == RC_SUCCESS) {
            Print(REDIRECT_DEBUG, "%s", sItem.pchMismatchLine);
            rc = RC_FAILED;
        }
    }
    if (rc != RC_SUCCESS) {
        Print(REDIRECT_NORMAL, "\n");
        // For example, the connection retry item fails with RC_ASSIGN_CONNECTION_RETRY_FAILED +
        // RC_RETRY_LIMIT.
        return static_cast<eReturnCodeTag>(sItem.iFailureCode + RC_RETRY_LIMIT);
    }
    Print(REDIRECT_DEBUG, "%s", sItem.pchOkDebugLine);
    G_pOutputMessageHandle->ClearOneLine(REDIRECT_PROGRESS);
    Print(REDIRECT_PROGRESS, "%s", sItem.pchOkProgressLine);
    return RC_SUCCESS;
}

// The lambdas capture by reference, and both run inside AssignItem before this call returns.
eReturnCodeTag TRemoteUpdate::AssignOneByteItem(const sAssignItemTag& sItem, uint8_t u8Value) {
    return AssignItem(
        sItem, [&] { return sItem.pfnSet(u8Value); },
        [&](bool* pbEqual) {
            // Starts at zero so a failed read still leaves a defined value to compare; AssignItem
            // ignores the comparison unless the read succeeded.
            uint8_t u8ReadBack = 0;
            const eReturnCodeTag rc = sItem.pfnGet(&u8ReadBack);
            *pbEqual = u8ReadBack == u8Value;
            return rc;
        });
}

eReturnCodeTag TRemoteUpdate::AssignFirmwareUpdateConnectionRetry(uint8_t u8Value) {
    // The item's texts and calls are built once, on the first call.
    static const sAssignItemTag ksItem = {
        "\n   Assign Connection Retry",
        "  Assign Connection Retry ...",
        "\n   Returned connection retry does not equal to the set one",
        "   Assign Connection Retry OK\n",
        "\r   Assign Connection Retry OK\n",
        RC_ASSIGN_CONNECTION_RETRY_FAILED,
        SetConnectionRetryConfig,
        GetConnectionRetryConfig,
    };
    return AssignOneByteItem(ksItem, u8Value);
}

eReturnCodeTag TRemoteUpdate::AssignFirmwareUpdateRetryInterval(uint8_t u8Value) {
    static const sAssignItemTag ksItem = {
        "\n   Assign Connection Retry Interval",
        "  Assign Connection Retry Interval ...",
        "\n   Returned retry interval does not equal to the set one",
        "   Assign Connection Retry Interval OK\n",
        "\r   Assign Connection Retry Interval OK\n",
        RC_ASSIGN_RETRY_INTERVAL_FAILED,
        SetRetryIntervalConfig,
        GetRetryIntervalConfig,
    };
    return AssignOneByteItem(ksItem, u8Value);
}

eReturnCodeTag TRemoteUpdate::AssignFirmwareUpdateDelayTime(uint8_t u8Value) {
    static const sAssignItemTag ksItem = {
        "\n   Assign Remote Update Delay Time",
        "  Assign Remote Update Delay Time ...",
        "\n   Returned delay time does not equal to the set one",
        "   Assign Remote Update Delay Time OK\n",
        "\r   Assign Remote Update Delay Time OK\n",
        RC_ASSIGN_DELAY_TIME_FAILED,
        SetDelayTimeConfig,
        GetDelayTimeConfig,
    };
    return AssignOneByteItem(ksItem, u8Value);
}

eReturnCodeTag TRemoteUpdate::AssignFirmwareUpdateURI(const uint8_t* pu8URIRecord) {
    static const sAssignItemTag ksItem = {
        "\n   Assign Remote Update URI : ",
        "  Assign Remote Update URI ...",
        "\n   Returned URI does not equal to the set one",
        "   Assign Remote Update URI OK\n",
        "\r   Assign Remote Update URI OK\n",
        RC_ASSIGN_URI_FAILED,
        nullptr,
        nullptr,
    };
    // 256 bytes hold the largest record: one length byte and 255 characters. The buffer is zeroed
    // once and shared by all attempts.
    uint8_t au8ReadBack[256] = {};
    return AssignItem(
        ksItem, [&] { return SetURIConfig(pu8URIRecord); },
        [&](bool* pbEqual) {
            // The comparison that follows covers the length byte and the characters, e.g. 11 bytes
            // for a 10-character URI, so a different length fails at the first byte. It is made
            // even when the read failed, but AssignItem then disregards it.
            const eReturnCodeTag rc = GetURIConfig(au8ReadBack, pu8URIRecord);
            if (rc == RC_SUCCESS) {
                // Both records are printed from their length byte on, bounded by the
                // length they carry (a 255-character URI fills the record to the end).
                const std::vector<sTextSpanTag> asSecrets = FindUriSecrets(std::string_view(
                    reinterpret_cast<const char*>(&pu8URIRecord[1]), pu8URIRecord[0]));
                for (const uint8_t* pu8Record :
                     {pu8URIRecord, static_cast<const uint8_t*>(au8ReadBack)}) {
                    Print(REDIRECT_DEBUG, "pai8SetBuffer = %s\n",
                          ShownUriRecord(pu8Record, asSecrets).c_str());
                }
            }
            *pbEqual = memcmp(au8ReadBack, pu8URIRecord, pu8URIRecord[0] + 1u) == 0;
            return rc;
        });
}

eReturnCodeTag TRemoteUpdate::FirmwareUpdateByNetworking(uint8_t* pu8Handle, uint8_t u8Entity,
                                                         uint8_t u8Options) {
    Print(REDIRECT_DEBUG, "\n   Update Firmware : ");
    const uint8_t u8Flags = UpdateFirmwareFlags(u8Entity);
    // Install options are sent only when G_UseInstallOptions is 1; otherwise u8Options goes
    // unused. Both forms pass the handle pointer to UpdateFirmware.
    return G_UseInstallOptions == 1
               ? UpdateFirmware(UPDATE_OP_NETWORK, u8Flags, u8Options, pu8Handle)
               : UpdateFirmware(UPDATE_OP_NETWORK, u8Flags, pu8Handle);
}
