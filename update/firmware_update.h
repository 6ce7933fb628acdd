#pragma once

#include <cstdint>

#include "bmc/bmc_info.h"
#include "image/fw_entity.h"
#include "image/image_header.h"
#include "output/return_codes.h"
#include "update/update_settings.h"
#include "update/update_status.h"

/// Runs one firmware update for one BMC, by virtual USB or from a URI, and
/// holds the URI and the LAN connection values that the command line gives.
class TFirmwareUpdate {
  public:
    TFirmwareUpdate();

    /// The whole virtual-USB update.
    eReturnCodeTag DoUSBFwUpdate(const sBMCInformationTag* psBMC, const sImageHeaderTag* psImage);
    /// The whole remote update.
    eReturnCodeTag DoRemoteFwUpdate(const sBMCInformationTag* psBMC);
    /// Takes a copy of the settings that the updates read.
    void SetFwUpdateSettings(const sFwUpdateSettingsTag& sSettings);
    /// The image whose version the BMC must run after the reset; null when there is none to
    /// compare with (the remote path reads no image file).
    void SetImageHeader(const sImageHeaderTag* psImage) { m_psImage = psImage; }

    // Steps of the virtual-USB update.
    eReturnCodeTag RequestUSBFwUpdateInit(uint8_t* pu8Handle, uint8_t u8Entity,
                                          uint8_t u8InstallOptions);
    eReturnCodeTag RequestUSBFwUpdatePhaseOne(uint8_t u8Handle);
    eReturnCodeTag RequestUSBFwUpdatePhaseTwo(uint8_t u8Handle);
    eReturnCodeTag RequestUSBFwUpdateGetStatus(uint8_t u8Handle, uint8_t* pu8Status);
    /// Waits after phase one until the BMC reports it is ready for the image.
    eReturnCodeTag WaitForReadyToAcceptImage(uint8_t u8Handle);
    eReturnCodeTag DetectUSBDevice();
    /// Writes the image onto the stick, and reads it back and compares it when asked to; the
    /// read-back copy is made in a directory of this run's own, never in the working directory.
    eReturnCodeTag CopyFwImageFile(const sImageHeaderTag* psImage);
    /// 0 when the read-back file holds the same bytes as the image's open file, 1 otherwise.
    int compareFiles(const sImageHeaderTag* psImage, const char* pchReadBack);
    void waitForImageTransferComplete();

    // Steps of the remote update.
    eReturnCodeTag EnableRemoteFirmwareUpdate(uint8_t u8Value);
    eReturnCodeTag AssignFirmwareUpdateURI(const uint8_t* pu8URIRecord);
    eReturnCodeTag AssignFirmwareUpdateConnectionRetry(uint8_t u8Value);
    eReturnCodeTag AssignFirmwareUpdateRetryInterval(uint8_t u8Value);
    eReturnCodeTag AssignFirmwareUpdateDelayTime(uint8_t u8Value);
    eReturnCodeTag FirmwareUpdateByNetworking(uint8_t* pu8Handle, uint8_t u8Entity,
                                              uint8_t u8InstallOptions);

    // Status polls.
    /// Text of an update status byte; 0 in progress or done, 1 failed, 42 unknown.
    eStatusVerdictTag CheckStatusCode(uint8_t u8Status, char* pchText);
    eReturnCodeTag DoUSBGetFwUpdateStatus(uint8_t u8Handle);
    eReturnCodeTag DoGetRemoteFwUpdateStatus(uint8_t u8Handle);

    // Resets and waits after an update.
    /// Restore to default (customer defaults), then the cold reset and the wait.
    eReturnCodeTag DoPostUpdateReset();
    eReturnCodeTag WaitResetToDefDone(unsigned char u8Handle);
    eReturnCodeTag DoRebootBMCAndWaitForItComesUp();
    eReturnCodeTag WaitForColdResetDone();

    /// Stores the URI as a counted string; a text longer than 255 characters is refused (-1).
    int SetURI(const char* pchURI);
    const uint8_t* GetURI() const { return pu8URI; }

  private:
    struct sStatusPollTag;
    struct sAssignItemTag;
    eReturnCodeTag PollUpdateStatus(uint8_t u8Handle, const sStatusPollTag& sPoll);
    template <typename TSetFn, typename TReadBackFn>
    eReturnCodeTag AssignItem(const sAssignItemTag& sItem, TSetFn fnSet,
                              TReadBackFn fnReadBackEquals);
    eReturnCodeTag AssignOneByteItem(const sAssignItemTag& sItem, uint8_t u8Value);

    const sImageHeaderTag* m_psImage = nullptr;
    uint8_t u8USBDeviceMinSize = 0;
    uint8_t au8URIRecord[256] = {};
    uint8_t* pu8URI = nullptr;

    uint16_t u16PhaseOneWaitingTime = 0;
    uint16_t u16FwUpdateWaitingTime = 0;
    uint16_t u16FwRebootWaitingTime = 0;
    uint16_t u8USBDeviceSearchingRetry = 0;
    uint16_t u16ImageTransferDelayTime = 0;
    uint8_t bCopyBackAndCompareUSBImage = 0;
    uint8_t u8ConnectionRetryInterval = 0;
    uint8_t u8DelayTime = 0;
    uint8_t u8ConnectionRetryCount = 0;
    uint8_t u8ExtConfigRetryCount = 0;
    uint8_t u8InstallOptions = 0;
};

/// The flags byte of Update Firmware: bit 7 when a forced update was asked for, the entity in bits
/// 0-2.
uint8_t UpdateFirmwareFlags(uint8_t u8Entity);

/// The update orchestrator; null before FwUpdateConstructor and after FwUpdateDestructor.
extern TFirmwareUpdate* G_pFirmwareUpdate;

/// Creates G_pFirmwareUpdate with the LAN interface "lan"; 0, or 1.
int FwUpdateConstructor();
/// Destroys G_pFirmwareUpdate and clears it.
void FwUpdateDestructor();
