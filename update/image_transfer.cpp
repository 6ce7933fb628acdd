/*
 * Uploads a firmware image to the stick and, when copy-back is enabled, downloads it again into a
 * private directory and compares it with the image. CopyFwImageFile repeats CopyOnce until one
 * attempt succeeds. Each attempt writes, waits, then reads back, waits, compares and deletes the
 * copy.
 */
#include "update/image_transfer.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

#include "image/image_header.h"
#include "output/message_output.h"
#include "platform/clock.h"
#include "platform/private_dir.h"
#include "usbmedia/write_firmware.h"

namespace {

/// Attempts of writing (and checking) the image on the device.
constexpr int COPY_ATTEMPTS = 6;

// The read-back is always placed inside the private directory, never in the working directory.
const char* const kpchReadBackFile = "(copy)firmimg.d6";

}  // namespace

eReturnCodeTag TImageTransfer::CopyFwImageFile(const sImageHeaderTag* psImage) {
    Print(REDIRECT_NORMAL, "\n   Uploading Firmware Image ... ");
    // Made once for all attempts; an entry of the read-back's name in the working directory
    // (an earlier run's, a user's, a link) is never touched.
    std::optional<TPrivateDir> oReadBackDir;
    // With copy-back off no directory is made, and the null pointer passed on tells CopyOnce to
    // stop after writing.
    if (m_rSettings.bCopyBackAndCompareUSBImage != 0) {
        oReadBackDir.emplace();
    }
    int rc = RC_FAILED;
    // At most six attempts; retries are numbered 1 to 5, and the loop ends at the first
    // RC_SUCCESS.
    for (int iAttempt = 0; iAttempt < COPY_ATTEMPTS && rc != RC_SUCCESS; ++iAttempt) {
        if (iAttempt >= 1) {
            Print(REDIRECT_NORMAL, "\n   Uploading Firmware Image ... retry %d", iAttempt);
            Print(REDIRECT_PROGRESS, "\n");
        }
        rc = CopyOnce(psImage, oReadBackDir ? &*oReadBackDir : nullptr);
    }
    if (rc != RC_SUCCESS) {
        Print(REDIRECT_ERROR, "\n   Uploading Firmware Image Failed!\n");
        // Whatever code the last attempt returned is replaced by this single failure code.
        return RC_COPY_IMAGE_FAILED;
    }
    Print(REDIRECT_NORMAL, "\n   Uploading Firmware Image OK!\n");
    return RC_SUCCESS;
}

int TImageTransfer::CopyOnce(const sImageHeaderTag* psImage, const TPrivateDir* pReadBackDir) {
    int rc = m_rStick.WriteFileToUSBKey(psImage);
    if (rc != RC_SUCCESS) {
        return rc;
    }
    waitForImageTransferComplete();
    if (!pReadBackDir) {
        return RC_SUCCESS;
    }
    Print(REDIRECT_NORMAL, "\n   Downloading Firmware Image For Checking\n");
    // A directory that could not be made fails this attempt, which the caller counts like any
    // other failure.
    if (!pReadBackDir->Made()) {
        Print(REDIRECT_DEBUG, "\n     Cannot make a private directory for the read-back");
        return RC_USB_COPY_FAILED;
    }
    const std::string strReadBack = pReadBackDir->PathOf(kpchReadBackFile);
    rc = m_rStick.ReadFileFromUSBKey(strReadBack.c_str());
    if (rc == RC_SUCCESS) {
        waitForImageTransferComplete();
        rc = compareFiles(psImage, strReadBack.c_str());
    }
    // A failed read-back may have left part of the file: it goes either way.
    if (unlink(strReadBack.c_str()) != 0 && errno != ENOENT) {
        Print(REDIRECT_DEBUG, "\n       Delete file error: %s", strReadBack.c_str());
    }
    return rc;
}

// The delay is whole seconds, one 1000 ms sleep per second; with a delay of 0 only the messages
// are printed.
void TImageTransfer::waitForImageTransferComplete() {
    Print(REDIRECT_NORMAL, "\n   Wait %d seconds for image transfer to complete.\n",
          m_rSettings.u16ImageTransferDelayTime);
    for (int i = 0; i < m_rSettings.u16ImageTransferDelayTime; ++i) {
        G_pOutputMessageHandle->BeautifyDelayPrintout(i, "  Wait ...");
        DelayMS(1000);
    }
    Print(REDIRECT_PROGRESS, "\r   Wait ... OK\n");
}

int TImageTransfer::compareFiles(const sImageHeaderTag* psImage, const char* pchReadBack) {
    Print(REDIRECT_NORMAL, "\n   Comparing Firmware Image ... ");
    // A null image is treated as an image that cannot be opened.
    sImageCompareTag sResult = psImage ? psImage->hFile.CompareWith(pchReadBack)
                                       : sImageCompareTag{IMAGE_COMPARE_NO_IMAGE, 0, 0};
    switch (sResult.eOutcome) {
        case IMAGE_COMPARE_SAME:
            Print(REDIRECT_NORMAL, "OK\n");
            return 0;
        // Open failures return 1 without the "failed" line or the byte counts.
        case IMAGE_COMPARE_NO_IMAGE:
            Print(REDIRECT_DEBUG, "\n   Error: can't open file - %s\n",
                  psImage ? psImage->achFileName : "");
            return 1;
        case IMAGE_COMPARE_NO_OTHER:
            Print(REDIRECT_DEBUG, "\n   Error: can't open file - %s\n", pchReadBack);
            return 1;
        case IMAGE_COMPARE_NO_MEMORY:
            Print(REDIRECT_DEBUG, "\n   Error: no memory to compare the files\n");
            // Forces a nonzero difference count so the report does not show 0 bytes different for
            // a comparison that never ran.
            sResult.ulDifferent = 1;
            break;
        case IMAGE_COMPARE_DIFFERENT:
            break;
    }
    Print(REDIRECT_NORMAL, "failed\n");
    Print(REDIRECT_DEBUG, "\nResult: %lu bytes compared. %lu bytes different.\n\n",
          sResult.ulCompared, sResult.ulDifferent);
    return 1;
}
