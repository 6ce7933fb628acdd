#pragma once

#include <cstdint>

#include "bmc/bmc_info.h"
#include "image/image_header.h"
#include "output/return_codes.h"
#include "update/update_settings.h"

/// Runs one firmware update for one BMC, by virtual USB or from a URI, and holds the URI that the
/// command line gives and the settings handed down to it; each update hands these, with the
/// stick and the image, to the path that runs it.
class TFirmwareUpdate {
  public:
    TFirmwareUpdate();

    /// The whole virtual-USB update.
    eReturnCodeTag DoUSBFwUpdate(const sBMCInformationTag* psBMC, const sImageHeaderTag* psImage);
    /// The whole remote update.
    eReturnCodeTag DoRemoteFwUpdate(const sBMCInformationTag* psBMC);
    /// Takes a copy of the settings that the updates read.
    void SetFwUpdateSettings(const sFwUpdateSettingsTag& sSettings) { m_sSettings = sSettings; }

    /// Stores the URI as a counted string; a text longer than 255 characters is refused (-1).
    int SetURI(const char* pchURI);
    const uint8_t* GetURI() const { return pu8URI; }

  private:
    sFwUpdateSettingsTag m_sSettings{};
    uint8_t au8URIRecord[256] = {};
    uint8_t* pu8URI = nullptr;
};

/// The update orchestrator; null before FwUpdateConstructor and after FwUpdateDestructor.
extern TFirmwareUpdate* G_pFirmwareUpdate;

/// Creates G_pFirmwareUpdate with the LAN interface "lan"; 0, or 1.
int FwUpdateConstructor();
/// Destroys G_pFirmwareUpdate and clears it.
void FwUpdateDestructor();
