/*
 * Finishes an update by resetting the BMC and waiting for it to return. For the customer-default
 * entity, DoPostUpdateReset first restores defaults and polls the restore's status until it is
 * done or times out; any failure there skips the reset. Over the IPMI LAN it sends one cold reset
 * and stops. Otherwise up to two cold resets are tried, and WaitForColdResetDone polls Get Device
 * ID. For BMC and FCB firmware it then reads the new version, and for BMC firmware with an image
 * given, compares that version with the image header.
 */
#include "update/reset_and_wait.h"

#include <cstring>

#include "image/fw_entity.h"
#include "ipmi/commands/fw_update_commands.h"
#include "ipmi/commands/version_queries.h"
#include "ipmi/transport/lan_target.h"
#include "output/message_output.h"
#include "output/text_escape.h"
#include "platform/clock.h"
#include "platform/deadline.h"
#include "update/update_flags.h"

namespace {

/// Entity names of the version line, by entity number.
const char* const kapchEntityIDStr[] = {"BMC Firmware ", "BIOS Firmware ", "PDB ",
                                        "FCB ",          "SDR ",           "Customer Def "};

/// The restore to default reports this status when it is done.
constexpr uint8_t RESET_TO_DEFAULT_DONE = 1;
/// A BMC fresh out of a cold reset is not asked before this many seconds ...
constexpr int FIRST_QUERY_AFTER_S = 10;
/// ... and not again sooner than this after a failed question.
constexpr int QUERY_GAP_S = 7;
// The loop stops at the first accepted reset.
constexpr int COLD_RESET_ATTEMPTS = 2;

// Only these entities get the spinner, the version read and the version timeout code, so the
// entity name table is indexed only with these two.
bool ReportsVersion(int iEntity) {
    return iEntity == ENTITY_BMC || iEntity == ENTITY_FCB;
}

void PrintVersionTimeout() {
    Print(REDIRECT_PROGRESS, "\r   Checking new firmware version timeout  ");
    Print(REDIRECT_DEBUG, "   Checking new firmware version timeout\n");
}

}  // namespace

eReturnCodeTag TResetAndWait::DoPostUpdateReset() {
    eReturnCodeTag rc = RC_SUCCESS;
    // Only the customer-default entity restores defaults; a failed request or wait returns its
    // code, and no reset follows.
    if (G_u8EntityID == ENTITY_CUSTOMER_DEFAULT) {
        uint8_t u8Handle = 0;
        rc = SetResetToDef(&u8Handle);
        if (rc == RC_SUCCESS) {
            Print(REDIRECT_ERROR, "   Reset To Default : ");
            rc = WaitResetToDefDone(u8Handle);
        }
    }
    if (rc != RC_SUCCESS) {
        return rc;
    }
    if (G_EnableIPMILan == 1) {
        // Over the LAN the program does not wait for the BMC to come back.
        Print(REDIRECT_ERROR, "   Cold Reset : ");
        rc = ColdReset();
        Print(REDIRECT_ERROR, rc == RC_SUCCESS ? "Done\n" : "Failed\n");
        return rc;
    }
    return DoRebootBMCAndWaitForItComesUp();
}

