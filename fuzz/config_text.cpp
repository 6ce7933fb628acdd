// revive.cfg: the input is the file's text. Whatever it holds, only the keys the file may set
// change, each within its range, and the settings printout copes with every value it leaves.
#include <cstdint>

#include "app/config_file.h"
#include "app/program_settings.h"
#include "fuzz_program.h"
#include "output/message_output.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pu8Data, size_t uSize) {
    TFuzzProgram sProgram(OUTPUT_MODE_DEBUG);
    const sProgramSettingsTag sBefore = *sProgram.Settings();
    G_pConfigHandle->ReadConfigText(reinterpret_cast<const char*>(pu8Data), uSize);
    const sProgramSettingsTag& sAfter = *sProgram.Settings();

    // The file has no key for these; the command line alone sets them.
    FuzzRequire(sAfter.u16RemoteStatusEnableWaitingTime == sBefore.u16RemoteStatusEnableWaitingTime,
                "the remote status wait is not a key");
    FuzzRequire(sAfter.u8ExtConfigRetryCount == sBefore.u8ExtConfigRetryCount,
                "the assignment retry count is not a key");
    FuzzRequire(sAfter.u8ResetBMCRetryCount == sBefore.u8ResetBMCRetryCount,
                "the reset retry count is not a key");
    FuzzRequire(sAfter.u8EntityID == sBefore.u8EntityID, "the entity is not a key");
    FuzzRequire(sAfter.u8InstallOptions == sBefore.u8InstallOptions,
                "the install options are not a key");
    FuzzRequire(sAfter.u8CipherValue == sBefore.u8CipherValue, "the cipher suite is not a key");
    // The phase waits keep their low byte; the flag is 0 or 1; the interval is checked.
    FuzzRequire(sAfter.u16PhaseOneWaitingTime <= 0xFF, "phase one wait keeps its low byte");
    FuzzRequire(sAfter.u16PhaseTwoWaitingTime <= 0xFF, "phase two wait keeps its low byte");
    FuzzRequire(sAfter.bCopyBackAndCompareUSBImage <= 1, "the read-back flag is 0 or 1");
    FuzzRequire(sAfter.u8ConnectionRetryInterval <= 51, "the retry interval stays in range");

    G_pOutputMessageHandle->OutuptUtilityConfiguration(SettingsPrintoutLines(sAfter));
    return 0;
}
