#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

/// What a logged or reported command-line argument looks like: the BMC
/// password is replaced by "****" wherever it could stand.
/// pchPrevious is the argument before this one (null for the first): a bare
/// "-P" followed by the password as a separate word hides that word too.
/// The secret parts of a URI are masked as well (MaskUri).
std::string MaskArgument(const char* pchArgument, const char* pchPrevious);

/// Where the password begins in this argument (the value of "-P=", "-p=", or the whole word
/// after a bare "-P"), or std::string_view::npos when the argument holds none.
size_t FindPasswordValue(const char* pchArgument, const char* pchPrevious);

/// One stretch of a text: [uStart, uStart + uLength).
struct sTextSpanTag {
    size_t uStart;
    size_t uLength;
};

/// Where the secret parts of the first URI ("scheme://...") in the text stand, in this order:
/// the user information (up to the last "@" before the path, so a token standing in for the
/// user is one), the query (after "?") and the fragment (after "#"); each only when its mark is
/// there. None when the text holds no "://".
std::vector<sTextSpanTag> FindUriSecrets(std::string_view strText);

/// The text with each span replaced by the fixed mask, so that not even a secret's length
/// shows. The spans are in order and apart; what of them lies past the text's end is ignored.
std::string MaskSpans(std::string_view strText, const std::vector<sTextSpanTag>& asSpans);

/// The text with the secret parts of its URI masked: scheme://****@host:port/path?****#****.
std::string MaskUri(std::string_view strText);
