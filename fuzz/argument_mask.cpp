// Argument masking and the URI-password finder: the input is the argument before, a NUL byte,
// and the argument itself. The password found must lie inside the text, and a masked text must
// be left as it is by a second masking.
#include "output/argument_mask.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pu8Data, size_t uSize) {
    TFuzzInput sInput(pu8Data, uSize);
    const std::string strPrevious = sInput.Until('\0');
    const std::string strText = sInput.Rest();

    size_t uStart = 0;
    size_t uLength = 0;
    const std::string strMasked = MaskUriPassword(strText);
    if (FindUriPassword(strText, &uStart, &uLength)) {
        FuzzRequire(uStart <= strText.size() && uLength <= strText.size() - uStart,
                    "the URI password lies inside the text");
        FuzzRequire(
            strMasked == strText.substr(0, uStart) + "****" + strText.substr(uStart + uLength),
            "only the URI password is masked");
    } else {
        FuzzRequire(strMasked == strText, "a text without a URI password is kept");
    }
    FuzzRequire(MaskUriPassword(strMasked) == strMasked, "a masked URI stays as it is");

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
            FuzzRequire(strShown == MaskUriPassword(pchArgument),
                        "an argument without -P has its URI password masked");
        }
    }
    return 0;
}
