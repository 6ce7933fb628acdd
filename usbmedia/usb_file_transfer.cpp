/*
 * Moves the firmware image to and from the root of the stick's mount point under one fixed file
 * name.
 */
#include <string>

#include "image/image_file_copy.h"
#include "image/image_header.h"
#include "output/message_output.h"
#include "usbmedia/write_firmware.h"

namespace {

/// The image's name in the root of the virtual device, where the BMC looks for it.
const char* const kpchImageFileName = "firmimg.d6";

}  // namespace

eReturnCodeTag TWriteFirmware::WriteFileToUSBKey(const sImageHeaderTag* psImage) {
    if (!psImage || !psImage->hFile.IsOpen()) {
        return RC_FAILED;
    }
    // Searching again refreshes achMountedOn and confirms the mount before anything on it is
    // cleared.
    const eReturnCodeTag eSearch = IsMountedOnDirectoryFound();
    if (eSearch != RC_SUCCESS) {
        return eSearch;
    }
    const char* pchSource = psImage->achFileName;
    const std::string strTarget = std::string(achMountedOn) + "/" + kpchImageFileName;
    Print(REDIRECT_DEBUG, "\n     Clear disk %s", achMountedOn);
    // The root is cleared before the copy, so only the new image is left there.
    ClearDisk(achMountedOn);
    Print(REDIRECT_DEBUG, "\n     Copy %s to %s : ", pchSource, strTarget.c_str());
    if (psImage->hFile.CopyTo(strTarget.c_str()) != RC_SUCCESS) {
        Print(REDIRECT_NORMAL, "\r   Copy %s to %s Failed\n", pchSource, strTarget.c_str());
        return RC_USB_COPY_FAILED;
    }
    Print(REDIRECT_DEBUG, " OK");
    return RC_SUCCESS;
}

eReturnCodeTag TWriteFirmware::ReadFileFromUSBKey(const char* pchDestination) {
    if (!pchDestination) {
        return RC_FAILED;
    }
    // This uses achMountedOn from the last successful search and does not search again.
    const std::string strSource = std::string(achMountedOn) + "/" + kpchImageFileName;
    Print(REDIRECT_DEBUG, "\n     (Read Back) Copy %s to %s : ", strSource.c_str(), pchDestination);
    // The copy is made afresh: an entry of that name, or a link, is never written through.
    if (WriteFwImageFile(strSource.c_str(), pchDestination, COPY_TARGET_NEW) != RC_SUCCESS) {
        Print(REDIRECT_DEBUG, "failed");
        Print(REDIRECT_NORMAL, "\r   Copy %s to %s Failed\n", strSource.c_str(), pchDestination);
        return RC_USB_COPY_FAILED;
    }
    Print(REDIRECT_DEBUG, " OK");
    return RC_SUCCESS;
}
