/*
 * Holds the option table and the per-option given-flags, and answers lookups on them.
 * FindArgumentRule maps a spelling to its row. The flag store is cleared by ResetOptionProperties
 * and read through GetOneOptionProerty and IsOptionGiven. The return-code helpers turn results
 * into eOptionReturnCodeTag values and text. Several spellings share one id, so flags are kept per
 * option, not per spelling.
 */
#include <cstring>
#include <string_view>

#include "app/options.h"

// Names are matched case-sensitively, so -h is help while -H is the host. The empty-name row must
// stay last, because lookups stop there.
const sArgumentRuleTag G_asArgumentRuleList[] = {
    {"-debugmsg", OPTION_ID_DEBUGMSG, OPTION_KIND_NO_VALUE},
    {"-f", OPTION_ID_FORCE, OPTION_KIND_NO_VALUE},
    {"-force", OPTION_ID_FORCE, OPTION_KIND_NO_VALUE},
    {"-h", OPTION_ID_HELP, OPTION_KIND_NO_VALUE},
    {"-help", OPTION_ID_HELP, OPTION_KIND_NO_VALUE},
    {"-i", OPTION_ID_IMAGE, OPTION_KIND_VALUE_REQUIRED},
    {"-l", OPTION_ID_LOG, OPTION_KIND_VALUE_REQUIRED},
    {"-log", OPTION_ID_LOG, OPTION_KIND_VALUE_REQUIRED},
    {"-version", OPTION_ID_VERSION, OPTION_KIND_NO_VALUE},
    {"-uri", OPTION_ID_URI, OPTION_KIND_VALUE_REQUIRED},
    {"-H", OPTION_ID_HOST, OPTION_KIND_VALUE_REQUIRED},
    {"-U", OPTION_ID_USER, OPTION_KIND_VALUE_REQUIRED},
    {"-P", OPTION_ID_PASSWORD, OPTION_KIND_VALUE_REQUIRED},
    {"-C", OPTION_ID_CIPHER, OPTION_KIND_VALUE_REQUIRED},
    {"-L", OPTION_ID_LAN_IF, OPTION_KIND_VALUE_REQUIRED},
    {"-R", OPTION_ID_RETRY_COUNT, OPTION_KIND_VALUE_REQUIRED},
    {"-I", OPTION_ID_RETRY_INTERVAL, OPTION_KIND_VALUE_REQUIRED},
    {"-D", OPTION_ID_DELAY_TIME, OPTION_KIND_VALUE_REQUIRED},
    {"-e", OPTION_ID_ENTITY, OPTION_KIND_VALUE_REQUIRED},
    {"-x", OPTION_ID_FORCE_EXECUTE, OPTION_KIND_NO_VALUE},
    {"-X", OPTION_ID_FORCE_EXECUTE, OPTION_KIND_NO_VALUE},
    {"-o", OPTION_ID_INSTALL_OPTIONS, OPTION_KIND_VALUE_REQUIRED},
    {"", OPTION_ID_END, OPTION_KIND_NO_VALUE},
};

sOptionPropertyTag G_sOptionPropertySet[OPTION_ID_END + 1] = {};

// The name is compared at exactly uNameLength characters, so "-forc" finds nothing while "-force"
// finds its row. A null name becomes empty, and an empty name never matches, since the loop stops
// at the empty-name row.
const sArgumentRuleTag* FindArgumentRule(const char* pchName, size_t uNameLength) {
    const std::string_view strName(pchName ? pchName : "", pchName ? uNameLength : 0);
    for (const sArgumentRuleTag* psRule = G_asArgumentRuleList; psRule->achName[0]; ++psRule) {
        if (strName == psRule->achName) {
            return psRule;
        }
    }
    return nullptr;
}

sOptionPropertyTag GetOneOptionProerty(eOptionIdentificationTag eId) {
    // Ids below 0 or past OPTION_ID_END read as not given. OPTION_ID_END itself is a valid index,
    // because the array has OPTION_ID_END + 1 entries.
    if (eId < 0 || eId > OPTION_ID_END) {
        return {false, false};
    }
    return G_sOptionPropertySet[eId];
}

void ResetOptionProperties() {
    memset(G_sOptionPropertySet, 0, sizeof G_sOptionPropertySet);
}

bool IsOptionGiven(eOptionIdentificationTag eId) {
    return GetOneOptionProerty(eId).bGiven;
}

const char* GetOptionReturnCodeString(int iCode) {
    static const char* const kapchTexts[] = {
        "OPTION VALID",
        "NO OPTION",
        "OPTION INVALID",
        "OPTION DUPLICATE",
        "OPTION NEEDS DEPENDENCY",
        "OPTION INSUFFICIENT",
        "PROPERTY INVALID",
        "PROPERTY INVALID CHARACTER",
        "PROPERTY INVALID FORMAT",
        "PROPERTY OUT OF RANGE",
        "PROPERTY NOT ALLOWED",
        "PROPERTY REQUIRED",
    };
    constexpr int kiCount = static_cast<int>(sizeof kapchTexts / sizeof kapchTexts[0]);
    // The texts follow eOptionReturnCodeTag order, 0 to 11; code 4 gives "OPTION NEEDS
    // DEPENDENCY".
    if (iCode < 0 || iCode >= kiCount) {
        return "OPTION RETURN CODE UNKNOWN";
    }
    return kapchTexts[iCode];
}

int MapOptionReturnCode(int iSaveResult) {
    // The save operations report 9 for text that is no number and 10 for a number out of range.
    switch (iSaveResult) {
        case 9:
            return OPTION_PROPERTY_INVALID_FORMAT;
        case 10:
            return OPTION_PROPERTY_OUT_OF_RANGE;
        // Every other result, whatever its value, counts as OPTION_VALID.
        default:
            return OPTION_VALID;
    }
}
