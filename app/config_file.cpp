#include "app/config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "output/message_output.h"

namespace {

/// How a key's value is read.
enum eConfigValueTag {
    CONFIG_LENIENT,   ///< leading decimal number as atoi reads it
    CONFIG_YES_FLAG,  ///< a word; "y"/"Y" at its start sets the flag
    CONFIG_STRICT,    ///< strict number through a checked save operation
};

/// One key of revive.cfg. Exactly one of the two field pointers is set for
/// the lenient and flag kinds; the strict kind stores through its save operation.
struct sConfigKeyTag {
    const char* pchKey;
    eConfigValueTag eKind;
    uint8_t sProgramSettingsTag::*pu8Field;
    uint16_t sProgramSettingsTag::*pu16Field;
    uint16_t u16KeptBits;
    int (TConfigurationHandle::*pfnSave)(const char*);
};

/// In the order in which a line's key is compared.
const sConfigKeyTag kasConfigKeys[] = {
    {"USBDeviceSearchingRetry", CONFIG_LENIENT, &sProgramSettingsTag::u8USBDeviceSearchingRetry,
     nullptr, 0xFF, nullptr},
    {"ImageTransferDelayTime", CONFIG_LENIENT, nullptr,
     &sProgramSettingsTag::u16ImageTransferDelayTime, 0xFFFF, nullptr},
    {"CopyBackAndCompareUSBImage", CONFIG_YES_FLAG,
     &sProgramSettingsTag::bCopyBackAndCompareUSBImage, nullptr, 0xFF, nullptr},
    {"FwUpdateWaitingTime", CONFIG_LENIENT, nullptr, &sProgramSettingsTag::u16FwUpdateWaitingTime,
     0xFFFF, nullptr},
    {"FwRebootWaitingTime", CONFIG_LENIENT, nullptr, &sProgramSettingsTag::u16FwRebootWaitingTime,
     0xFFFF, nullptr},
    {"IPMICommandRetry", CONFIG_LENIENT, &sProgramSettingsTag::u8IPMICommandRetry, nullptr, 0xFF,
     nullptr},
    // The two phase times keep only their low byte, as files written for
    // earlier releases of the program expect.
    {"PhaseOneWaitingTime", CONFIG_LENIENT, nullptr, &sProgramSettingsTag::u16PhaseOneWaitingTime,
     0xFF, nullptr},
    {"PhaseTwoWaitingTime", CONFIG_LENIENT, nullptr, &sProgramSettingsTag::u16PhaseTwoWaitingTime,
     0xFF, nullptr},
    {"R", CONFIG_STRICT, nullptr, nullptr, 0, &TConfigurationHandle::SaveConnectionRetryCount},
    {"I", CONFIG_STRICT, nullptr, nullptr, 0, &TConfigurationHandle::SaveConnectionRetryInterval},
    {"D", CONFIG_STRICT, nullptr, nullptr, 0, &TConfigurationHandle::SaveDelayTime},
};

/// A key ends at a blank or "="; so does a lenient value. The other values
/// also end at a carriage return, so that a CRLF file reads like an LF one.
constexpr const char* kpchKeyDelimiters = " \t=";
constexpr const char* kpchWordDelimiters = " \t=\r";

/// Skips leading delimiters, then returns the text up to the next delimiter
/// and moves the rest of the line past it.
std::string NextToken(std::string_view* pstrRest, const char* pchDelimiters) {
    const std::string_view strDelimiters(pchDelimiters);
    const size_t uStart = pstrRest->find_first_not_of(strDelimiters);
    if (uStart == std::string_view::npos) {
        pstrRest->remove_prefix(pstrRest->size());
        return "";
    }
    pstrRest->remove_prefix(uStart);
    const size_t uEnd = std::min(pstrRest->find_first_of(strDelimiters), pstrRest->size());
    std::string strToken(pstrRest->substr(0, uEnd));
    pstrRest->remove_prefix(uEnd);
    return strToken;
}

/// The token's leading number as the C library's atoi reads it, taken as 16 bits.
uint16_t LenientNumber(const std::string& strToken) {
    return static_cast<uint16_t>(static_cast<int>(strtol(strToken.c_str(), nullptr, 10)));
}

}  // namespace

TConfigurationHandle::TConfigurationHandle()
    : m_psSettings(new (std::nothrow) sProgramSettingsTag) {
    if (m_psSettings) {
        SetDefaultSettings(m_psSettings);
    }
}

