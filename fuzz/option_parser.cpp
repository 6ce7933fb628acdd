// The command line: the input is the argument list after the program's name, the arguments
// separated by NUL bytes (which no real argument can hold). Each run must end in one of the
// parser's three outcomes, and a password given with -P (or inside a URI) must never reach the
// screen or the log.
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/options.h"
#include "app/program_driver.h"
#include "bmc/bmc_handle.h"
#include "fuzz_program.h"
#include "output/argument_mask.h"
#include "output/message_output.h"
#include "update/firmware_update.h"

namespace {

/// A password that holds this text, and no other argument does, must never be shown.
constexpr std::string_view kstrPasswordMark = "PwMark";
/// A log name is cut to this much, so that the scratch path in front keeps most arguments short
/// of the parser's 255-character limit.
constexpr size_t kuLogNameKept = 200;

/// -l and -log write the file they name. Their value becomes a name inside the scratch
/// directory ('/' taken as '_'), so that the parser's checks of the name still run but nothing
/// outside that directory is ever written.
std::string ConfineLogArgument(const std::string& strArgument) {
    const size_t uEqual = strArgument.find('=');
    if (uEqual == std::string::npos || uEqual + 1 == strArgument.size()) {
        return strArgument;
    }
    const std::string strName = strArgument.substr(0, uEqual);
    if (strName != "-l" && strName != "-log") {
        return strArgument;
    }
    std::string strValue = strArgument.substr(uEqual + 1, kuLogNameKept);
    for (char& chByte : strValue) {
        chByte = chByte == '/' ? '_' : chByte;
    }
    return strName + "=" + ScratchDirectory() + "/" + strValue;
}

/// Whatever the run left in the scratch directory (its log), the files removed.
std::string TakeScratchFiles() {
    std::string strText;
    DIR* pDir = opendir(ScratchDirectory().c_str());
    FuzzRequire(pDir != nullptr, "the scratch directory can be read");
    while (const dirent* psEntry = readdir(pDir)) {
        const std::string strName = psEntry->d_name;
        if (strName != "." && strName != "..") {
            strText += TakeFile(ScratchDirectory() + "/" + strName);
        }
    }
    closedir(pDir);
    return strText;
}

/// True when the mark occurs exactly once in the command line, inside a password: the value of
/// -P (or of -p, or the word after a bare -P), or a secret part of a URI.
bool OnlyPasswordHoldsMark(const std::vector<std::string>& astrArgv) {
    int iCount = 0;
    bool bInPassword = false;
    for (size_t i = 1; i < astrArgv.size(); ++i) {
        const std::string& strArgument = astrArgv[i];
        for (size_t uAt = strArgument.find(kstrPasswordMark); uAt != std::string::npos;
             uAt = strArgument.find(kstrPasswordMark, uAt + 1)) {
            ++iCount;
            const size_t uValue =
                FindPasswordValue(strArgument.c_str(), i > 1 ? astrArgv[i - 1].c_str() : nullptr);
            bInPassword = uValue != std::string_view::npos && uAt >= uValue;
            for (const sTextSpanTag& sSpan : FindUriSecrets(strArgument)) {
                bInPassword =
                    bInPassword || (uAt >= sSpan.uStart &&
                                    uAt + kstrPasswordMark.size() <= sSpan.uStart + sSpan.uLength);
            }
        }
    }
    return iCount == 1 && bInPassword;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*piArgc*/, char*** /*pppchArgv*/) {
    // The parser takes the password from the environment when -P is missing; the input alone
    // must decide each run.
    unsetenv("IPMI_PASSWORD");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pu8Data, size_t uSize) {
    TFuzzInput sInput(pu8Data, uSize);
    std::vector<std::string> astrArgv = {"zerivod32"};
    while (!sInput.AtEnd()) {
        astrArgv.push_back(ConfineLogArgument(sInput.Until('\0')));
    }
    const bool bCheckMark = OnlyPasswordHoldsMark(astrArgv);
    // The parser overwrites passwords in place, so it gets copies it may write to.
    std::vector<std::string> astrWritable = astrArgv;
    std::vector<char*> apchArgv;
    for (std::string& strArgument : astrWritable) {
        apchArgv.push_back(strArgument.data());
    }
    apchArgv.push_back(nullptr);

    TMemoryStream sOut;
    TMemoryStream sErr;
    TFuzzProgram sProgram;
    G_pOutputMessageHandle->SetStreams(sOut.Stream(), sErr.Stream(), nullptr);
    ResetOptionProperties();
    BMCHandlerConstructor(G_pOutputMessageHandle);
    FuzzRequire(FwUpdateConstructor() == 0, "the update handler is made");
    char** ppchImageFileNames = nullptr;
    FuzzRequire(CreateFwImageFilenameList(&ppchImageFileNames) == 0, "the name list is made");
    int iImageFileCount = 0;

    const int iResult = ParseCommandArguments(static_cast<int>(astrArgv.size()), apchArgv.data(),
                                              ppchImageFileNames, &iImageFileCount);

    G_pOutputMessageHandle->CloseLogFile();
    const std::string strShown = sOut.Text() + sErr.Text() + TakeScratchFiles();
    FuzzRequire(iResult == RC_SUCCESS || iResult == RC_HELP_SHOWN || iResult == RC_OPTION_ERROR,
                "the parse ends in one of its three outcomes");
    FuzzRequire(iImageFileCount >= 0 && iImageFileCount <= IMAGE_FILE_LIST_ENTRIES,
                "the image names fit their list");
    FuzzRequire(!bCheckMark || strShown.find(kstrPasswordMark) == std::string::npos,
                "no password is shown or logged");

    DeleteFwImageFilenameList(&ppchImageFileNames);
    FwUpdateDestructor();
    BMCHandlerDestructor();
    ResetOptionProperties();
    return 0;
}
