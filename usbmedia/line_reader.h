#pragma once

#include <string>
#include <vector>

/// Splits program output the way repeated fgets() calls with a buffer of
/// uMaxChars + 1 read it: each piece ends after a newline (kept) or after
/// uMaxChars characters, so an over-long line becomes several pieces.
std::vector<std::string> SplitIntoReads(const std::string& strText, size_t uMaxChars);
