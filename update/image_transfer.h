#pragma once

#include "image/image_header.h"
#include "output/return_codes.h"
#include "update/update_settings.h"

class TPrivateDir;
class TWriteFirmware;

/// Puts the image onto the stick, and reads it back and compares it when the settings ask to.
class TImageTransfer {
  public:
    TImageTransfer(const sFwUpdateSettingsTag& rSettings, TWriteFirmware& rStick)
        : m_rSettings(rSettings), m_rStick(rStick) {}

    /// Writes the image onto the stick, and reads it back and compares it when asked to; the
    /// read-back copy is made in a directory of this run's own, never in the working directory.
    eReturnCodeTag CopyFwImageFile(const sImageHeaderTag* psImage);
    /// 0 when the read-back file holds the same bytes as the image's open file, 1 otherwise.
    int compareFiles(const sImageHeaderTag* psImage, const char* pchReadBack);

  private:
    /// One attempt: the write, the wait and, with a directory for it, the read-back and the
    /// comparison.
    int CopyOnce(const sImageHeaderTag* psImage, const TPrivateDir* pReadBackDir);
    void waitForImageTransferComplete();

    const sFwUpdateSettingsTag& m_rSettings;
    TWriteFirmware& m_rStick;
};
