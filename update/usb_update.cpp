/*
 * Drives a firmware update over a virtual USB stick provided by the BMC. Run starts the stick
 * session and then executes kasSteps in order: request an update handle, list devices, issue phase
 * one, wait for the ready status, find the stick, copy the image, detach, issue phase two, poll
 * the status, reset if asked, and report. The handle from the first step is kept in m_u8Handle and
 * passed to every later BMC request. The first failing step ends the run with its code, and the
 * session is undone either way.
 */
#include "update/usb_update.h"

#include "ipmi/commands/fw_update_commands.h"
#include "output/message_output.h"
#include "platform/clock.h"
#include "update/update_flags.h"
#include "update/update_status.h"
#include "update/update_steps.h"
#include "usbmedia/write_firmware.h"

namespace {

/// Polls while waiting for the ready status: at least this many, one second apart.
constexpr int MIN_READY_POLLS = 16;
/// ... and at most this many, so a BMC that never gets ready does not hold the run forever.
constexpr int MAX_READY_POLLS = 255;
/// The stick is searched for whatever its size: the BMC sizes it for the image.
constexpr unsigned int USB_DEVICE_MIN_SIZE_MB = 0;

}  // namespace

TUsbUpdate::TUsbUpdate(const sFwUpdateSettingsTag& rSettings, TWriteFirmware& rStick,
                       const sImageHeaderTag* psImage)
    : m_rSettings(rSettings),
      m_rStick(rStick),
      m_psImage(psImage),
      m_Session(rStick),
      m_Transfer(rSettings, rStick),
      m_Poll(rSettings),
      m_Reset(rSettings, psImage) {}

// Only InitiateUpdate sets m_u8Handle, so every step that sends the handle must come after it in
// this table.
const sUpdateStepTag<TUsbUpdate> TUsbUpdate::kasSteps[] = {
    {&TUsbUpdate::InitiateUpdate}, {&TUsbUpdate::ListDevicesBeforePhaseOne},
    {&TUsbUpdate::IssuePhaseOne},  {&TUsbUpdate::AwaitReady},
    {&TUsbUpdate::FindStick},      {&TUsbUpdate::CopyImage},
    {&TUsbUpdate::DetachStick},    {&TUsbUpdate::IssuePhaseTwo},
    {&TUsbUpdate::PollStatus},     {&TUsbUpdate::ResetIfAsked},
    {&TUsbUpdate::ReportSuccess},
};

eReturnCodeTag TUsbUpdate::Run() {
    m_Session.Begin();
    // Stops at the first step that does not return RC_SUCCESS, so the reset and the success line
    // are skipped after any earlier failure.
    const eReturnCodeTag rc = RunUpdateSteps<TUsbUpdate>(*this, kasSteps);
    // The device comes off the host whatever happened, so nothing stays mounted.
    m_Session.Undo();
    return rc;
}

eReturnCodeTag TUsbUpdate::InitiateUpdate() {
    const eReturnCodeTag rc =
        RequestUSBFwUpdateInit(&m_u8Handle, G_u8EntityID, m_rSettings.u8InstallOptions);
    // The one-second pause follows the request whatever its result, before the next step runs.
    DelayMS(1000);
    return rc;
}

eReturnCodeTag TUsbUpdate::ListDevicesBeforePhaseOne() {
    Print(REDIRECT_DEBUG, "\n   Get Device Name List Before Doing Phase 1 : ");
    const eReturnCodeTag rc = m_Session.ListBeforePhaseOne();
    if (rc == RC_SUCCESS) {
        Print(REDIRECT_DEBUG, "\n   Get Device Name List Before Doing Phase 1 OK\n");
    } else {
        Print(REDIRECT_NORMAL, "\n   Get Device Name List Before Doing Phase 1 Failed\n");
    }
    return rc;
}

eReturnCodeTag TUsbUpdate::IssuePhaseOne() {
    const eReturnCodeTag rc = RequestUSBFwUpdatePhaseOne(m_u8Handle);
    DelayMS(1000);
    return rc;
}

eReturnCodeTag TUsbUpdate::AwaitReady() {
    return WaitForReadyToAcceptImage(m_u8Handle);
}

// The stick object is asked first, with its own retries. Only when that search fails does the
// session try to mount a newly appeared device itself.
eReturnCodeTag TUsbUpdate::FindStick() {
    if (DetectUSBDevice() == RC_SUCCESS) {
        Print(REDIRECT_DEBUG, "\n   USB Device is found\n");
    } else if (m_Session.MountNewDevice() != RC_SUCCESS) {
        Print(REDIRECT_PROGRESS, "\r   Detecting USB Device retry limit is reached\n");
        Print(REDIRECT_DEBUG, "   Detecting USB Device retry limit is reached\n");
        Print(REDIRECT_ERROR, "   USB Device is not found\n");
        // Failure of both searches returns the sum of the USB-detect code and the retry-limit
        // code, not a single listed value.
        return static_cast<eReturnCodeTag>(RC_DETECT_USB_FAILED + RC_RETRY_LIMIT);
    }
    Print(REDIRECT_PROGRESS, "\r   Detecting USB Device :  OK");
    return RC_SUCCESS;
}

eReturnCodeTag TUsbUpdate::CopyImage() {
    return m_Transfer.CopyFwImageFile(m_psImage);
}

eReturnCodeTag TUsbUpdate::DetachStick() {
    // Any non-success from Detach is reported as RC_VMEDIA_DETACH_FAILED, so the caller does not
    // see the session's own code.
    return m_Session.Detach() == RC_SUCCESS ? RC_SUCCESS : RC_VMEDIA_DETACH_FAILED;
}

