// The status and version answers: the input is the command retry count, then a stream in which
// each operation's selector byte is followed by the BMC's answers to it (layout in fuzz_bmc.h).
// The operations are the update-status, reset-to-default, device-id and version queries and the
// update steps whose answers the program reads; every value handed back must fit the caller's
// buffer.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_bmc.h"
#include "fuzz_program.h"
#include "ipmi/commands/fw_update_commands.h"
#include "ipmi/commands/version_queries.h"

namespace {

/// Operations one input may run.
constexpr int kiMaxOperations = 8;
/// Bytes the firmware version query hands back, by selector.
constexpr size_t kauFwImageVersionLen[] = {4, 8};

/// A caller's buffer of exactly uSize bytes, so that a write past it is caught.
std::vector<uint8_t> Buffer(size_t uSize) {
    return std::vector<uint8_t>(uSize, 0xA5);
}

/// A version text field that must end inside itself after a successful query.
void CheckVersionText(const std::vector<char>& achText) {
    FuzzRequire(memchr(achText.data(), '\0', achText.size()) != nullptr,
                "the version text ends inside its field");
}

/// The running firmware's version text, then its normalised form, as the revision report does.
void ReadVersionText() {
    std::vector<char> achText(VERSION_TEXT_FIELD_SIZE, 'X');
    if (GetQRVFirmwareVersion(achText.data()) != RC_SUCCESS) {
        return;
    }
    CheckVersionText(achText);
    std::vector<char> achVersion(VERSION_TEXT_FIELD_SIZE, 'X');
    FuzzRequire(formatQRVFirmwareVersion(achText.data(), achVersion.data()) == RC_SUCCESS,
                "a version text read can be normalised");
    CheckVersionText(achVersion);
}

void RunOperation(TFuzzInput* pInput) {
    const uint8_t u8Selector = pInput->Byte();
    const uint8_t u8Handle = pInput->Byte();
    switch (u8Selector % 13) {
        case 0: {
            uint8_t u8Status = 0;
            uint8_t u8Second = 0;
            bool bHasSecond = false;
            GetUpdateStatus(u8Handle, &u8Status, &u8Second, &bHasSecond);
            break;
        }
        case 1: {
            std::vector<uint8_t> au8Status = Buffer(1);
            GetResetToDefStatus(u8Handle, au8Status.data());
            break;
        }
        case 2: {
            std::vector<uint8_t> au8Status = Buffer(1);
            GetFwUpdateStatus(au8Status.data());
            break;
        }
        case 3: {
            std::vector<uint8_t> au8Revision = Buffer(2);
            if (GetDeviceID(au8Revision.data()) == RC_SUCCESS) {
                FuzzRequire(au8Revision[0] <= 0x7F, "the availability bit is not the version");
            }
            break;
        }
        case 4: {
            const size_t uSelector = u8Handle % 3;  // 2 is a selector the query refuses
            std::vector<uint8_t> au8Version =
                Buffer(uSelector < 2 ? kauFwImageVersionLen[uSelector] : 0);
            GetFwImageVersion(static_cast<uint8_t>(uSelector), au8Version.data());
            break;
        }
        case 5:
            ReadVersionText();
            break;
        case 6: {
            std::vector<char> achVersion(VERSION_TEXT_FIELD_SIZE, 'X');
            if (GetFCBFirmwareVersion(achVersion.data()) == RC_SUCCESS) {
                CheckVersionText(achVersion);
            }
            break;
        }
        case 7: {
            std::vector<uint8_t> au8Handle = Buffer(1);
            UpdateFirmware(UPDATE_OP_USB, 0, au8Handle.data());
            break;
        }
        case 8: {
            std::vector<uint8_t> au8Handle = Buffer(1);
            UpdateFirmware(UPDATE_OP_NETWORK, 0, u8Handle, au8Handle.data());
            break;
        }
        case 9: {
            std::vector<uint8_t> au8Task = Buffer(1);
            GetCurrTaskID(au8Task.data());
            break;
        }
        case 10: {
            std::vector<uint8_t> au8Handle = Buffer(1);
            SetResetToDef(au8Handle.data());
            break;
        }
        case 11:
            (u8Handle & 1 ? USBFwUpdatePhase2 : USBFwUpdatePhase1)(u8Handle);
            break;
        default: {
            std::vector<uint8_t> au8Reservation = Buffer(1);
            ReserveExtendedConfiguration(au8Reservation.data());
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pu8Data, size_t uSize) {
    TFuzzProgram sProgram(OUTPUT_MODE_DEBUG);
    TFuzzInput sInput(pu8Data, uSize);
    TakeRetryCount(&sProgram, &sInput);
    TFuzzBMC sBMC(&sInput);
    for (int i = 0; i < kiMaxOperations && !sInput.AtEnd(); ++i) {
        RunOperation(&sInput);
    }
    return 0;
}
