/*
 * Fetches a firmware image by URI on a worker thread with libcurl and maps how the fetch ends onto
 * the BMC's update status bytes. Start stops any earlier transfer and launches Run, which waits
 * the configured delay, then makes one attempt plus up to the retry count, pausing between
 * attempts. The transfer callbacks collect data within the byte limit and publish progress under
 * the mutex that Progress, TakeImage and Finish share. Stop sets the stop flag, wakes a pause and
 * joins the thread, and the progress callback aborts a running transfer once it sees the flag.
 */
#include "uri_download.h"

#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "sim_types.h"

namespace simbmc {
namespace {

/// Schemes a BMC fetches from, for the first URL and for every redirect.
constexpr const char* ALLOWED_PROTOCOLS = "http,https,tftp,ftp";
// SchemeAllowed compares the URI's start against these, ignoring case, before any thread is
// started.
constexpr const char* ALLOWED_SCHEMES[] = {"http://", "https://", "tftp://", "ftp://"};
/// A server that does not answer the connection within this long is down.
constexpr long CONNECT_TIMEOUT_SEC = 20;
/// Redirects a web server may send before the fetch gives up.
constexpr long MAX_REDIRECTS = 5;

/// How a failed transfer is reported, and whether the next attempt may help.
struct sFailureTag {
    CURLcode eCode;
    std::uint8_t u8Status;
    bool bRetry;
};

// A refused login ends like a server that cannot be reached: the BMC has no
// status of its own for it, and another attempt gets the same answer.
const sFailureTag AS_FAILURES[] = {
    {CURLE_COULDNT_RESOLVE_HOST, STATUS_NO_CONNECTION, true},
    {CURLE_COULDNT_CONNECT, STATUS_NO_CONNECTION, true},
    {CURLE_SSL_CONNECT_ERROR, STATUS_NO_CONNECTION, true},
    {CURLE_PEER_FAILED_VERIFICATION, STATUS_NO_CONNECTION, false},
    {CURLE_LOGIN_DENIED, STATUS_NO_CONNECTION, false},
    {CURLE_REMOTE_ACCESS_DENIED, STATUS_NO_CONNECTION, false},
    {CURLE_REMOTE_FILE_NOT_FOUND, STATUS_PATH_NOT_FOUND, false},
    {CURLE_TFTP_NOTFOUND, STATUS_PATH_NOT_FOUND, false},
    {CURLE_FTP_COULDNT_RETR_FILE, STATUS_PATH_NOT_FOUND, false},
    {CURLE_FILESIZE_EXCEEDED, STATUS_MEMORY_ERROR, false},
    {CURLE_PARTIAL_FILE, STATUS_TRANSMISSION_ABORT, false},
    {CURLE_RECV_ERROR, STATUS_TRANSMISSION_ABORT, false},
    {CURLE_SEND_ERROR, STATUS_TRANSMISSION_ABORT, false},
    {CURLE_GOT_NOTHING, STATUS_TRANSMISSION_ABORT, false},
    {CURLE_ABORTED_BY_CALLBACK, STATUS_TRANSMISSION_ABORT, false},
};

/// HTTP answers that name a failure the BMC reports on its own terms.
struct sHttpFailureTag {
    long lCode;
    std::uint8_t u8Status;
};
// Consulted only when the fail-on-error option has turned an HTTP status of 400 or above into an
// error.
const sHttpFailureTag AS_HTTP_FAILURES[] = {
    {401, STATUS_NO_CONNECTION},
    {403, STATUS_NO_CONNECTION},
    {404, STATUS_PATH_NOT_FOUND},
    {410, STATUS_PATH_NOT_FOUND},
};

// libcurl's global setup is not thread-safe, so it runs once per process before the first handle
// is made.
void GlobalInit() {
    static std::once_flag s_oOnce;
    std::call_once(s_oOnce, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

/// What the transfer callbacks share with the download.
struct sTransferTag {
    TUriDownload* pOwner;
    std::vector<std::uint8_t> au8Data;
    std::uint32_t u32MaxBytes;
    bool bTooLarge = false;

    // Refuses any chunk that would push the total past u32MaxBytes. For example, with a limit of
    // 100, 90 bytes held and a 20-byte chunk arriving, none of the chunk is kept and the image is
    // flagged too large.
    static std::size_t OnData(char* pchData, std::size_t uSize, std::size_t uCount, void* pv) {
        auto* psTransfer = static_cast<sTransferTag*>(pv);
        std::size_t uBytes = uSize * uCount;
        if (psTransfer->au8Data.size() + uBytes > psTransfer->u32MaxBytes) {
            psTransfer->bTooLarge = true;
            return 0;  // ends the transfer with a write error
        }
        psTransfer->au8Data.insert(psTransfer->au8Data.end(), pchData, pchData + uBytes);
        return uBytes;
    }

    // Runs on the worker thread. The phase moves to transferring only after a byte has arrived, so
    // a slow connect still reads as connecting. A total of 0 means the size is unknown, and
    // RemoteStatus then sends no percentage.
    static int OnProgress(void* pv, curl_off_t iTotal, curl_off_t iNow, curl_off_t, curl_off_t) {
        auto* psTransfer = static_cast<sTransferTag*>(pv);
        TUriDownload* pOwner = psTransfer->pOwner;
        std::lock_guard<std::mutex> oLock(pOwner->m_oMutex);
        if (iNow > 0) {
            pOwner->m_sProgress.ePhase = DOWNLOAD_TRANSFERRING;
        }
        pOwner->m_sProgress.u64Received = static_cast<std::uint64_t>(iNow);
        pOwner->m_sProgress.u64Total = static_cast<std::uint64_t>(iTotal);
        // This return is what lets Stop end a running transfer without waiting for its timeout.
        return pOwner->m_bStop ? 1 : 0;  // non-zero aborts the transfer
    }
};

// Joining here ensures the worker, which uses this object's members, has ended first.
TUriDownload::~TUriDownload() {
    Stop();
}

bool TUriDownload::SchemeAllowed(const std::string& strUri) {
    return std::any_of(std::begin(ALLOWED_SCHEMES), std::end(ALLOWED_SCHEMES),
                       [&](const char* pszScheme) {
                           return strncasecmp(strUri.c_str(), pszScheme, strlen(pszScheme)) == 0;
                       });
}

// Stops and joins any earlier transfer first, so only one worker exists. The progress is reset
// before the thread starts, so a poll right afterwards sees connecting rather than the earlier
// result.
void TUriDownload::Start(const sDownloadRequestTag& sRequest) {
    Stop();
    GlobalInit();
    {
        std::lock_guard<std::mutex> oLock(m_oMutex);
        m_sProgress = sDownloadProgressTag{DOWNLOAD_CONNECTING, 0, 0, 0};
        m_au8Image.clear();
    }
    m_bStop = false;
    m_oThread = std::thread(&TUriDownload::Run, this, sRequest);
}

// Setting the flag under the mutex keeps a Pause that is between its predicate check and its wait
// from missing the wake.
void TUriDownload::Stop() {
    {
        std::lock_guard<std::mutex> oLock(m_oMutex);
        m_bStop = true;
    }
    m_oWake.notify_all();
    if (m_oThread.joinable()) {
        m_oThread.join();
    }
}

sDownloadProgressTag TUriDownload::Progress() const {
    std::lock_guard<std::mutex> oLock(m_oMutex);
    return m_sProgress;
}

// Moves the image out to the caller instead of copying it; the engine takes it once, after the
// download reports done.
std::vector<std::uint8_t> TUriDownload::TakeImage() {
    std::lock_guard<std::mutex> oLock(m_oMutex);
    return std::move(m_au8Image);
}

// Returns true when the full time passed and false when Stop cut it short. A zero wait returns at
// once, true unless stop was already set.
bool TUriDownload::Pause(std::uint32_t u32Sec) {
    std::unique_lock<std::mutex> oLock(m_oMutex);
    return !m_oWake.wait_for(oLock, std::chrono::seconds(u32Sec),
                             [this] { return m_bStop.load(); });
}

void TUriDownload::Finish(eDownloadPhaseTag ePhase, std::uint8_t u8FailStatus) {
    std::lock_guard<std::mutex> oLock(m_oMutex);
    m_sProgress.ePhase = ePhase;
    m_sProgress.u8FailStatus = u8FailStatus;
}

// The number of attempts is the retry count plus one, so a count of 2 allows at most three. A stop
// during the first delay reports a transmission abort; a stop during a retry wait reports the
// previous attempt's status.
void TUriDownload::Run(sDownloadRequestTag sRequest) {
    if (!Pause(sRequest.u32DelaySec)) {
        Finish(DOWNLOAD_FAILED, STATUS_TRANSMISSION_ABORT);
        return;
    }
    std::uint8_t u8FailStatus = STATUS_GENERAL_ERROR;
    for (std::uint32_t u32Attempt = 0; u32Attempt <= sRequest.u32Retries; ++u32Attempt) {
        if (u32Attempt > 0) {
            std::fprintf(stderr, "simbmc: download: retrying in %u s\n", sRequest.u32RetryWaitSec);
            if (!Pause(sRequest.u32RetryWaitSec)) {
                break;
            }
            // Each retry shows connecting again and zeroes the previous attempt's counts.
            std::lock_guard<std::mutex> oLock(m_oMutex);
            m_sProgress = sDownloadProgressTag{DOWNLOAD_CONNECTING, 0, 0, 0};
        }
        bool bRetry = false;
        if (Attempt(sRequest, u8FailStatus, bRetry)) {
            Finish(DOWNLOAD_DONE, 0);
            return;
        }
        // Retries follow only the failures that Attempt marks as retryable.
        if (!bRetry || m_bStop) {
            break;
        }
    }
    Finish(DOWNLOAD_FAILED, u8FailStatus);
}

// Makes one libcurl transfer on a fresh handle. On success the collected bytes become the image.
// On failure, u8FailStatus and bRetry tell Run how the attempt ended.
bool TUriDownload::Attempt(const sDownloadRequestTag& sRequest, std::uint8_t& u8FailStatus,
                           bool& bRetry) {
    CURL* pCurl = curl_easy_init();
    if (pCurl == nullptr) {
        u8FailStatus = STATUS_MEMORY_ERROR;
        return false;
    }
    sTransferTag sTransfer{this, {}, sRequest.u32MaxBytes};
    char achError[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(pCurl, CURLOPT_URL, sRequest.strUri.c_str());
    // Restricting redirect protocols as well keeps a redirect within the schemes that
    // SchemeAllowed accepts.
    curl_easy_setopt(pCurl, CURLOPT_PROTOCOLS_STR, ALLOWED_PROTOCOLS);
    curl_easy_setopt(pCurl, CURLOPT_REDIR_PROTOCOLS_STR, ALLOWED_PROTOCOLS);
    curl_easy_setopt(pCurl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(pCurl, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
    curl_easy_setopt(pCurl, CURLOPT_FAILONERROR, 1L);  // an HTTP error page is no image
    curl_easy_setopt(pCurl, CURLOPT_NOSIGNAL, 1L);     // we are one thread among others
    // The connect timeout never exceeds the whole transfer's limit; a 10-second limit, for
    // example, also caps connecting at 10 seconds.
    curl_easy_setopt(pCurl, CURLOPT_CONNECTTIMEOUT,
                     std::min<long>(CONNECT_TIMEOUT_SEC, sRequest.u32MaxSec));
    curl_easy_setopt(pCurl, CURLOPT_TIMEOUT, static_cast<long>(sRequest.u32MaxSec));
    // libcurl rejects a file whose announced size already exceeds this limit; OnData catches files
    // that grow past it.
    curl_easy_setopt(pCurl, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(sRequest.u32MaxBytes));
    curl_easy_setopt(pCurl, CURLOPT_WRITEFUNCTION, &sTransferTag::OnData);
    curl_easy_setopt(pCurl, CURLOPT_WRITEDATA, &sTransfer);
    curl_easy_setopt(pCurl, CURLOPT_XFERINFOFUNCTION, &sTransferTag::OnProgress);
    curl_easy_setopt(pCurl, CURLOPT_XFERINFODATA, &sTransfer);
    curl_easy_setopt(pCurl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(pCurl, CURLOPT_ERRORBUFFER, achError);
    // When a CA file is given, the CA directory is cleared so only that file's certificates can
    // verify the server.
    if (!sRequest.strCaFile.empty()) {
        curl_easy_setopt(pCurl, CURLOPT_CAINFO, sRequest.strCaFile.c_str());
        curl_easy_setopt(pCurl, CURLOPT_CAPATH, static_cast<char*>(nullptr));
    }
    CURLcode eCode = curl_easy_perform(pCurl);
    long lHttpCode = 0;
    // The response code and received count are read before cleanup, since the handle is gone after
    // it.
    curl_easy_getinfo(pCurl, CURLINFO_RESPONSE_CODE, &lHttpCode);
    curl_off_t iReceived = 0;
    curl_easy_getinfo(pCurl, CURLINFO_SIZE_DOWNLOAD_T, &iReceived);
    curl_easy_cleanup(pCurl);

    // Both counts are set to the final size, so a percentage computed from them reads 100.
    if (eCode == CURLE_OK) {
        std::lock_guard<std::mutex> oLock(m_oMutex);
        m_sProgress.u64Received = sTransfer.au8Data.size();
        m_sProgress.u64Total = sTransfer.au8Data.size();
        m_au8Image = std::move(sTransfer.au8Data);
        return true;
    }
    // The error text names host and port at most, never the URI's credentials.
    std::fprintf(stderr, "simbmc: download failed: %s (%s)\n", curl_easy_strerror(eCode), achError);
    u8FailStatus = STATUS_GENERAL_ERROR;
    bRetry = false;
    // OnData's refusal reaches libcurl as a write error, so the flag, not the code, identifies it.
    if (sTransfer.bTooLarge) {
        u8FailStatus = STATUS_MEMORY_ERROR;
    } else if (eCode == CURLE_OPERATION_TIMEDOUT) {
        // Silence before the first byte is a server that cannot be reached.
        bool bNothing = iReceived == 0;
        // For example, a timeout after 1 kB is an aborted transmission with no retry, while a
        // timeout before any byte arrives is retried.
        u8FailStatus = bNothing ? STATUS_NO_CONNECTION : STATUS_TRANSMISSION_ABORT;
        bRetry = bNothing;
    } else if (eCode == CURLE_HTTP_RETURNED_ERROR) {
        // An unlisted HTTP code keeps the general error, and no HTTP failure is retried.
        for (const auto& sHttp : AS_HTTP_FAILURES) {
            if (sHttp.lCode == lHttpCode) {
                u8FailStatus = sHttp.u8Status;
            }
        }
    } else {
        // A code missing from the table reports a general error without a retry.
        for (const auto& sFailure : AS_FAILURES) {
            if (sFailure.eCode == eCode) {
                u8FailStatus = sFailure.u8Status;
                bRetry = sFailure.bRetry;
            }
        }
    }
    return false;
}

}  // namespace simbmc
