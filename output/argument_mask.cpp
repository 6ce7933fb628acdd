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

bool FindUriPassword(std::string_view strText, size_t* puStart, size_t* puLength) {
    const size_t uScheme = strText.find("://");
    if (uScheme == std::string_view::npos) {
        return false;
    }
    const size_t uAuthority = uScheme + 3;
    // The user part ends at the last "@" before the path, query or fragment begins.
    const size_t uPathAt = std::min(strText.find_first_of("/?#", uAuthority), strText.size());
    const size_t uAt = strText.substr(0, uPathAt).rfind('@');
    if (uAt == std::string_view::npos || uAt < uAuthority) {
        return false;
    }
    const size_t uColon = strText.substr(0, uAt).find(':', uAuthority);
    if (uColon == std::string_view::npos) {
        return false;
    }
    *puStart = uColon + 1;
    *puLength = uAt - *puStart;
    return true;
}

std::string MaskUriPassword(std::string_view strText) {
    size_t uStart = 0;
    size_t uLength = 0;
    if (!FindUriPassword(strText, &uStart, &uLength)) {
        return std::string(strText);
    }
    return std::string(strText.substr(0, uStart)) + kpchMask +
           std::string(strText.substr(uStart + uLength));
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
    return MaskUriPassword(strArgument);
}
