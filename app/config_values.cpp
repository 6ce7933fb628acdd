#include <cctype>
#include <climits>
#include <cstring>

#include "app/config_file.h"

namespace {

/// Results of the strict number reader and the save operations.
constexpr int kiNumberOk = 0;
constexpr int kiNoText = 1;
constexpr int kiNotANumber = 9;
constexpr int kiOutOfRange = 10;

/// The range check of one save operation.
struct sSaveRuleTag {
    int iMax;
    int iDivisor;  ///< the value must be a multiple of it and is stored divided by it
};

/// Checks the text against the rule and stores it in the byte field.
int SaveChecked(const char* pchText, const sSaveRuleTag& sRule, uint8_t* pu8Field) {
    int iValue = 0;
    const int iResult = TConfigurationHandle::StringToInteger(pchText, &iValue);
    if (iResult != kiNumberOk) {
        return iResult;
    }
    if (iValue < 0 || iValue > sRule.iMax || iValue % sRule.iDivisor != 0) {
        return kiOutOfRange;
    }
    *pu8Field = static_cast<uint8_t>(iValue / sRule.iDivisor);
    return kiNumberOk;
}

// The cipher suites that lanplus knows are numbered 0 to 15.
constexpr sSaveRuleTag ksCipherRule = {15, 1};
constexpr sSaveRuleTag ksByteRule = {255, 1};
// Entity numbers are kept within 0 to 7.
constexpr sSaveRuleTag ksEntityRule = {7, 1};
// The BMC counts the retry interval in units of 5 seconds, in one byte.
constexpr sSaveRuleTag ksRetryIntervalRule = {255, 5};

}  // namespace

bool TConfigurationHandle::IsZero(const char* pchText) {
    return pchText && (strcmp(pchText, "0") == 0 || strcmp(pchText, "0\r") == 0);
}

int TConfigurationHandle::StringToInteger(const char* pchText, int* piValue) {
    if (!pchText || !*pchText) {
        return kiNoText;
    }
    int iBase = 10;
    const char* pchDigits = pchText;
    if (pchText[0] == '0' && (pchText[1] == 'x' || pchText[1] == 'X')) {
        iBase = 16;
        pchDigits += 2;
    }
    if (!*pchDigits) {
        return kiNotANumber;
    }
    long long llValue = 0;
    for (const char* pch = pchDigits; *pch; ++pch) {
        const unsigned char uchDigit = static_cast<unsigned char>(*pch);
        const bool bDigit = iBase == 16 ? isxdigit(uchDigit) != 0 : isdigit(uchDigit) != 0;
        if (!bDigit) {
            return kiNotANumber;
        }
        const int iDigit = isdigit(uchDigit) ? uchDigit - '0' : toupper(uchDigit) - 'A' + 10;
        // A number too large for an int is still a number; it stays at INT_MAX so that
        // every range check refuses it instead of it wrapping into range.
        llValue = llValue * iBase + iDigit;
        if (llValue > INT_MAX) {
            llValue = INT_MAX;
        }
    }
    if (piValue) {
        *piValue = static_cast<int>(llValue);
    }
    return kiNumberOk;
}

int TConfigurationHandle::SaveCipherValue(const char* pchText) {
    return SaveChecked(pchText, ksCipherRule, &m_psSettings->u8CipherValue);
}

int TConfigurationHandle::SaveInstallOptions(const char* pchText) {
    return SaveChecked(pchText, ksByteRule, &m_psSettings->u8InstallOptions);
}

int TConfigurationHandle::SaveEntityID(const char* pchText) {
    return SaveChecked(pchText, ksEntityRule, &m_psSettings->u8EntityID);
}

int TConfigurationHandle::SaveDelayTime(const char* pchText) {
    return SaveChecked(pchText, ksByteRule, &m_psSettings->u8DelayTime);
}

int TConfigurationHandle::SaveConnectionRetryInterval(const char* pchText) {
    return SaveChecked(pchText, ksRetryIntervalRule, &m_psSettings->u8ConnectionRetryInterval);
}

int TConfigurationHandle::SaveConnectionRetryCount(const char* pchText) {
    return SaveChecked(pchText, ksByteRule, &m_psSettings->u8ConnectionRetryCount);
}
