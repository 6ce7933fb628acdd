#pragma once

#include <string>

/// What a logged or reported command-line argument looks like: the BMC
/// password is replaced by "****" wherever it could stand.
/// pchPrevious is the argument before this one (null for the first): a bare
/// "-P" followed by the password as a separate word hides that word too.
std::string MaskArgument(const char* pchArgument, const char* pchPrevious);
