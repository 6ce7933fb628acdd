#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "ipmi/commands/fw_update_commands.h"
#include "output/message_output.h"
#include "platform/clock.h"
#include "platform/private_dir.h"
#include "update/firmware_update.h"
#include "update/update_flags.h"
#include "update/update_status.h"
#include "usbmedia/write_firmware.h"

namespace {

/// Polls while waiting for the ready status: at least this many, one second apart.
constexpr int MIN_READY_POLLS = 16;
/// ... and at most this many, so a BMC that never gets ready does not hold the run forever.
constexpr int MAX_READY_POLLS = 255;
/// Attempts of writing (and checking) the image on the device.
constexpr int COPY_ATTEMPTS = 6;
/// Bytes of each file the read-back comparison holds at a time.
constexpr size_t COMPARE_BLOCK_LEN = 64 * 1024;

const char* const kpchReadBackFile = "(copy)firmimg.d6";

}  // namespace

eReturnCodeTag TFirmwareUpdate::DoUSBFwUpdate(const sBMCInformationTag* /*psBMC*/,
                                              const sImageHeaderTag* psImage) {
    eReturnCodeTag rc = RC_SUCCESS;
    bool bUnmountAtEnd = true;
    uint8_t u8Handle = 0;

    SetImageHeader(psImage);
    rc = RequestUSBFwUpdateInit(&u8Handle, G_u8EntityID, u8InstallOptions);
    DelayMS(1000);

    if (rc == RC_SUCCESS) {
        Print(REDIRECT_DEBUG, "\n   Get Device Name List Before Doing Phase 1 : ");
        rc = G_pWriteFirmware->GetBlockDeviceList();
        if (rc == RC_SUCCESS) {
            Print(REDIRECT_DEBUG, "\n   Get Device Name List Before Doing Phase 1 OK\n");
        } else {
            Print(REDIRECT_NORMAL, "\n   Get Device Name List Before Doing Phase 1 Failed\n");
            bUnmountAtEnd = false;
        }
    }
    if (rc == RC_SUCCESS) {
        rc = RequestUSBFwUpdatePhaseOne(u8Handle);
        DelayMS(1000);
    }
    if (rc == RC_SUCCESS) {
        rc = WaitForReadyToAcceptImage(u8Handle);
    }
    if (rc == RC_SUCCESS) {
        bool bReady = DetectUSBDevice() == RC_SUCCESS;
        if (bReady) {
            Print(REDIRECT_DEBUG, "\n   USB Device is found\n");
        } else {
            bReady = G_pWriteFirmware->ManuallyMountUSBDevice() == RC_SUCCESS;
            if (!bReady) {
                Print(REDIRECT_PROGRESS, "\r   Detecting USB Device retry limit is reached\n");
                Print(REDIRECT_DEBUG, "   Detecting USB Device retry limit is reached\n");
                Print(REDIRECT_ERROR, "   USB Device is not found\n");
            }
        }
        if (bReady) {
            Print(REDIRECT_PROGRESS, "\r   Detecting USB Device :  OK");
        } else {
            rc = static_cast<eReturnCodeTag>(RC_DETECT_USB_FAILED + RC_RETRY_LIMIT);
        }
    }
    if (rc == RC_SUCCESS) {
        rc = CopyFwImageFile(psImage);
    }
    // The device comes off the host whatever happened, so nothing stays mounted.
    if (rc != RC_SUCCESS) {
        if (bUnmountAtEnd) {
            G_pWriteFirmware->ManuallyUnmountUSBDevice(false);
        }
    } else if (G_pWriteFirmware->ManuallyUnmountUSBDevice(true) != RC_SUCCESS) {
        rc = RC_VMEDIA_DETACH_FAILED;
    }
    if (rc == RC_SUCCESS) {
        DelayMS(2000);
        rc = RequestUSBFwUpdatePhaseTwo(u8Handle);
    }
    if (rc == RC_SUCCESS) {
        rc = DoUSBGetFwUpdateStatus(u8Handle);
    }
    if (rc == RC_SUCCESS && G_u8BMCNeedReboot == 1) {
        rc = DoPostUpdateReset();
    }
    if (rc == RC_SUCCESS) {
        Print(REDIRECT_ERROR, "   Firmware Update Successfully\n");
    }
    return rc;
}

eReturnCodeTag TFirmwareUpdate::RequestUSBFwUpdateInit(uint8_t* pu8Handle, uint8_t u8Entity,
                                                       uint8_t u8Options) {
    Print(REDIRECT_ERROR, "\n   Initiate Update Firmware Command : ");
    const uint8_t u8Flags = UpdateFirmwareFlags(u8Entity);
    const eReturnCodeTag rc = G_UseInstallOptions == 1
                                  ? UpdateFirmware(UPDATE_OP_USB, u8Flags, u8Options, pu8Handle)
                                  : UpdateFirmware(UPDATE_OP_USB, u8Flags, pu8Handle);
    Print(REDIRECT_ERROR, rc == RC_SUCCESS ? " OK\n" : " FAILED\n");
    return rc;
}