eReturnCodeTag TResetAndWait::WaitResetToDefDone(unsigned char u8Handle) {
    Print(REDIRECT_DEBUG, "\n   Wait Reset To Default Done ");
    TDeadline sWait;
    // Starts away from the done value, so nothing counts as done before a status has been read.
    uint8_t u8Status = 0xFF;
    bool bCompleted = false;
    int rc = RC_SUCCESS;
    // One query per second, bounded by u16PhaseOneWaitingTime; a failed query ends the loop at
    // once.
    do {
        DelayMS(1000);
        rc = GetResetToDefStatus(u8Handle, &u8Status);
        if (rc != RC_SUCCESS) {
            // The stop time moves on; the elapsed seconds stay as last computed.
            sWait.TakeTime();
            break;
        }
        if (u8Status == RESET_TO_DEFAULT_DONE) {
            Print(REDIRECT_ERROR, "Done");
            bCompleted = true;
            break;
        }
    } while (!sWait.Expired(m_rSettings.u16PhaseOneWaitingTime));

    Print(REDIRECT_DEBUG, "   Start getting firmware update status at %s",
          PlatformCtime(sWait.Start()));
    Print(REDIRECT_DEBUG, "   Stop getting firmware update status at %s",
          PlatformCtime(sWait.Stop()));
    Print(REDIRECT_DEBUG, "   Elapsed time = %2.0f seconds\n", sWait.Elapsed());
    // A failed query returns its own code without the timeout line; only running out of time gives
    // RC_FW_UPDATE_FAILED + RC_TIMEOUT_LIMIT.
    if (!bCompleted && rc == RC_SUCCESS) {
        Print(REDIRECT_ERROR, "   Timeout\n");
        rc = RC_FW_UPDATE_FAILED + RC_TIMEOUT_LIMIT;
    } else if (bCompleted) {
        Print(REDIRECT_ERROR, "\n");
    }
    return static_cast<eReturnCodeTag>(rc);
}

eReturnCodeTag TResetAndWait::DoRebootBMCAndWaitForItComesUp() {
    int iCounter = SPINNER_START;
    for (int iAttempt = 0; iAttempt < COLD_RESET_ATTEMPTS; ++iAttempt) {
        Print(REDIRECT_DEBUG, "\n   Reset BMC");
        G_pOutputMessageHandle->BeautifyDelayPrintout(iCounter--, "  Reset BMC ...");
        if (ColdReset() == RC_SUCCESS) {
            break;
        }
    }
    // A BMC that resets at once may never answer the reset itself: the wait decides.
    const eReturnCodeTag rc = WaitForColdResetDone();
    if (rc != RC_SUCCESS) {
        Print(REDIRECT_DEBUG, "\n");
    }
    return rc;
}

bool TResetAndWait::AwaitDeviceId(TDeadline& rWait, int iEntity, int* piResult) {
    const uint16_t u16Bound = m_rSettings.u16FwRebootWaitingTime;
    // Since the last failed question; none yet, so since the start.
    TDeadline sSinceFailure = rWait;
    int iCounter = SPINNER_START;
    // The first question comes after 10 s, or one second before the bound when the bound is 10 or
    // less. A bound of 5 waits 4 s, and a bound of 0 gives -1, so asking may start on the first
    // pass.
    const int iFirstQueryAfter =
        u16Bound > FIRST_QUERY_AFTER_S ? FIRST_QUERY_AFTER_S : u16Bound - 1;
    do {
        if (ReportsVersion(iEntity)) {
            G_pOutputMessageHandle->BeautifyDelayPrintout(iCounter--,
                                                          "  Checking new firmware version ...  ");
        }
        // Later questions wait at least QUERY_GAP_S after a failure; with a bound of 60, a failure
        // at 10 s puts the next question at 17 s or later. Bounds of 7 s or less skip the gap.
        if (rWait.Elapsed() >= iFirstQueryAfter &&
            (sSinceFailure.Measure() >= QUERY_GAP_S || u16Bound <= QUERY_GAP_S)) {
            uint8_t au8Revision[2] = {};
            *piResult = GetDeviceID(au8Revision);
            if (*piResult == RC_SUCCESS) {
                return true;
            }
            Print(REDIRECT_DEBUG, "   Get Device ID Failed\n");
            sSinceFailure.Restart();
        }
        DelayMS(1000);
    } while (!rWait.Expired(u16Bound));
    // On false, *piResult holds the last Get Device ID failure, or stays as the caller set it if
    // no question was asked.
    return false;
}

