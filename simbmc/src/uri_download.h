// The BMC's download of a firmware image by URI for the remote update: a real
// transfer (HTTP, HTTPS, TFTP or FTP) on a thread of its own, watched by the
// status polls while it runs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace simbmc {

/// How far a download has come.
enum eDownloadPhaseTag : std::uint8_t {
    DOWNLOAD_IDLE = 0,          ///< never started
    DOWNLOAD_CONNECTING = 1,    ///< waiting out the delay, or no byte received yet
    DOWNLOAD_TRANSFERRING = 2,  ///< bytes are coming in
    DOWNLOAD_DONE = 3,          ///< the whole image is here
    DOWNLOAD_FAILED = 4         ///< ended without an image; see u8FailStatus
};

/// What one download is told to do.
struct sDownloadRequestTag {
    std::string strUri;
    std::uint32_t u32Retries = 0;       ///< further attempts after a failed connection
    std::uint32_t u32RetryWaitSec = 0;  ///< pause before each further attempt
    std::uint32_t u32DelaySec = 0;      ///< pause before the first attempt
    std::uint32_t u32MaxBytes = 0;      ///< largest image accepted
    std::uint32_t u32MaxSec = 0;        ///< longest one attempt may take
    std::string strCaFile;              ///< trusted certificates (empty: the system's)
};

/// A snapshot of a download's progress.
struct sDownloadProgressTag {
    eDownloadPhaseTag ePhase = DOWNLOAD_IDLE;
    std::uint64_t u64Received = 0;
    std::uint64_t u64Total = 0;     ///< 0 while the size is not known
    std::uint8_t u8FailStatus = 0;  ///< update status byte of a failed download
};

/// One download at a time; a new Start ends the previous one.
class TUriDownload {
  public:
    TUriDownload() = default;
    /// Stops a download still running and waits for its thread.
    ~TUriDownload();
    TUriDownload(const TUriDownload&) = delete;
    TUriDownload& operator=(const TUriDownload&) = delete;

    /// True for the schemes a BMC fetches from: http, https, tftp, ftp.
    static bool SchemeAllowed(const std::string& strUri);

    /// Starts fetching in the background.
    void Start(const sDownloadRequestTag& sRequest);
    /// Where the download stands now.
    sDownloadProgressTag Progress() const;
    /// The received image, once the phase is DOWNLOAD_DONE (moved out).
    std::vector<std::uint8_t> TakeImage();
    /// Ends a running download; it reports DOWNLOAD_FAILED.
    void Stop();

  private:
    void Run(sDownloadRequestTag sRequest);
    /// One transfer; true when the image arrived, else the failure status and
    /// whether another attempt may help.
    bool Attempt(const sDownloadRequestTag& sRequest, std::uint8_t& u8FailStatus, bool& bRetry);
    /// Sleeps up to u32Sec seconds; false when stopped meanwhile.
    bool Pause(std::uint32_t u32Sec);
    void Finish(eDownloadPhaseTag ePhase, std::uint8_t u8FailStatus);

    friend struct sTransferTag;

    mutable std::mutex m_oMutex;
    std::condition_variable m_oWake;
    std::thread m_oThread;
    std::atomic<bool> m_bStop{false};
    sDownloadProgressTag m_sProgress;
    std::vector<std::uint8_t> m_au8Image;
};

}  // namespace simbmc
