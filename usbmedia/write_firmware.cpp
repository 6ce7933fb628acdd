#include "usbmedia/write_firmware.h"

#include <new>

// Set by WriteFirmwareConstructor and cleared by WriteFirmwareDestructor.
TWriteFirmware* G_pWriteFirmware = nullptr;

int WriteFirmwareConstructor() {
    // With nothrow, an allocation failure returns 1 instead of throwing.
    G_pWriteFirmware = new (std::nothrow) TWriteFirmware();
    return G_pWriteFirmware ? 0 : 1;
}

void WriteFirmwareDestructor() {
    delete G_pWriteFirmware;
    G_pWriteFirmware = nullptr;
}