TConfigurationHandle::~TConfigurationHandle() {
    delete m_psSettings;
}

int TConfigurationHandle::ReadConfigFile() {
    // Only a regular file has a size to go by; a directory, a device or a FIFO of that name is
    // no configuration file, and opening a FIFO must not wait for a writer. A link is followed:
    // the file is only read, its numbers are all that is taken from it, and an installation
    // keeps its configuration in /etc behind a link in the program's directory.
    const int iFd = open(CONFIG_FILE_NAME, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat sStatus {};
    FILE* pFile = nullptr;
    if (iFd >= 0 && fstat(iFd, &sStatus) == 0 && S_ISREG(sStatus.st_mode)) {
        pFile = fdopen(iFd, "rb");
    }
    if (!pFile && iFd >= 0) {
        close(iFd);
    }
    if (!pFile) {
        Print(REDIRECT_DEBUG, "\n   Cannot find %s\n", CONFIG_FILE_NAME);
        return RC_FAILED;
    }
    const size_t uSize = static_cast<size_t>(sStatus.st_size);
    std::vector<char> achText;
    try {
        achText.resize(uSize);
    } catch (const std::bad_alloc&) {
        fclose(pFile);
        Print(REDIRECT_DEBUG, "\n   Allocate memory failed\n");
        return RC_OUT_OF_MEMORY;
    }
    const size_t uRead = uSize ? fread(achText.data(), 1, uSize, pFile) : 0;
    fclose(pFile);
    if (uRead < uSize) {
        Print(REDIRECT_DEBUG, "\n   Reading %s error. (read length=%u, file size=%u)\n",
              CONFIG_FILE_NAME, static_cast<unsigned>(uRead), static_cast<unsigned>(uSize));
        return RC_FAILED;
    }
    ReadConfigText(achText.data(), achText.size());
    return RC_SUCCESS;
}

void TConfigurationHandle::ReadConfigText(const char* pchText, size_t uLength) {
    if (!pchText || !m_psSettings) {
        return;
    }
    const std::string_view strText(pchText, uLength);
    size_t uStart = 0;
    while (uStart < strText.size()) {
        const size_t uNewline = std::min(strText.find('\n', uStart), strText.size());
        std::string_view strLine = strText.substr(uStart, uNewline - uStart);
        strLine = strLine.substr(0, std::min(strLine.find('#'), strLine.size()));
        if (!strLine.empty()) {
            ReadConfigLine(strLine.data(), strLine.size());
        }
        uStart = uNewline + 1;
    }
}

void TConfigurationHandle::ReadConfigLine(const char* pchLine, size_t uLength) {
    std::string_view strRest(pchLine, uLength);
    const std::string strKey = NextToken(&strRest, kpchKeyDelimiters);
    for (const sConfigKeyTag& sKey : kasConfigKeys) {
        if (strKey != sKey.pchKey) {
            continue;
        }
        const std::string strValue = NextToken(
            &strRest, sKey.eKind == CONFIG_LENIENT ? kpchKeyDelimiters : kpchWordDelimiters);
        if (strValue.empty()) {
            return;
        }
        switch (sKey.eKind) {
            case CONFIG_LENIENT: {
                const uint16_t u16Value = LenientNumber(strValue);
                // atoi gives 0 for text that is no number at all; only a real 0 is stored.
                if (u16Value == 0 && !IsZero(strValue.c_str())) {
                    return;
                }
                if (sKey.pu8Field) {
                    m_psSettings->*sKey.pu8Field =
                        static_cast<uint8_t>(u16Value & sKey.u16KeptBits);
                } else {
                    m_psSettings->*sKey.pu16Field = u16Value & sKey.u16KeptBits;
                }
                break;
            }
            case CONFIG_YES_FLAG:
                if (strValue[0] == 'y' || strValue[0] == 'Y') {
                    m_psSettings->*sKey.pu8Field = 1;
                }
                break;
            case CONFIG_STRICT:
                // A refused value keeps the previous one; the file has no way to report it.
                (this->*sKey.pfnSave)(strValue.c_str());
                break;
        }
        return;
    }
}

TConfigurationHandle* G_pConfigHandle = nullptr;

int ConfigConstructor() {
    G_pConfigHandle = new (std::nothrow) TConfigurationHandle();
    if (!G_pConfigHandle || !G_pConfigHandle->GetSettings()) {
        return 1;
    }
    return 0;
}

void ConfigDestructor() {
    delete G_pConfigHandle;
    G_pConfigHandle = nullptr;
}
