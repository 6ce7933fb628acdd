/*
 * Sequences the stick's lifetime for one update, so that an unmount happens once at most: Detach
 * and Undo clear m_bActive before unmounting.
 */
#include "usbmedia/stick_session.h"

#include "usbmedia/write_firmware.h"

eReturnCodeTag TStickSession::ListBeforePhaseOne() {
    const eReturnCodeTag rc = m_rStick.GetBlockDeviceList();
    if (rc != RC_SUCCESS) {
        // After a failed listing, Undo does nothing.
        m_bActive = false;
    }
    return rc;
}

eReturnCodeTag TStickSession::MountNewDevice() {
    return m_rStick.ManuallyMountUSBDevice();
}

eReturnCodeTag TStickSession::Detach() {
    m_bActive = false;
    return m_rStick.ManuallyUnmountUSBDevice(true);
}

void TStickSession::Undo() {
    if (m_bActive) {
        m_bActive = false;
        m_rStick.ManuallyUnmountUSBDevice(false);
    }
}
