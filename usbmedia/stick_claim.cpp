// Which block device is the BMC's stick, and which mounts are of it. df's table is text that any
// mount can shape (a source name with blanks reads as columns of its own), so every entry it
// offers is checked against the kernel's mount table, and only the one device that appeared
// since the listing before phase one, with hardware behind it, is ever acted on.
#include <algorithm>

#include "output/message_output.h"
#include "platform/block_device_kind.h"
#include "platform/device_access.h"
#include "platform/mount_table.h"
#include "usbmedia/block_devices.h"
#include "usbmedia/mounted_device.h"
#include "usbmedia/write_firmware.h"

const char* ReasonNotTheStick(dev_t uDevice, const std::vector<dev_t>& auBefore) {
    if (std::find(auBefore.begin(), auBefore.end(), uDevice) != auBefore.end()) {
        return "device that was there before phase one";
    }
    return VirtualBlockDeviceKind(uDevice);
}

void TWriteFirmware::RememberListedDevices() {
    m_auListedDevices.clear();
    for (const std::vector<std::string>* pastrNames : {&G_astrDiskList, &G_astrPartitionList}) {
        for (const std::string& strName : *pastrNames) {
            dev_t uDevice = 0;
            if (GetDeviceAccess().GetDeviceNumber(strName.c_str(), &uDevice)) {
                m_auListedDevices.push_back(uDevice);
            }
        }
    }
    m_bListed = true;
}

void TWriteFirmware::TakeStick(dev_t uDevice) {
    m_uStick = uDevice;
    m_bHasStick = true;
}

const char* TWriteFirmware::RefuseAsStick(dev_t uDevice) const {
    if (m_bHasStick) {
        return uDevice == m_uStick ? nullptr : "device other than the stick this run found";
    }
    if (!m_bListed) {
        return "device that no listing before phase one tells apart";
    }
    return ReasonNotTheStick(uDevice, m_auListedDevices);
}

bool TWriteFirmware::ConfirmMount(const sDfEntryTag& sEntry) {
    std::vector<sMountEntryTag> asMounts;
    if (!ReadMountTable(&asMounts)) {
        Print(REDIRECT_DEBUG, "\n         Cannot read the mount table");
        return false;
    }
    const sMountEntryTag* psTop = TopMountAt(asMounts, sEntry.strMountedOn);
    dev_t uNamed = 0;
    const bool bNamed = GetDeviceAccess().GetDeviceNumber(sEntry.strFileSystem.c_str(), &uNamed);
    // A stick pulled while mounted leaves its mount without a device node: its own number is
    // still recognised, so that the mount can be taken down.
    const bool bSameDevice =
        psTop && (bNamed ? uNamed == psTop->uDevice : m_bHasStick && psTop->uDevice == m_uStick);
    // The image goes to the root of the stick's file system, where the BMC looks for it.
    if (!bSameDevice || psTop->strFsType != sEntry.strType || psTop->strRoot != "/") {
        Print(REDIRECT_DEBUG, "\n         The mount table has no %s of %s on %s",
              sEntry.strType.c_str(), sEntry.strFileSystem.c_str(), sEntry.strMountedOn.c_str());
        return false;
    }
    const char* pchRefusal = RefuseAsStick(psTop->uDevice);
    if (pchRefusal) {
        Print(REDIRECT_DEBUG, "\n         %s is a %s, not the BMC's stick",
              sEntry.strFileSystem.c_str(), pchRefusal);
        return false;
    }
    TakeStick(psTop->uDevice);
    return true;
}
