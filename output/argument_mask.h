#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/// What a logged or reported command-line argument looks like: the BMC
/// password is replaced by "****" wherever it could stand.
/// pchPrevious is the argument before this one (null for the first): a bare
/// "-P" followed by the password as a separate word hides that word too.
/// A URI's password ("scheme://user:password@host/...") is masked as well.
std::string MaskArgument(const char* pchArgument, const char* pchPrevious);

/// Where the password begins in this argument (the value of "-P=", "-p=", or the whole word
/// after a bare "-P"), or std::string_view::npos when the argument holds none.
size_t FindPasswordValue(const char* pchArgument, const char* pchPrevious);

/// Where the password of the first "scheme://user:password@host" in the text stands; false
/// when the text holds none (no "://", no "@" before the path, or no ":" in the user part).
bool FindUriPassword(std::string_view strText, size_t* puStart, size_t* puLength);

/// The text with the password of its URI replaced by the fixed mask.
std::string MaskUriPassword(std::string_view strText);
