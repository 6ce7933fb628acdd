/*
 * Scenario file format (one directive per line; '#' starts a comment; numbers
 * are decimal or 0x-prefixed hexadecimal; texts are in double quotes, with
 * \" and \\ as the only escapes).
 *
 *   firmware-revision MAJOR MINOR      Get Device ID revision; MINOR is the BCD
 *                                      byte (1 0x41 is firmware 1.41)
 *   product-name "TEXT"                FRU product name (at most 63 characters)
 *   version-text "TEXT"                running firmware version text (at most 14)
 *   fcb-version BYTE BYTE              FCB version bytes R[3] R[4], packed BCD
 *   usb-image-version "TEXT"           version a USB update flashes when no
 *                                      virtual disk is read (no QMP socket)
 *   flashed-fcb-version BYTE BYTE      FCB version after an FCB update (entity 3)
 *   cold-reset-silence SECONDS         no answer to anything for this long after
 *                                      Cold Reset was answered
 *   reset-to-default-polls N           Get Reset To Default Status answers 0 this
 *                                      many times, then 1
 *   extconfig-cc set|get CC            completion code of Set/Get Extended
 *                                      Configuration answers (data still sent)
 *   status STAGE STEP...               Get Update Status sequence for STAGE
 *                                      usb-phase1, usb-phase2 or remote; STEP is
 *                                      STATUS[:PERCENT][*POLLS|@SECONDS]; each
 *                                      step is reported for POLLS answers
 *                                      (default 1) or until SECONDS have passed
 *                                      since it began; the last step repeats
 *   cc NETFN CMD CC [COUNT] [after SKIP]
 *                                      answer CC without data to COUNT requests
 *                                      (default 1, 0 = all) after skipping SKIP
 *   no-answer NETFN CMD [COUNT] [after SKIP]
 *                                      never answer those requests
 *   short NETFN CMD LEN [COUNT] [after SKIP]
 *                                      act on those requests, but cut the answer
 *                                      to LEN data bytes after the code
 *   readback AID ROUNDS VALUE          after each of the next ROUNDS complete
 *                                      writes (0 = all) of item AID, reads show
 *                                      VALUE: "TEXT" (sent with a length byte in
 *                                      front, as the URI is) or raw BYTEs
 *   media normal|never|double|partitioned|blank [MIB]
 *                                      virtual disk behaviour on phase one, and
 *                                      each disk's size (default 64 MiB)
 *   download-max-bytes N               largest image a remote update accepts
 *   download-max-seconds N             longest a remote update's transfer may take
 *   tls-ca-file "PATH"                 certificates trusted for https instead
 *                                      of the system's
 */
#include "scenario_parser.h"

#include <fstream>
#include <sstream>