bool TResetAndWait::MatchesImageVersion(const char* pchVersion) {
    const sImageHeaderTag* psImage = m_psImage;
    // Compares at most VERSION_TEXT_FIELD_SIZE bytes, so a full field needs no terminator.
    const bool bSame = strncmp(pchVersion, psImage->achFwVersionStr, VERSION_TEXT_FIELD_SIZE) == 0;
    if (!bSame) {
        Print(REDIRECT_ERROR, "   Versions are different! \n");
    }
    char achImageVersion[sizeof psImage->achFwVersionStr];
    memcpy(achImageVersion, psImage->achFwVersionStr, sizeof achImageVersion);
    // The header field may lack a terminator, so the copy's last byte is forced to one before
    // formatting.
    achImageVersion[sizeof achImageVersion - 1] = '\0';
    char achFormatted[VERSION_TEXT_FIELD_SIZE] = {};
    if (formatQRVFirmwareVersion(achImageVersion, achFormatted) == RC_SUCCESS) {
        Print(REDIRECT_NORMAL, "   Image Version: %s \n", EscapeText(achFormatted).c_str());
    }
    return bSame;
}

int TResetAndWait::CheckNewVersion(int iEntity) {
    char achVersion[VERSION_TEXT_FIELD_SIZE] = {};
    // FCB firmware has its own version query; every other entity uses the QRV query.
    int rc = iEntity == ENTITY_FCB ? GetFCBFirmwareVersion(achVersion)
                                   : GetQRVFirmwareVersion(achVersion);
    if (rc != RC_SUCCESS) {
        PrintVersionTimeout();
        return RC_GET_FW_VERSION_FAILED + RC_TIMEOUT_LIMIT;
    }
    // The remote path reads no image file: nothing to compare the BMC's version with.
    if (iEntity == ENTITY_BMC && m_psImage && !MatchesImageVersion(achVersion)) {
        rc = RC_FAILED;
    }
    // One byte larger than the field, so the copied version is always terminated.
    char achRead[VERSION_TEXT_FIELD_SIZE + 1] = {};
    memcpy(achRead, achVersion, VERSION_TEXT_FIELD_SIZE);
    char achFormatted[VERSION_TEXT_FIELD_SIZE] = {};
    if (formatQRVFirmwareVersion(achRead, achFormatted) == RC_SUCCESS) {
        Print(REDIRECT_NORMAL, "   %sVersion: %s \n", kapchEntityIDStr[iEntity],
              EscapeText(achFormatted).c_str());
    }
    return rc;
}

eReturnCodeTag TResetAndWait::WaitForColdResetDone() {
    const int iEntity = G_u8EntityID;
    int rc = RC_SUCCESS;
    TDeadline sWait;
    // When the BMC never answers, rc keeps the last Get Device ID failure.
    if (AwaitDeviceId(sWait, iEntity, &rc)) {
        Print(REDIRECT_PROGRESS, "\r%40s\r", "");
        Print(REDIRECT_DEBUG, "   Get Device ID OK\n");
        if (ReportsVersion(iEntity)) {
            rc = CheckNewVersion(iEntity);
        }
        sWait.Measure();
    }
    Print(REDIRECT_DEBUG, "   Cold Reset Command at %s", PlatformCtime(sWait.Start()));
    Print(REDIRECT_DEBUG, "   BMC comes up from Cold Reset at %s", PlatformCtime(sWait.Stop()));
    Print(REDIRECT_DEBUG, "   Elapsed time = %2.0f seconds\n", sWait.Elapsed());
    // For BMC and FCB, every failure, including a version mismatch from CheckNewVersion, becomes
    // the version timeout code; other entities return the device-ID result unchanged.
    if (ReportsVersion(iEntity) && rc != RC_SUCCESS) {
        PrintVersionTimeout();
        rc = RC_GET_FW_VERSION_FAILED + RC_TIMEOUT_LIMIT;
    }
    return static_cast<eReturnCodeTag>(rc);
}
