#include "output/argument_mask.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

namespace {

/// Stands in for a password; fixed length, so not even its size is shown.
constexpr const char* kpchMask = "****";

/// True when the option name, blanks around it ignored, is the password option in any case.
/// "-p" is not an option, but is the likeliest slip when typing "-P", so it is hidden as well.
bool IsPasswordName(std::string_view strName) {
    while (!strName.empty() && isblank(static_cast<unsigned char>(strName.front()))) {
        strName.remove_prefix(1);
    }
    while (!strName.empty() && isblank(static_cast<unsigned char>(strName.back()))) {
        strName.remove_suffix(1);
    }
    return strName.size() == 2 && strName[0] == '-' && (strName[1] == 'P' || strName[1] == 'p');
}

}  // namespace

std::vector<sTextSpanTag> FindUriSecrets(std::string_view strText) {
    std::vector<sTextSpanTag> asSpans;
    const size_t uScheme = strText.find("://");
    if (uScheme == std::string_view::npos) {
        return asSpans;
    }
    const size_t uAuthority = uScheme + 3;
    const size_t uPathAt = std::min(strText.find_first_of("/?#", uAuthority), strText.size());
    const size_t uAt = strText.substr(0, uPathAt).rfind('@');
    if (uAt != std::string_view::npos && uAt >= uAuthority) {
        asSpans.push_back({uAuthority, uAt - uAuthority});
    }
    // The first "#" after the host begins the fragment, and a "?" inside it is the fragment's.
    const size_t uFragment = std::min(strText.find('#', uPathAt), strText.size());
    const size_t uQuery = strText.substr(0, uFragment).find('?', uPathAt);
    if (uQuery != std::string_view::npos) {
        asSpans.push_back({uQuery + 1, uFragment - uQuery - 1});
    }
    if (uFragment < strText.size()) {
        asSpans.push_back({uFragment + 1, strText.size() - uFragment - 1});
    }
    return asSpans;
}

std::string MaskSpans(std::string_view strText, const std::vector<sTextSpanTag>& asSpans) {
    std::string strMasked;
    size_t uAt = 0;
    for (const sTextSpanTag& sSpan : asSpans) {
        if (sSpan.uStart < uAt || sSpan.uStart > strText.size()) {
            break;
        }
        strMasked.append(strText.substr(uAt, sSpan.uStart - uAt));
        strMasked += kpchMask;
        uAt = std::min(sSpan.uStart + sSpan.uLength, strText.size());
    }
    strMasked.append(strText.substr(std::min(uAt, strText.size())));
    return strMasked;
}

std::string MaskUri(std::string_view strText) {
    return MaskSpans(strText, FindUriSecrets(strText));
}

size_t FindPasswordValue(const char* pchArgument, const char* pchPrevious) {
    if (!pchArgument) {
        return std::string_view::npos;
    }
    if (pchPrevious && IsPasswordName(pchPrevious)) {
        return 0;
    }
    const std::string_view strArgument(pchArgument);
    const size_t uEqual = strArgument.find('=');
    if (uEqual != std::string_view::npos && IsPasswordName(strArgument.substr(0, uEqual))) {
        return uEqual + 1;
    }
    return std::string_view::npos;
}

std::string MaskArgument(const char* pchArgument, const char* pchPrevious) {
    if (!pchArgument) {
        return "";
    }
    const std::string_view strArgument(pchArgument);
    const size_t uValue = FindPasswordValue(pchArgument, pchPrevious);
    if (uValue != std::string_view::npos) {
        return std::string(strArgument.substr(0, uValue)) + kpchMask;
    }
    return MaskUri(strArgument);
}