namespace simbmc {
namespace {

/// Longest version text the BMC can report: the host copies it into a 15-byte
/// field that keeps a terminating zero.
constexpr std::size_t MAX_VERSION_TEXT = 14;
/// FRU type/length bytes carry the length in six bits.
constexpr std::size_t MAX_FRU_FIELD = 63;
/// A virtual disk's size: a partitioned one starts its partition at 1 MiB; the files are sparse.
constexpr std::uint32_t MIN_MEDIA_MIB = 2;
constexpr std::uint32_t MAX_MEDIA_MIB = 4096;
/// A length-prefixed value has a one-byte length.
constexpr std::size_t MAX_COUNTED_TEXT = 255;
/// Longest file name Linux opens.
constexpr std::size_t MAX_PATH_TEXT = 4095;

/// Splits one line into words; quoted texts become one word marked as text.
struct sTokenTag {
    std::string strText;
    bool bQuoted = false;
};

bool Tokenize(const std::string& strLine, std::vector<sTokenTag>& asTokens, std::string& strError) {
    std::size_t i = 0;
    while (i < strLine.size()) {
        char ch = strLine[i];
        if (ch == ' ' || ch == '\t' || ch == '\r') {
            ++i;
            continue;
        }
        if (ch == '#') {
            break;
        }
        sTokenTag sToken;
        if (ch == '"') {
            sToken.bQuoted = true;
            ++i;
            bool bClosed = false;
            while (i < strLine.size()) {
                char c = strLine[i++];
                if (c == '"') {
                    bClosed = true;
                    break;
                }
                if (c == '\\' && i < strLine.size()) {
                    c = strLine[i++];
                }
                sToken.strText += c;
            }
            if (!bClosed) {
                strError = "unterminated text";
                return false;
            }
        } else {
            while (i < strLine.size() && strLine[i] != ' ' && strLine[i] != '\t' &&
                   strLine[i] != '\r' && strLine[i] != '#') {
                sToken.strText += strLine[i++];
            }
        }
        asTokens.push_back(sToken);
    }
    return true;
}

bool ParseNumber(const std::string& strText, std::uint32_t u32Max, std::uint32_t& u32Value) {
    if (strText.empty()) {
        return false;
    }
    int iBase = 10;
    std::size_t uStart = 0;
    if (strText.size() > 2 && strText[0] == '0' && (strText[1] == 'x' || strText[1] == 'X')) {
        iBase = 16;
        uStart = 2;
    }
    std::uint64_t u64Value = 0;
    for (std::size_t i = uStart; i < strText.size(); ++i) {
        char ch = strText[i];
        int iDigit = -1;
        if (ch >= '0' && ch <= '9') {
            iDigit = ch - '0';
        } else if (iBase == 16 && ch >= 'a' && ch <= 'f') {
            iDigit = ch - 'a' + 10;
        } else if (iBase == 16 && ch >= 'A' && ch <= 'F') {
            iDigit = ch - 'A' + 10;
        }
        if (iDigit < 0) {
            return false;
        }
        u64Value = u64Value * iBase + iDigit;
        if (u64Value > u32Max) {
            return false;
        }
    }
    u32Value = static_cast<std::uint32_t>(u64Value);
    return true;
}

/// Parses one status step, STATUS[:PERCENT][*POLLS|@SECONDS].
bool ParseStep(const std::string& strText, sStatusStepTag& sStep) {
    std::string strHead = strText;
    std::string strRepeat;
    char chRepeat = 0;
    std::size_t uPos = strHead.find_first_of("*@");
    if (uPos != std::string::npos) {
        chRepeat = strHead[uPos];
        strRepeat = strHead.substr(uPos + 1);
        strHead.resize(uPos);
    }
    std::string strPercent;
    uPos = strHead.find(':');
    if (uPos != std::string::npos) {
        strPercent = strHead.substr(uPos + 1);
        strHead.resize(uPos);
    }
    std::uint32_t u32Value = 0;
    if (!ParseNumber(strHead, 0xFF, u32Value)) {
        return false;
    }
    sStep.u8Status = static_cast<std::uint8_t>(u32Value);
    if (uPos != std::string::npos) {
        if (!ParseNumber(strPercent, 0xFF, u32Value)) {
            return false;
        }
        sStep.ou8Percent = static_cast<std::uint8_t>(u32Value);
    }
    if (chRepeat == '*') {
        if (!ParseNumber(strRepeat, 0xFFFFFFFF, sStep.u32Polls) || sStep.u32Polls == 0) {
            return false;
        }
    } else if (chRepeat == '@') {
        if (!ParseNumber(strRepeat, 0xFFFFFFFF, sStep.u32Seconds) || sStep.u32Seconds == 0) {
            return false;
        }
    }
    return true;
}

/// Parser state for one line: the words and a cursor.
class TLineParser {
  public:
    TLineParser(std::vector<sTokenTag> asTokens, std::string& strError)
        : m_asTokens(std::move(asTokens)), m_strError(strError) {}

    bool AtEnd() const { return m_uNext >= m_asTokens.size(); }

