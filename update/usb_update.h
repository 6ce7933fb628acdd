#pragma once

#include <cstdint>

#include "image/image_header.h"
#include "output/return_codes.h"
#include "update/image_transfer.h"
#include "update/reset_and_wait.h"
#include "update/status_poll.h"
#include "update/update_settings.h"
#include "update/update_steps.h"
#include "usbmedia/stick_session.h"

class TWriteFirmware;

/// The virtual-USB update: the BMC attaches a stick, the image is copied onto it, the BMC
/// flashes it.
class TUsbUpdate {
  public:
    TUsbUpdate(const sFwUpdateSettingsTag& rSettings, TWriteFirmware& rStick,
               const sImageHeaderTag* psImage);

    /// The whole update, step by step; the stick comes off the host whatever happened.
    eReturnCodeTag Run();

    eReturnCodeTag RequestUSBFwUpdateInit(uint8_t* pu8Handle, uint8_t u8Entity,
                                          uint8_t u8InstallOptions);
    eReturnCodeTag RequestUSBFwUpdatePhaseOne(uint8_t u8Handle);
    eReturnCodeTag RequestUSBFwUpdatePhaseTwo(uint8_t u8Handle);
    eReturnCodeTag RequestUSBFwUpdateGetStatus(uint8_t u8Handle, uint8_t* pu8Status);
    /// Waits after phase one until the BMC reports it is ready for the image.
    eReturnCodeTag WaitForReadyToAcceptImage(uint8_t u8Handle);
    eReturnCodeTag DetectUSBDevice();

  private:
    /// The steps of Run, in order.
    static const sUpdateStepTag<TUsbUpdate> kasSteps[];
    eReturnCodeTag InitiateUpdate();
    eReturnCodeTag ListDevicesBeforePhaseOne();
    eReturnCodeTag IssuePhaseOne();
    eReturnCodeTag AwaitReady();
    eReturnCodeTag FindStick();
    eReturnCodeTag CopyImage();
    eReturnCodeTag DetachStick();
    eReturnCodeTag IssuePhaseTwo();
    eReturnCodeTag PollStatus();
    eReturnCodeTag ResetIfAsked();
    eReturnCodeTag ReportSuccess();

    const sFwUpdateSettingsTag& m_rSettings;
    TWriteFirmware& m_rStick;
    const sImageHeaderTag* m_psImage;
    TStickSession m_Session;
    TImageTransfer m_Transfer;
    TStatusPoll m_Poll;
    TResetAndWait m_Reset;
    uint8_t m_u8Handle = 0;
};