eReturnCodeTag TFirmwareUpdate::RequestUSBFwUpdatePhaseOne(uint8_t u8Handle) {
    Print(REDIRECT_ERROR, "\r   Issue USB Firmware Update Command Phase 1 : ");
    const eReturnCodeTag rc = USBFwUpdatePhase1(u8Handle);
    Print(REDIRECT_ERROR, rc == RC_SUCCESS ? " OK\n" : " FAILED\n");
    return rc;
}

eReturnCodeTag TFirmwareUpdate::RequestUSBFwUpdatePhaseTwo(uint8_t u8Handle) {
    Print(REDIRECT_ERROR, "\r   Issue USB Firmware Update Command Phase 2 : ");
    const eReturnCodeTag rc = USBFwUpdatePhase2(u8Handle);
    Print(REDIRECT_ERROR, rc == RC_SUCCESS ? " OK\n" : " FAILED\n");
    return rc;
}

eReturnCodeTag TFirmwareUpdate::RequestUSBFwUpdateGetStatus(uint8_t u8Handle, uint8_t* pu8Status) {
    Print(REDIRECT_DEBUG, "\r   Get Firmware update Status : ");
    uint8_t u8Percentage = 0;
    bool bHasPercentage = false;
    const eReturnCodeTag rc = GetUpdateStatus(u8Handle, pu8Status, &u8Percentage, &bHasPercentage);
    if (rc == RC_SUCCESS) {
        Print(REDIRECT_DEBUG, "   Status = 0x%X\n", *pu8Status);
    }
    return rc;
}

eReturnCodeTag TFirmwareUpdate::WaitForReadyToAcceptImage(uint8_t u8Handle) {
    eReturnCodeTag rc = RC_SUCCESS;
    uint8_t u8Status = 0;
    // A BMC that is ready at once is still given the full settling time; a
    // failed poll ends the wait, as the device search then has nothing to find,
    // and so does a status by which the BMC says the update has failed.
    for (int iPolls = 1; iPolls <= MAX_READY_POLLS; ++iPolls) {
        rc = RequestUSBFwUpdateGetStatus(u8Handle, &u8Status);
        DelayMS(1000);
        if (rc != RC_SUCCESS || (u8Status == UPDATE_STATUS_READY && iPolls >= MIN_READY_POLLS)) {
            break;
        }
        char achText[STATUS_TEXT_SIZE];
        if (CheckStatusCode(u8Status, achText) == STATUS_VERDICT_FAILED) {
            G_pOutputMessageHandle->ClearOneLine(REDIRECT_PROGRESS);
            Print(REDIRECT_PERCENT, "\r   Firmware Update Status: %s\n", achText);
            rc = RC_FW_UPDATE_FAILED;
            break;
        }
    }
    return rc;
}

eReturnCodeTag TFirmwareUpdate::DetectUSBDevice() {
    eReturnCodeTag rc = RC_FAILED;
    int iCounter = SPINNER_START;
    for (int iAttempt = 0; iAttempt <= u8USBDeviceSearchingRetry; ++iAttempt) {
        Print(REDIRECT_DEBUG, "\n   Detecting USB Device");
        G_pOutputMessageHandle->BeautifyDelayPrintout(iCounter--, "  Detecting USB Device ...");
        DelayMS(1000);
        rc = G_pWriteFirmware->GetVirtualUSBDevInfo(u8USBDeviceMinSize);
        if (rc == RC_SUCCESS) {
            break;
        }
    }
    return rc;
}