    bool Word(std::string& strWord) {
        if (AtEnd() || m_asTokens[m_uNext].bQuoted) {
            return Fail("expected a word");
        }
        strWord = m_asTokens[m_uNext++].strText;
        return true;
    }

    bool Number(std::uint32_t u32Max, std::uint32_t& u32Value) {
        if (AtEnd() || m_asTokens[m_uNext].bQuoted ||
            !ParseNumber(m_asTokens[m_uNext].strText, u32Max, u32Value)) {
            return Fail("expected a number up to " + std::to_string(u32Max));
        }
        ++m_uNext;
        return true;
    }

    bool Byte(std::uint8_t& u8Value) {
        std::uint32_t u32Value = 0;
        if (!Number(0xFF, u32Value)) {
            return false;
        }
        u8Value = static_cast<std::uint8_t>(u32Value);
        return true;
    }

    bool Text(std::size_t uMaxLen, std::string& strText) {
        if (AtEnd() || !m_asTokens[m_uNext].bQuoted) {
            return Fail("expected a quoted text");
        }
        if (m_asTokens[m_uNext].strText.size() > uMaxLen) {
            return Fail("text longer than " + std::to_string(uMaxLen) + " characters");
        }
        strText = m_asTokens[m_uNext++].strText;
        return true;
    }

    bool NextIsText() const { return !AtEnd() && m_asTokens[m_uNext].bQuoted; }

    bool NextIs(const char* pszWord) const {
        return !AtEnd() && !m_asTokens[m_uNext].bQuoted && m_asTokens[m_uNext].strText == pszWord;
    }

    bool End() {
        if (!AtEnd()) {
            return Fail("unexpected '" + m_asTokens[m_uNext].strText + "'");
        }
        return true;
    }

    bool Fail(const std::string& strWhy) {
        m_strError = strWhy;
        return false;
    }

