#pragma once

#include <cstdint>

#include "image/image_header.h"
#include "output/return_codes.h"
#include "update/update_settings.h"

class TDeadline;

/// The resets after an update and the waits for the BMC to finish them.
class TResetAndWait {
  public:
    /// psImage: the image whose version the BMC must run after the reset; null when there is none
    /// to compare with (the remote path reads no image file).
    TResetAndWait(const sFwUpdateSettingsTag& rSettings, const sImageHeaderTag* psImage)
        : m_rSettings(rSettings), m_psImage(psImage) {}

    /// Restore to default (customer defaults), then the cold reset and the wait.
    eReturnCodeTag DoPostUpdateReset();
    eReturnCodeTag WaitResetToDefDone(unsigned char u8Handle);
    eReturnCodeTag DoRebootBMCAndWaitForItComesUp();
    eReturnCodeTag WaitForColdResetDone();

  private:
    /// Asks for the device ID until the BMC answers or the wait runs out; true when it answered.
    bool AwaitDeviceId(TDeadline& rWait, int iEntity, int* piResult);
    /// Reads the new version, shows it and, for BMC firmware, compares it with the image's.
    int CheckNewVersion(int iEntity);
    /// Shows the image's version; false when the BMC's differs from it.
    bool MatchesImageVersion(const char* pchVersion);

    const sFwUpdateSettingsTag& m_rSettings;
    const sImageHeaderTag* m_psImage;
};
