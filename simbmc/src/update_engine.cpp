/*
 * Runs one firmware update at a time for the simulated BMC. UpdateFirmware starts either a remote
 * update, which fetches the URI stored in the extended configuration in the background, or a USB
 * update, whose two phase commands attach and then detach a virtual disk on a worker task.
 * GetStatus reports one of these: the disk work's interim status while it runs, a failed step's
 * status, the transfer's own progress, or the scripted sequence for the current stage. ColdReset
 * turns a reported flash into the running version and clears the update once no disk work remains.
 */
#include "update_engine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "image_version.h"

namespace simbmc {
namespace {

/// Update Firmware operations (first request byte).
constexpr std::uint8_t OP_UPDATE_BY_NETWORK = 0x01;
constexpr std::uint8_t OP_INIT_USB_UPDATE = 0x03;
constexpr std::uint8_t OP_QUERY = 0xAA;
/// Second byte of a query.
constexpr std::uint8_t QUERY_VERSION_TEXT = 0x02;
constexpr std::uint8_t QUERY_TASK_ID = 0x03;
/// The flags byte carries the entity in its low three bits.
constexpr std::uint8_t FLAGS_ENTITY_MASK = 0x07;
constexpr std::uint8_t ENTITY_BMC = 0;
constexpr std::uint8_t ENTITY_FCB = 3;
/// Remote-update items read from the extended configuration.
constexpr std::uint8_t AID_REMOTE_ENABLE = 1;
constexpr std::uint8_t AID_URI = 3;
constexpr std::uint8_t AID_RETRY_COUNT = 4;
constexpr std::uint8_t AID_RETRY_INTERVAL = 5;  ///< in units of five seconds
constexpr std::uint8_t AID_DELAY_TIME = 6;      ///< seconds
constexpr std::uint32_t RETRY_INTERVAL_UNIT_SEC = 5;
/// Completion code for "an update is already in progress".
constexpr std::uint8_t CC_UPDATE_IN_PROGRESS = 0x81;
/// Enough of an image to hold its header.
constexpr std::size_t IMAGE_HEADER_BYTES = 156;

}  // namespace

// m_sScenario is a reference, so the scenario must outlive the engine. The version texts are
// copied so that a flash can change them without touching the scenario.
TUpdateEngine::TUpdateEngine(const sScenarioTag& sScenario, std::unique_ptr<TVirtualMedia> pMedia)
    : m_sScenario(sScenario),
      m_pMedia(std::move(pMedia)),
      m_strVersionText(sScenario.strVersionText),
      m_au8FcbVersion{sScenario.au8FcbVersion[0], sScenario.au8FcbVersion[1]} {}

// Blocks until an attach or detach still running on the worker has returned, because that work
// uses the disk object this engine owns.
TUpdateEngine::~TUpdateEngine() {
    if (m_futMedia.valid()) {
        m_futMedia.wait();
    }
}

// Polls the future without blocking. Once it is ready, get() consumes it, so valid() turns false
// and later calls return true at once. A failed operation sets the failed-step status that
// GetStatus reports. After a detach, the header's version becomes the pending version.
bool TUpdateEngine::MediaSettled() {
    if (!m_futMedia.valid()) {
        return true;
    }
    if (m_futMedia.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        return false;
    }
    sMediaResultTag sResult = m_futMedia.get();
    if (!sResult.bOk) {
        std::fprintf(stderr, "simbmc: virtual media: %s\n", sResult.strError.c_str());
        m_bStepFailed = true;
        m_u8FailStatus = STATUS_GENERAL_ERROR;
        return true;
    }
    // The header is read only in phase two, the stage in which the detach was started; an attach
    // result carries no header.
    if (m_eStage == UPDATE_USB_PHASE2) {
        std::optional<std::string> ostrVersion = ParseBmcImageVersion(sResult.au8Header);
        if (m_u8Entity == ENTITY_BMC && !ostrVersion) {
            std::fprintf(stderr, "simbmc: firmimg.d6 holds no BMC version string\n");
            m_bStepFailed = true;
            m_u8FailStatus = STATUS_INCORRECT_IMAGE;
            return true;
        }
        // Images of other entities may lack a version and leave the pending version empty.
        m_strPendingVersion = ostrVersion.value_or("");
    }
    return true;
}

sReplyTag TUpdateEngine::UpdateFirmware(const std::vector<std::uint8_t>& au8Req,
                                        const TExtConfigStore& oExtConfig) {
    if (au8Req.size() < 2) {  // operation and flags (or query selector) at least
        return {true, {CC_REQUEST_LENGTH_INVALID}};
    }
    if (au8Req[0] != OP_QUERY) {
        return StartUpdate(au8Req, oExtConfig);
    }
    if (au8Req[1] == QUERY_VERSION_TEXT) {
        // The reply is the code, a length byte, then the text without a terminator; for example,
        // "2.10" gives 00 04 '2' '.' '1' '0'.
        sReplyTag sReply{true, {CC_OK, static_cast<std::uint8_t>(m_strVersionText.size())}};
        sReply.au8Data.insert(sReply.au8Data.end(), m_strVersionText.begin(),
                              m_strVersionText.end());
        return sReply;
    }
    if (au8Req[1] == QUERY_TASK_ID) {
        // A 0 here means no update has started, or a cold reset has cleared the last one.
        return {true, {CC_OK, m_u8Handle}};
    }
    return {true, {CC_INVALID_DATA_FIELD}};
}

// Refuses while phase one holds the disk or disk work still runs. A running remote update, a USB
// update still in init, or a settled phase two is replaced. A refused download start leaves the
// stage and handle unchanged.
sReplyTag TUpdateEngine::StartUpdate(const std::vector<std::uint8_t>& au8Req,
                                     const TExtConfigStore& oExtConfig) {
    std::uint8_t u8Op = au8Req[0];
    if (u8Op != OP_UPDATE_BY_NETWORK && u8Op != OP_INIT_USB_UPDATE) {
        return {true, {CC_INVALID_DATA_FIELD}};
    }
    // A plugged-in disk belongs to the update that attached it.
    if (m_eStage == UPDATE_USB_PHASE1 || !MediaSettled()) {
        return {true, {CC_UPDATE_IN_PROGRESS}};
    }
    if (u8Op == OP_UPDATE_BY_NETWORK) {
        if (!StartDownload(oExtConfig)) {
            return {true, {CC_NOT_IN_PRESENT_STATE}};
        }
        // Clearing the check flag makes RemoteStatus follow the new transfer rather than the
        // previous image's script.
        m_eStage = UPDATE_REMOTE;
        m_bImageChecked = false;
        m_strPendingVersion.clear();
    } else {
        m_eStage = UPDATE_USB_INIT;
    }
    // Handles run 1..255 so that 0 can mean "no update" in the task query.
    m_u8LastHandle = static_cast<std::uint8_t>(m_u8LastHandle == 0xFF ? 1 : m_u8LastHandle + 1);
    m_u8Handle = m_u8LastHandle;
    // Only the entity bits count: a flags byte 0x13 selects entity 3, the FCB.
    m_u8Entity = au8Req[1] & FLAGS_ENTITY_MASK;
    // Clearing these keeps a previous update's failure or completion out of this update's status
    // and out of the next cold reset.
    m_bStepFailed = false;
    m_bFlashed = false;
    return {true, {CC_OK, m_u8Handle}};
}

// Requires the enable item to be exactly the single byte 1 and a non-empty URI with an allowed
// scheme. Otherwise nothing starts, and the caller answers "not in present state".
bool TUpdateEngine::StartDownload(const TExtConfigStore& oExtConfig) {
    const auto& au8Uri = oExtConfig.Value(AID_URI);
    if (oExtConfig.Value(AID_REMOTE_ENABLE) != std::vector<std::uint8_t>{1} || au8Uri.empty()) {
        return false;
    }
    sDownloadRequestTag sRequest;
    // The value keeps its length byte in front.
    sRequest.strUri.assign(au8Uri.begin() + 1, au8Uri.end());
    // A value holding only its length byte gives an empty URI, which matches no allowed scheme.
    if (!TUriDownload::SchemeAllowed(sRequest.strUri)) {
        return false;
    }
    // Items never written leave the download without retries or delay.
    auto Byte = [&oExtConfig](std::uint8_t u8Aid) -> std::uint32_t {
        const auto& au8 = oExtConfig.Value(u8Aid);
        return au8.empty() ? 0 : au8[0];
    };
    sRequest.u32Retries = Byte(AID_RETRY_COUNT);
    // For example, a stored interval byte of 3 waits 15 seconds between attempts.
    sRequest.u32RetryWaitSec = Byte(AID_RETRY_INTERVAL) * RETRY_INTERVAL_UNIT_SEC;
    sRequest.u32DelaySec = Byte(AID_DELAY_TIME);
    // The size and time limits and the CA file come from the scenario, not from the configuration.
    sRequest.u32MaxBytes = m_sScenario.u32DownloadMaxBytes;
    sRequest.u32MaxSec = m_sScenario.u32DownloadMaxSec;
    sRequest.strCaFile = m_sScenario.strTlsCaFile;
    m_oDownload.Start(sRequest);
    return true;
}

// Until the image has been checked, each poll reads the download's phase. The poll that finds it
// done takes the image once, checks it, and starts the remote script. Every later poll follows
// that script.
sStatusStepTag TUpdateEngine::RemoteStatus(double dNow) {
    if (m_bImageChecked) {
        return m_oScript.Next(dNow);
    }
    sDownloadProgressTag sProgress = m_oDownload.Progress();
    switch (sProgress.ePhase) {
        case DOWNLOAD_IDLE:
        case DOWNLOAD_CONNECTING:
            return {STATUS_CONNECTING, std::nullopt, 1, 0};
        case DOWNLOAD_TRANSFERRING: {
            sStatusStepTag sStep{STATUS_TRANSMITTING, std::nullopt, 1, 0};
            if (sProgress.u64Total > 0) {
                // For example, 30 of 120 bytes gives 25. The min caps the value at 100 if more
                // arrives than was announced, and with no announced total no percentage byte is
                // sent.
                sStep.ou8Percent = static_cast<std::uint8_t>(
                    std::min<std::uint64_t>(100, sProgress.u64Received * 100 / sProgress.u64Total));
            }
            return sStep;
        }
        case DOWNLOAD_FAILED:
            // m_bStepFailed stays clear here, so each poll asks the download again and gets the
            // same failure.
            return {sProgress.u8FailStatus, std::nullopt, 1, 0};
        case DOWNLOAD_DONE:
            break;
    }
    // The same header check as the utility's: a BMC image must carry its
    // version; images of other entities are taken as they are.
    std::vector<std::uint8_t> au8Image = m_oDownload.TakeImage();
    std::optional<std::string> ostrVersion = ParseBmcImageVersion(au8Image);
    std::fprintf(stderr, "simbmc: fetched %zu bytes, header version %s\n", au8Image.size(),
                 ostrVersion ? ostrVersion->c_str() : "(none)");
    // A failed check sets m_bStepFailed, so later polls answer in GetStatus without coming back
    // here for the image that was already taken.
    if (m_u8Entity == ENTITY_BMC && !ostrVersion) {
        m_bStepFailed = true;
        m_u8FailStatus = STATUS_INCORRECT_IMAGE;
        return {STATUS_INCORRECT_IMAGE, std::nullopt, 1, 0};
    }
    m_strPendingVersion = ostrVersion.value_or("");
    m_bImageChecked = true;
    // The script starts on this same poll, which already answers with its first step.
    m_oScript.Start(m_sScenario.aasStatus[STAGE_REMOTE]);
    return m_oScript.Next(dNow);
}

// Phase one is accepted only after a USB init. Phase two is accepted only in phase one once its
// attach has settled. Both restart the script for their stage. Without a disk, or after a failed
// attach, phase two takes the scenario's USB image version instead of reading a header.
sReplyTag TUpdateEngine::Phase(const std::vector<std::uint8_t>& au8Req) {
    if (au8Req.size() != 2) {  // handle and phase
        return {true, {CC_REQUEST_LENGTH_INVALID}};
    }
    if (m_u8Handle == 0 || au8Req[0] != m_u8Handle) {
        return {true, {CC_INVALID_DATA_FIELD}};
    }
    // Phase byte 0 is phase one and 1 is phase two; anything higher is rejected just below.
    bool bPhaseOne = au8Req[1] == 0;
    if (au8Req[1] > 1) {
        return {true, {CC_INVALID_DATA_FIELD}};
    }
    if ((bPhaseOne && m_eStage != UPDATE_USB_INIT) ||
        (!bPhaseOne && (m_eStage != UPDATE_USB_PHASE1 || !MediaSettled()))) {
        return {true, {CC_NOT_IN_PRESENT_STATE}};
    }
    if (bPhaseOne) {
        m_eStage = UPDATE_USB_PHASE1;
        m_oScript.Start(m_sScenario.aasStatus[STAGE_USB_PHASE1]);
        if (m_pMedia) {
            TVirtualMedia* pMedia = m_pMedia.get();
            // The task gets the raw pointer; the destructor's wait keeps the owned disk object
            // alive while the task runs.
            m_futMedia = std::async(std::launch::async, [pMedia] {
                sMediaResultTag sResult;
                sResult.bOk = pMedia->Attach(sResult.strError);
                return sResult;
            });
        }
    } else {
        m_eStage = UPDATE_USB_PHASE2;
        m_oScript.Start(m_sScenario.aasStatus[STAGE_USB_PHASE2]);
        if (m_pMedia && !m_bStepFailed) {
            TVirtualMedia* pMedia = m_pMedia.get();
            m_futMedia = std::async(std::launch::async, [pMedia] {
                sMediaResultTag sResult;
                sResult.bOk =
                    pMedia->Detach(IMAGE_HEADER_BYTES, sResult.au8Header, sResult.strError);
                return sResult;
            });
        } else {
            m_strPendingVersion = m_sScenario.strUsbImageVersion;
        }
    }
    return {true, {CC_OK}};
}

// Checks run in this order: request length, handle, USB init, pending disk work, failed step, then
// the stage's status source.
sReplyTag TUpdateEngine::GetStatus(const std::vector<std::uint8_t>& au8Req, double dNow) {
    if (au8Req.size() != 1) {  // the handle only
        return {true, {CC_REQUEST_LENGTH_INVALID}};
    }
    if (m_u8Handle == 0 || au8Req[0] != m_u8Handle) {
        return {true, {CC_INVALID_DATA_FIELD}};
    }
    if (m_eStage == UPDATE_USB_INIT) {
        return {true, {CC_OK, STATUS_USB_INIT}};
    }
    // While disk work runs, the script is not advanced, so its first timed step begins only after
    // the work settles.
    if (!MediaSettled()) {
        // Attaching looks like USB initialisation, detaching like validation.
        return {true, {CC_OK, m_eStage == UPDATE_USB_PHASE1 ? STATUS_USB_INIT : STATUS_VALIDATING}};
    }
    if (m_bStepFailed) {
        return {true, {CC_OK, m_u8FailStatus}};
    }
    sStatusStepTag sStep = m_eStage == UPDATE_REMOTE ? RemoteStatus(dNow) : m_oScript.Next(dNow);
    // Completion reported in phase one does not count as a flash; only the later stages mark the
    // image as flashed.
    if (sStep.u8Status == STATUS_COMPLETED && m_eStage != UPDATE_USB_PHASE1) {
        m_bFlashed = true;
    }
    sReplyTag sReply{true, {CC_OK, sStep.u8Status}};
    // For example, a step with 40 percent answers 00 02 28, and a step without a percentage sends
    // only the code and status.
    if (sStep.ou8Percent) {
        sReply.au8Data.push_back(*sStep.ou8Percent);
    }
    return sReply;
}

// Stops a remote transfer and applies a reported flash to the BMC or FCB version. It clears the
// stage and handle only when no disk work is pending, so a reset during an attach or detach keeps
// the update in place.
void TUpdateEngine::ColdReset() {
    std::fprintf(stderr, "simbmc: cold reset%s\n", m_bFlashed ? ", flashed image runs" : "");
    if (m_eStage == UPDATE_REMOTE) {
        m_oDownload.Stop();  // a reset ends a transfer still under way
    }
    if (m_bFlashed) {
        if (m_u8Entity == ENTITY_BMC) {
            // Depending on the path, the pending version came from the disk header, the fetched
            // image, or the scenario's USB version.
            m_strVersionText = m_strPendingVersion;
        } else if (m_u8Entity == ENTITY_FCB) {
            m_au8FcbVersion[0] = m_sScenario.au8FlashedFcbVersion[0];
            m_au8FcbVersion[1] = m_sScenario.au8FlashedFcbVersion[1];
        }
    }
    m_bFlashed = false;
    if (MediaSettled()) {
        m_eStage = UPDATE_NONE;
        m_u8Handle = 0;
    }
}

}  // namespace simbmc
