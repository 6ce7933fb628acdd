/*
 * Runs each update by building a short-lived path object, TUsbUpdate or TRemoteUpdate, from the
 * stored settings and handing back what its Run returns. SetURI fills the length-prefixed URI
 * record that the remote path reads, and FwUpdateConstructor and FwUpdateDestructor create and
 * clear the global instance.
 */
#include "update/firmware_update.h"

#include <cstring>
#include <new>

#include "update/remote_update.h"
#include "update/usb_update.h"
#include "usbmedia/write_firmware.h"

TFirmwareUpdate::TFirmwareUpdate() = default;

eReturnCodeTag TFirmwareUpdate::DoUSBFwUpdate(const sBMCInformationTag* /*psBMC*/,
                                              const sImageHeaderTag* psImage) {
    // G_pWriteFirmware is dereferenced here, so it must be set before a USB update.
    TUsbUpdate sPath(m_sSettings, *G_pWriteFirmware, psImage);
    return sPath.Run();
}

eReturnCodeTag TFirmwareUpdate::DoRemoteFwUpdate(const sBMCInformationTag* /*psBMC*/) {
    // Passes the record itself, so a remote update run before any SetURI gets an all-zero record.
    TRemoteUpdate sPath(m_sSettings, au8URIRecord);
    return sPath.Run();
}

int TFirmwareUpdate::SetURI(const char* pchURI) {
    // Clearing first means a refused URI leaves a zero-length record behind.
    memset(au8URIRecord, 0, sizeof au8URIRecord);
    const size_t uLength = pchURI ? strlen(pchURI) : 0;
    if (uLength > 255) {
        return -1;
    }
    // Example: "abc" gives bytes 03 'a' 'b' 'c', then zeros; 255 characters plus the length byte
    // fill all 256 bytes.
    au8URIRecord[0] = static_cast<uint8_t>(uLength);
    if (uLength) {
        memcpy(&au8URIRecord[1], pchURI, uLength);
    }
    pu8URI = au8URIRecord;
    return 0;
}

TFirmwareUpdate* G_pFirmwareUpdate = nullptr;

int FwUpdateConstructor() {
    // nothrow new yields null on allocation failure instead of throwing, which becomes return
    // value 1.
    G_pFirmwareUpdate = new (std::nothrow) TFirmwareUpdate();
    if (!G_pFirmwareUpdate) {
        return 1;
    }
    return 0;
}

void FwUpdateDestructor() {
    delete G_pFirmwareUpdate;
    G_pFirmwareUpdate = nullptr;
}