eReturnCodeTag TFirmwareUpdate::CopyFwImageFile(const sImageHeaderTag* psImage) {
    Print(REDIRECT_NORMAL, "\n   Uploading Firmware Image ... ");
    // Made once for all attempts; an entry of the read-back's name in the working directory
    // (an earlier run's, a user's, a link) is never touched.
    std::optional<TPrivateDir> oReadBackDir;
    if (bCopyBackAndCompareUSBImage != 0) {
        oReadBackDir.emplace();
    }
    int rc = RC_FAILED;
    for (int iAttempt = 0; iAttempt < COPY_ATTEMPTS && rc != RC_SUCCESS; ++iAttempt) {
        if (iAttempt >= 1) {
            Print(REDIRECT_NORMAL, "\n   Uploading Firmware Image ... retry %d", iAttempt);
            Print(REDIRECT_PROGRESS, "\n");
        }
        rc = G_pWriteFirmware->WriteFileToUSBKey(psImage);
        if (rc != RC_SUCCESS) {
            continue;
        }
        waitForImageTransferComplete();
        if (bCopyBackAndCompareUSBImage == 0) {
            break;
        }
        Print(REDIRECT_NORMAL, "\n   Downloading Firmware Image For Checking\n");
        if (!oReadBackDir->Made()) {
            Print(REDIRECT_DEBUG, "\n     Cannot make a private directory for the read-back");
            rc = RC_USB_COPY_FAILED;
            continue;
        }
        const std::string strReadBack = oReadBackDir->PathOf(kpchReadBackFile);
        rc = G_pWriteFirmware->ReadFileFromUSBKey(strReadBack.c_str());
        if (rc == RC_SUCCESS) {
            waitForImageTransferComplete();
            rc = compareFiles(psImage, strReadBack.c_str());
        }
        // A failed read-back may have left part of the file: it goes either way.
        if (unlink(strReadBack.c_str()) != 0 && errno != ENOENT) {
            Print(REDIRECT_DEBUG, "\n       Delete file error: %s", strReadBack.c_str());
        }
    }
    if (rc != RC_SUCCESS) {
        Print(REDIRECT_ERROR, "\n   Uploading Firmware Image Failed!\n");
        return RC_COPY_IMAGE_FAILED;
    }
    Print(REDIRECT_NORMAL, "\n   Uploading Firmware Image OK!\n");
    return RC_SUCCESS;
}

void TFirmwareUpdate::waitForImageTransferComplete() {
    Print(REDIRECT_NORMAL, "\n   Wait %d seconds for image transfer to complete.\n",
          u16ImageTransferDelayTime);
    for (int i = 0; i < u16ImageTransferDelayTime; ++i) {
        G_pOutputMessageHandle->BeautifyDelayPrintout(i, "  Wait ...");
        DelayMS(1000);
    }
    Print(REDIRECT_PROGRESS, "\r   Wait ... OK\n");
}

int TFirmwareUpdate::compareFiles(const sImageHeaderTag* psImage, const char* pchReadBack) {
    Print(REDIRECT_NORMAL, "\n   Comparing Firmware Image ... ");
    FILE* pFirst = psImage ? psImage->pFile : nullptr;
    if (!pFirst || fseeko(pFirst, 0, SEEK_SET) != 0) {
        Print(REDIRECT_DEBUG, "\n   Error: can't open file - %s\n",
              psImage ? psImage->achFileName : "");
        return 1;
    }
    const int iSecondFd = open(pchReadBack, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    FILE* pSecond = iSecondFd >= 0 ? fdopen(iSecondFd, "rb") : nullptr;
    if (!pSecond) {
        if (iSecondFd >= 0) {
            close(iSecondFd);
        }
        Print(REDIRECT_DEBUG, "\n   Error: can't open file - %s\n", pchReadBack);
        return 1;
    }
    // Compared a block at a time: a byte at a time through stdio costs ten times what reading
    // the device does.
    std::unique_ptr<uint8_t[]> pu8First(new (std::nothrow) uint8_t[COMPARE_BLOCK_LEN]);
    std::unique_ptr<uint8_t[]> pu8Second(new (std::nothrow) uint8_t[COMPARE_BLOCK_LEN]);
    unsigned long ulCompared = 0;
    unsigned long ulDifferent = 0;
    while (pu8First && pu8Second) {
        const size_t uFirst = fread(pu8First.get(), 1, COMPARE_BLOCK_LEN, pFirst);
        const size_t uSecond = fread(pu8Second.get(), 1, COMPARE_BLOCK_LEN, pSecond);
        if (uFirst == 0 && uSecond == 0) {
            break;
        }
        const size_t uCommon = std::min(uFirst, uSecond);
        if (memcmp(pu8First.get(), pu8Second.get(), uCommon) != 0) {
            for (size_t i = 0; i < uCommon; ++i) {
                ulDifferent += pu8First[i] != pu8Second[i];
            }
        }
        // A copy cut short is not the image: bytes only one file has count as different.
        const size_t uLonger = std::max(uFirst, uSecond);
        ulCompared += uLonger;
        ulDifferent += uLonger - uCommon;
    }
    if (!pu8First || !pu8Second) {
        Print(REDIRECT_DEBUG, "\n   Error: no memory to compare the files\n");
        ulDifferent = 1;
    }
    fclose(pSecond);
    if (ulDifferent != 0) {
        Print(REDIRECT_NORMAL, "failed\n");
        Print(REDIRECT_DEBUG, "\nResult: %lu bytes compared. %lu bytes different.\n\n", ulCompared,
              ulDifferent);
        return 1;
    }
    Print(REDIRECT_NORMAL, "OK\n");
    return 0;
}
