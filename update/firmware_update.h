#pragma once

#include <cstdint>

#include "app/settings.h"
#include "bmc/bmc_info.h"
#include "image/image_header.h"
#include "output/return_codes.h"

/// Runs one firmware update for one BMC, by virtual USB or from a URI, and
/// holds the URI and the LAN connection values that the command line gives.
class TFirmwareUpdate {
  public:
    TFirmwareUpdate();

    /// The whole virtual-USB update.
    eReturnCodeTag DoUSBFwUpdate(const sBMCInformationTag* psBMC, const sImageHeaderTag* psImage);
    /// The whole remote update.
    eReturnCodeTag DoRemoteFwUpdate(const sBMCInformationTag* psBMC);
    /// Copies the settings that the update reads.
    void SetFwUpdateSettings(const sProgramSettingsTag* psSettings);

    /// Stores the URI as a counted string; a text longer than 255 characters is refused (-1).
    int SetURI(const char* pchURI);
    const uint8_t* GetURI() const { return pu8URI; }
    /// Each stores the text, or returns -1 and leaves the field empty when it is too long.
    int SetHostIP(const char* pchText);
    int SetUserName(const char* pchText);
    int SetPassWord(const char* pchText);
    int SetLanIF(const char* pchText);
    const char* GetHostIP() const { return achHostIP; }
    const char* GetUserName() const { return achUserName; }
    const char* GetPassWord() const { return achPassWord; }
    const char* GetLanIF() const { return achLanIF; }
    uint8_t GetUSBDeviceMinSize() const { return u8USBDeviceMinSize; }

  private:
    uint8_t u8USBDeviceMinSize = 0;
    uint8_t au8URIRecord[256] = {};
    uint8_t* pu8URI = nullptr;
    char achHostIP[16] = {};
    char achUserName[40] = {};
    char achPassWord[40] = {};
    char achLanIF[40] = {};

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
    uint8_t u8EntityID = 0;
    uint8_t u8InstallOptions = 0;
};

/// Creates G_pFirmwareUpdate with the LAN interface "lan"; 0, or 1.
int FwUpdateConstructor();
/// Destroys G_pFirmwareUpdate and clears it.
void FwUpdateDestructor();