eReturnCodeTag TUsbUpdate::IssuePhaseTwo() {
    // Two seconds pass after detaching before phase two is requested.
    DelayMS(2000);
    return RequestUSBFwUpdatePhaseTwo(m_u8Handle);
}

eReturnCodeTag TUsbUpdate::PollStatus() {
    return m_Poll.DoUSBGetFwUpdateStatus(m_u8Handle);
}

eReturnCodeTag TUsbUpdate::ResetIfAsked() {
    return ResetAfterUpdate(m_Reset);
}

eReturnCodeTag TUsbUpdate::ReportSuccess() {
    return ReportUpdateSuccess();
}

// With -o given, the install options travel with the request. Otherwise the overload without them
// is used and u8Options is ignored. Example: a forced update of entity 2 sends flags 0x82.
eReturnCodeTag TUsbUpdate::RequestUSBFwUpdateInit(uint8_t* pu8Handle, uint8_t u8Entity,
                                                  uint8_t u8Options) {
    Print(REDIRECT_ERROR, "\n   Initiate Update Firmware Command : ");
    const uint8_t u8Flags = UpdateFirmwareFlags(u8Entity);
    const eReturnCodeTag rc = G_UseInstallOptions == 1
                                  ? UpdateFirmware(UPDATE_OP_USB, u8Flags, u8Options, pu8Handle)
                                  : UpdateFirmware(UPDATE_OP_USB, u8Flags, pu8Handle);
    Print(REDIRECT_ERROR, rc == RC_SUCCESS ? " OK\n" : " FAILED\n");
    return rc;
}

eReturnCodeTag TUsbUpdate::RequestUSBFwUpdatePhaseOne(uint8_t u8Handle) {
    Print(REDIRECT_ERROR, "\r   Issue USB Firmware Update Command Phase 1 : ");
    const eReturnCodeTag rc = USBFwUpdatePhase1(u8Handle);
    Print(REDIRECT_ERROR, rc == RC_SUCCESS ? " OK\n" : " FAILED\n");
    return rc;
}

eReturnCodeTag TUsbUpdate::RequestUSBFwUpdatePhaseTwo(uint8_t u8Handle) {
    Print(REDIRECT_ERROR, "\r   Issue USB Firmware Update Command Phase 2 : ");
    const eReturnCodeTag rc = USBFwUpdatePhase2(u8Handle);
    Print(REDIRECT_ERROR, rc == RC_SUCCESS ? " OK\n" : " FAILED\n");
    return rc;
}

// The percentage and whether it is present are read but dropped, so only the status byte reaches
// the caller. The status is printed only when the request succeeded.
eReturnCodeTag TUsbUpdate::RequestUSBFwUpdateGetStatus(uint8_t u8Handle, uint8_t* pu8Status) {
    Print(REDIRECT_DEBUG, "\r   Get Firmware update Status : ");
    uint8_t u8Percentage = 0;
    bool bHasPercentage = false;
    const eReturnCodeTag rc = GetUpdateStatus(u8Handle, pu8Status, &u8Percentage, &bHasPercentage);
    if (rc == RC_SUCCESS) {
        Print(REDIRECT_DEBUG, "   Status = 0x%X\n", *pu8Status);
    }
    return rc;
}

// A ready status on poll 3 does not end the loop: the wait lasts at least until poll 16, about 16
// s with the one-second delays. If ready never comes, the loop ends after 255 polls with the last
// poll's RC_SUCCESS, and the run goes on to the stick search.
eReturnCodeTag TUsbUpdate::WaitForReadyToAcceptImage(uint8_t u8Handle) {
    eReturnCodeTag rc = RC_SUCCESS;
    uint8_t u8Status = 0;
    // A BMC that is ready at once is still given the full settling time; a
    // failed poll ends the wait, as the device search then has nothing to find,
    // and so does a status by which the BMC says the update has failed.
    for (int iPolls = 1; iPolls <= MAX_READY_POLLS; ++iPolls) {
        rc = RequestUSBFwUpdateGetStatus(u8Handle, &u8Status);
        DelayMS(1000);
        if (rc != RC_SUCCESS || (u8Status == UPDATE_STATUS_READY && iPolls >= MIN_READY_POLLS)) {
            break;
        }
        char achText[STATUS_TEXT_SIZE];
        // Only the FAILED verdict stops early; the OK and UNKNOWN verdicts both keep the polling
        // going.
        if (CheckStatusCode(u8Status, achText) == STATUS_VERDICT_FAILED) {
            G_pOutputMessageHandle->ClearOneLine(REDIRECT_PROGRESS);
            Print(REDIRECT_PERCENT, "\r   Firmware Update Status: %s\n", achText);
            rc = RC_FW_UPDATE_FAILED;
            break;
        }
    }
    return rc;
}

// Makes u8USBDeviceSearchingRetry + 1 attempts, one per second. For example, 3 gives 4 tries, and
// 0 still gives one. The spinner counts down once per attempt, and the result is the last
// attempt's code.
eReturnCodeTag TUsbUpdate::DetectUSBDevice() {
    eReturnCodeTag rc = RC_FAILED;
    int iCounter = SPINNER_START;
    for (int iAttempt = 0; iAttempt <= m_rSettings.u8USBDeviceSearchingRetry; ++iAttempt) {
        Print(REDIRECT_DEBUG, "\n   Detecting USB Device");
        G_pOutputMessageHandle->BeautifyDelayPrintout(iCounter--, "  Detecting USB Device ...");
        DelayMS(1000);
        rc = m_rStick.GetVirtualUSBDevInfo(USB_DEVICE_MIN_SIZE_MB);
        if (rc == RC_SUCCESS) {
            break;
        }
    }
    return rc;
}