  private:
    std::vector<sTokenTag> m_asTokens;
    std::size_t m_uNext = 0;
    std::string& m_strError;
};

/// Optional "[COUNT] [after SKIP]" tail of a fault rule.
bool ParseFaultTail(TLineParser& oLine, sFaultRuleTag& sRule) {
    if (!oLine.AtEnd() && !oLine.NextIs("after") && !oLine.Number(0xFFFFFFFF, sRule.u32Count)) {
        return false;
    }
    if (oLine.AtEnd()) {
        return true;
    }
    std::string strWord;
    if (!oLine.Word(strWord) || strWord != "after") {
        return oLine.Fail("expected 'after SKIP'");
    }
    return oLine.Number(0xFFFFFFFF, sRule.u32Skip) && oLine.End();
}

bool ParseFirmwareRevision(const std::string&, TLineParser& oLine, sScenarioTag& sScenario) {
    std::uint8_t u8Major = 0;
    if (!oLine.Byte(u8Major) || !oLine.Byte(sScenario.u8FwMinor)) {
        return false;
    }
    if (u8Major > 0x7F) {
        return oLine.Fail("major revision has seven bits");
    }
    sScenario.u8FwMajor = u8Major;
    return oLine.End();
}

bool ParseExtConfigCc(const std::string&, TLineParser& oLine, sScenarioTag& sScenario) {
    std::string strWhich;
    if (!oLine.Word(strWhich)) {
        return false;
    }
    if (strWhich == "set") {
        return oLine.Byte(sScenario.u8ExtSetCompletionCode) && oLine.End();
    }
    if (strWhich == "get") {
        return oLine.Byte(sScenario.u8ExtGetCompletionCode) && oLine.End();
    }
    return oLine.Fail("expected set or get");
}

bool ParseStatus(const std::string&, TLineParser& oLine, sScenarioTag& sScenario) {
    static const struct {
        const char* pszName;
        eStatusStageTag eStage;
    } asStages[] = {{"usb-phase1", STAGE_USB_PHASE1},
                    {"usb-phase2", STAGE_USB_PHASE2},
                    {"remote", STAGE_REMOTE}};
    std::string strStage;
    if (!oLine.Word(strStage)) {
        return false;
    }
    eStatusStageTag eStage = STAGE_COUNT;
    for (const auto& sStage : asStages) {
        if (strStage == sStage.pszName) {
            eStage = sStage.eStage;
        }
    }
    if (eStage == STAGE_COUNT) {
        return oLine.Fail("unknown stage '" + strStage + "'");
    }
    std::vector<sStatusStepTag> asSteps;
    while (!oLine.AtEnd()) {
        std::string strStep;
        sStatusStepTag sStep;
        if (!oLine.Word(strStep)) {
            return false;
        }
        if (!ParseStep(strStep, sStep)) {
            return oLine.Fail("bad status step '" + strStep + "'");
        }
        asSteps.push_back(sStep);
    }
    if (asSteps.empty()) {
        return oLine.Fail("status needs at least one step");
    }
    sScenario.aasStatus[eStage] = asSteps;
    return true;
}

/// "cc", "no-answer" and "short" differ only in the byte the first and the last carry.
bool ParseFaultRule(const std::string& strKey, TLineParser& oLine, sScenarioTag& sScenario) {
    sFaultRuleTag sRule;
    sRule.eKind = strKey == "cc"      ? FAULT_COMPLETION_CODE
                  : strKey == "short" ? FAULT_SHORT_ANSWER
                                      : FAULT_NO_ANSWER;
    if (!oLine.Byte(sRule.u8NetFn) || !oLine.Byte(sRule.u8Cmd)) {
        return false;
    }
    if (sRule.eKind == FAULT_COMPLETION_CODE && !oLine.Byte(sRule.u8CompletionCode)) {
        return false;
    }
    if (sRule.eKind == FAULT_SHORT_ANSWER && !oLine.Byte(sRule.u8DataLength)) {
        return false;
    }
    if (!ParseFaultTail(oLine, sRule)) {
        return false;
    }
    sScenario.asFaults.push_back(sRule);
    return true;
}

bool ParseReadback(const std::string&, TLineParser& oLine, sScenarioTag& sScenario) {
    sReadbackFaultTag sFault;
    if (!oLine.Byte(sFault.u8Aid) || !oLine.Number(0xFFFFFFFF, sFault.u32Rounds)) {
        return false;
    }
    if (oLine.NextIsText()) {
        std::string strValue;
        if (!oLine.Text(MAX_COUNTED_TEXT, strValue) || !oLine.End()) {
            return false;
        }
        sFault.au8Value.push_back(static_cast<std::uint8_t>(strValue.size()));
        sFault.au8Value.insert(sFault.au8Value.end(), strValue.begin(), strValue.end());
    } else {
        while (!oLine.AtEnd()) {
            std::uint8_t u8Byte = 0;
            if (!oLine.Byte(u8Byte)) {
                return false;
            }
            sFault.au8Value.push_back(u8Byte);
        }
    }
    sScenario.asReadbackFaults.push_back(sFault);
    return true;
}

bool ParseMedia(const std::string&, TLineParser& oLine, sScenarioTag& sScenario) {
    static const struct {
        const char* pszName;
        eMediaModeTag eMode;
    } asModes[] = {{"normal", MEDIA_NORMAL},
                   {"never", MEDIA_NEVER},
                   {"double", MEDIA_DOUBLE},
                   {"partitioned", MEDIA_PARTITIONED},
                   {"blank", MEDIA_BLANK}};
    std::string strMode;
    if (!oLine.Word(strMode)) {
        return false;
    }
    for (const auto& sMode : asModes) {
        if (strMode == sMode.pszName) {
            sScenario.eMediaMode = sMode.eMode;
            if (!oLine.AtEnd() && !oLine.Number(MAX_MEDIA_MIB, sScenario.u32MediaMiB)) {
                return false;
            }
            if (sScenario.u32MediaMiB < MIN_MEDIA_MIB) {
                return oLine.Fail("a disk needs at least " + std::to_string(MIN_MEDIA_MIB) +
                                  " MiB");
            }
            return oLine.End();
        }
    }
    return oLine.Fail("unknown media mode '" + strMode + "'");
}

/// How a directive's arguments are read.
enum eDirectiveKindTag : std::uint8_t {
    DIRECTIVE_TEXT = 0,       ///< one quoted text of at most uMaxLen characters
    DIRECTIVE_BYTE_PAIR = 1,  ///< two bytes
    DIRECTIVE_NUMBER = 2,     ///< one unsigned 32-bit number
    DIRECTIVE_CUSTOM = 3      ///< its own routine reads the whole line
};

using TDirectiveFn = bool (*)(const std::string&, TLineParser&, sScenarioTag&);

/// One directive: its key, how it is read and the field (or routine) it fills.
struct sDirectiveTag {
    const char* pszKey;
    eDirectiveKindTag eKind;
    std::string sScenarioTag::*pstrText = nullptr;
    std::size_t uMaxLen = 0;
    std::uint8_t (sScenarioTag::*pau8Pair)[2] = nullptr;
    std::uint32_t sScenarioTag::*pu32Number = nullptr;
    TDirectiveFn pfnCustom = nullptr;
};

// clang-format off
const sDirectiveTag AS_DIRECTIVES[] = {
    {.pszKey = "firmware-revision", .eKind = DIRECTIVE_CUSTOM, .pfnCustom = ParseFirmwareRevision},
    {.pszKey = "product-name", .eKind = DIRECTIVE_TEXT,
     .pstrText = &sScenarioTag::strProductName, .uMaxLen = MAX_FRU_FIELD},
    {.pszKey = "version-text", .eKind = DIRECTIVE_TEXT,
     .pstrText = &sScenarioTag::strVersionText, .uMaxLen = MAX_VERSION_TEXT},
    {.pszKey = "usb-image-version", .eKind = DIRECTIVE_TEXT,
     .pstrText = &sScenarioTag::strUsbImageVersion, .uMaxLen = MAX_VERSION_TEXT},
    {.pszKey = "tls-ca-file", .eKind = DIRECTIVE_TEXT,
     .pstrText = &sScenarioTag::strTlsCaFile, .uMaxLen = MAX_PATH_TEXT},
    {.pszKey = "fcb-version", .eKind = DIRECTIVE_BYTE_PAIR,
     .pau8Pair = &sScenarioTag::au8FcbVersion},
    {.pszKey = "flashed-fcb-version", .eKind = DIRECTIVE_BYTE_PAIR,
     .pau8Pair = &sScenarioTag::au8FlashedFcbVersion},
    {.pszKey = "cold-reset-silence", .eKind = DIRECTIVE_NUMBER,
     .pu32Number = &sScenarioTag::u32ColdResetSilenceSec},
    {.pszKey = "reset-to-default-polls", .eKind = DIRECTIVE_NUMBER,
     .pu32Number = &sScenarioTag::u32ResetToDefaultPolls},
    {.pszKey = "download-max-bytes", .eKind = DIRECTIVE_NUMBER,
     .pu32Number = &sScenarioTag::u32DownloadMaxBytes},
    {.pszKey = "download-max-seconds", .eKind = DIRECTIVE_NUMBER,
     .pu32Number = &sScenarioTag::u32DownloadMaxSec},
    {.pszKey = "extconfig-cc", .eKind = DIRECTIVE_CUSTOM, .pfnCustom = ParseExtConfigCc},
    {.pszKey = "status", .eKind = DIRECTIVE_CUSTOM, .pfnCustom = ParseStatus},
    {.pszKey = "cc", .eKind = DIRECTIVE_CUSTOM, .pfnCustom = ParseFaultRule},
    {.pszKey = "no-answer", .eKind = DIRECTIVE_CUSTOM, .pfnCustom = ParseFaultRule},
    {.pszKey = "short", .eKind = DIRECTIVE_CUSTOM, .pfnCustom = ParseFaultRule},
    {.pszKey = "readback", .eKind = DIRECTIVE_CUSTOM, .pfnCustom = ParseReadback},
    {.pszKey = "media", .eKind = DIRECTIVE_CUSTOM, .pfnCustom = ParseMedia},
};
// clang-format on

bool ParseDirective(const std::string& strKey, TLineParser& oLine, sScenarioTag& sScenario) {
    for (const sDirectiveTag& sDirective : AS_DIRECTIVES) {
        if (strKey != sDirective.pszKey) {
            continue;
        }
        switch (sDirective.eKind) {
            case DIRECTIVE_TEXT:
                return oLine.Text(sDirective.uMaxLen, sScenario.*sDirective.pstrText) &&
                       oLine.End();
            case DIRECTIVE_BYTE_PAIR: {
                std::uint8_t(&au8Pair)[2] = sScenario.*sDirective.pau8Pair;
                return oLine.Byte(au8Pair[0]) && oLine.Byte(au8Pair[1]) && oLine.End();
            }
            case DIRECTIVE_NUMBER:
                return oLine.Number(0xFFFFFFFF, sScenario.*sDirective.pu32Number) && oLine.End();
            case DIRECTIVE_CUSTOM:
                return sDirective.pfnCustom(strKey, oLine, sScenario);
        }
    }
    return oLine.Fail("unknown directive '" + strKey + "'");
}

}  // namespace

bool ParseScenario(const std::string& strText, sScenarioTag& sScenario, std::string& strError) {
    std::istringstream oInput(strText);
    std::string strLine;
    int iLineNo = 0;
    while (std::getline(oInput, strLine)) {
        ++iLineNo;
        std::string strWhy;
        std::vector<sTokenTag> asTokens;
        bool bOk = Tokenize(strLine, asTokens, strWhy);
        if (bOk && !asTokens.empty()) {
            TLineParser oLine(asTokens, strWhy);
            std::string strKey;
            bOk = oLine.Word(strKey) && ParseDirective(strKey, oLine, sScenario);
        }
        if (!bOk) {
            strError = "line " + std::to_string(iLineNo) + ": " + strWhy;
            return false;
        }
    }
    ApplyDefaultStatusSequences(sScenario);
    return true;
}

bool LoadScenarioFile(const std::string& strPath, sScenarioTag& sScenario, std::string& strError) {
    std::ifstream oFile(strPath);
    if (!oFile) {
        strError = "cannot open scenario file " + strPath;
        return false;
    }
    std::stringstream oBuffer;
    oBuffer << oFile.rdbuf();
    return ParseScenario(oBuffer.str(), sScenario, strError);
}

void ApplyDefaultStatusSequences(sScenarioTag& sScenario) {
    // Status codes as the host reads them: 0x04 USB init, 0x03 ready to accept
    // the image, 0x01 validating, 0x02 programming, 0xFF completed. A remote
    // update's connecting and transmitting come from the real transfer.
    static const std::vector<sStatusStepTag> aasDefaults[STAGE_COUNT] = {
        {{0x04, std::nullopt, 3, 0}, {0x03, std::nullopt, 1, 0}},
        {{0x01, 0, 1, 0}, {0x02, 30, 1, 0}, {0x02, 60, 1, 0}, {0x02, 90, 1, 0}, {0xFF, 100, 1, 0}},
        {{0x01, 0, 1, 0}, {0x02, 50, 1, 0}, {0xFF, 100, 1, 0}},
    };
    for (int i = 0; i < STAGE_COUNT; ++i) {
        if (sScenario.aasStatus[i].empty()) {
            sScenario.aasStatus[i] = aasDefaults[i];
        }
    }
}

}  // namespace simbmc
