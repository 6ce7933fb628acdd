#include "output/argument_mask.h"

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

std::string MaskArgument(const char* pchArgument, const char* pchPrevious) {
    if (!pchArgument) {
        return "";
    }
    if (pchPrevious && IsPasswordName(pchPrevious)) {
        return kpchMask;
    }
    const std::string_view strArgument(pchArgument);
    const size_t uEqual = strArgument.find('=');
    if (uEqual != std::string_view::npos && IsPasswordName(strArgument.substr(0, uEqual))) {
        return std::string(strArgument.substr(0, uEqual + 1)) + kpchMask;
    }
    return std::string(strArgument);
}
