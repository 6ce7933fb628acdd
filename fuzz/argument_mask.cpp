// Argument masking and the URI-secret finder: the input is the argument before, a NUL byte,
// and the argument itself. The secrets found must lie inside the text, and a masked text must
// be left as it is by a second masking.
#include "output/argument_mask.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pu8Data, size_t uSize) {
    TFuzzInput sInput(pu8Data, uSize);
    const std::string strPrevious = sInput.Until('\0');
    const std::string strText = sInput.Rest();

    const std::vector<sTextSpanTag> asSecrets = FindUriSecrets(strText);
    const std::string strMasked = MaskUri(strText);
    size_t uAfter = 0;
    std::string strExpected;
    for (const sTextSpanTag& sSpan : asSecrets) {
        FuzzRequire(sSpan.uStart >= uAfter && sSpan.uStart <= strText.size() &&
                        sSpan.uLength <= strText.size() - sSpan.uStart,
                    "the URI's secrets lie inside the text, in order and apart");
        strExpected += strText.substr(uAfter, sSpan.uStart - uAfter) + "****";
        uAfter = sSpan.uStart + sSpan.uLength;
    }
    strExpected += strText.substr(std::min(uAfter, strText.size()));
    FuzzRequire(strMasked == strExpected, "only the URI's secrets are masked");
    FuzzRequire(MaskUri(strMasked) == strMasked, "a masked URI stays as it is");

    // As an argument it ends at its first NUL, as a command-line word does.
    const char* pchArgument = strText.c_str();
    const size_t uArgumentLength = strlen(pchArgument);
    for (const char* pchPrevious : {static_cast<const char*>(nullptr), strPrevious.c_str()}) {
        const size_t uValue = FindPasswordValue(pchArgument, pchPrevious);
        const std::string strShown = MaskArgument(pchArgument, pchPrevious);
        if (uValue != std::string_view::npos) {
            FuzzRequire(uValue <= uArgumentLength, "the password value lies inside the argument");
            FuzzRequire(strShown == std::string(pchArgument, uValue) + "****",
                        "everything from the password on is masked");
        } else {
            FuzzRequire(strShown == MaskUri(pchArgument),
                        "an argument without -P has its URI secrets masked");
        }
    }
    return 0;
}
