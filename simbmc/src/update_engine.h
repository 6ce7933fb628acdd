// The firmware-update side of the BMC: Update Firmware and its queries, the
// two USB phases, Get Update Status and the version that a flash leaves.
#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "ext_config_store.h"
#include "sim_types.h"
#include "status_script.h"
#include "uri_download.h"
#include "virtual_media.h"

namespace simbmc {

/// Where the one update the BMC runs at a time stands.
enum eUpdateStageTag : std::uint8_t {
    UPDATE_NONE = 0,
    UPDATE_USB_INIT = 1,    ///< USB update initiated, phase one not yet sent
    UPDATE_USB_PHASE1 = 2,  ///< disk attached (or attaching) for the host
    UPDATE_USB_PHASE2 = 3,  ///< disk detached, image being flashed
    UPDATE_REMOTE = 4       ///< image being fetched by URI, checked and flashed
};

/// Runs updates; the running firmware's version texts live here too because
/// a flash followed by a cold reset changes them.
class TUpdateEngine {
  public:
    /// pMedia may be null: no virtual disk, USB images take the scenario version.
    TUpdateEngine(const sScenarioTag& sScenario, std::unique_ptr<TVirtualMedia> pMedia);
    /// Waits for a disk operation still running.
    ~TUpdateEngine();

    /// Update Firmware (0x08/0x01): start an update or answer a 0xAA query.
    sReplyTag UpdateFirmware(const std::vector<std::uint8_t>& au8Req,
                             const TExtConfigStore& oExtConfig);
    /// USB phase command (0x08/0x04): handle, 0 = phase one, 1 = phase two.
    sReplyTag Phase(const std::vector<std::uint8_t>& au8Req);
    /// Get Update Status (0x08/0x02) at time dNow (seconds).
    sReplyTag GetStatus(const std::vector<std::uint8_t>& au8Req, double dNow);
    /// Cold reset: a completed flash becomes the running firmware.
    void ColdReset();

    /// Version text of the running BMC firmware.
    const std::string& VersionText() const { return m_strVersionText; }
    /// Running FCB firmware version, two packed-BCD bytes.
    const std::uint8_t* FcbVersion() const { return m_au8FcbVersion; }

  private:
    /// Result of a disk operation run in the background.
    struct sMediaResultTag {
        bool bOk = false;
        std::string strError;
        std::vector<std::uint8_t> au8Header;
    };

    /// True when no disk operation runs any more (collecting its result).
    bool MediaSettled();
    sReplyTag StartUpdate(const std::vector<std::uint8_t>& au8Req,
                          const TExtConfigStore& oExtConfig);
    /// Starts fetching the stored URI; false when no usable URI is stored.
    bool StartDownload(const TExtConfigStore& oExtConfig);
    /// Status of a remote update at time dNow: the transfer's own until the
    /// image is here and checked, then the scripted flash.
    sStatusStepTag RemoteStatus(double dNow);

    const sScenarioTag& m_sScenario;
    std::unique_ptr<TVirtualMedia> m_pMedia;
    TUriDownload m_oDownload;
    std::string m_strVersionText;
    std::uint8_t m_au8FcbVersion[2];

    std::uint8_t m_u8LastHandle = 0;
    std::uint8_t m_u8Handle = 0;  ///< handle of the current update, 0 = none
    std::uint8_t m_u8Entity = 0;
    eUpdateStageTag m_eStage = UPDATE_NONE;
    TStatusScript m_oScript;
    std::future<sMediaResultTag> m_futMedia;
    bool m_bStepFailed = false;       ///< a disk step or the image check failed
    std::uint8_t m_u8FailStatus = 0;  ///< status reported after a failed step
    std::string m_strPendingVersion;  ///< version of the image being flashed
    bool m_bFlashed = false;          ///< completion was reported
    bool m_bImageChecked = false;     ///< the fetched image passed its check
};

}  // namespace simbmc
