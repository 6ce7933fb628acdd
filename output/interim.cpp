// Interim bodies until the message handler's reports land.
#include "output/message_output.h"

// Every code gives an empty text.
const char* TOutputMessageHandle::GetReturnCodeMessage(int) const {
    return "";
}
void TOutputMessageHandle::OutputReturnCode(int) {}
void TOutputMessageHandle::OutuptUtilityConfiguration(const sProgramSettingsTag*) {}
void TOutputMessageHandle::OutputUtilityHeader() {}
void TOutputMessageHandle::OutputUtilityHeaderVersion() {}
// Answers No (1) without reading any input.
int TOutputMessageHandle::PromptUser(int, const char*) {
    return 1;
}
// Opens nothing and always returns 4, the value of RC_ERROR_IN_FILE.
int TOutputMessageHandle::OpenLogFile(const char*, int, char**) {
    return 4;
}
void TOutputMessageHandle::OutputFirmwareRevisions(const sBMCInformationTag*,
                                                   const sImageHeaderTag*) {}
