#pragma once

#include <string>

/// The environment variable in which the installed command hands over the directory it was
/// called from. It runs the program from the program's own directory, where a relative file name
/// would name some other file.
constexpr const char* CALLER_DIR_VARIABLE = "ZERIVOD_CALLER_DIR";

/// A file name given on the command line, as the caller meant it: a relative name joined to the
/// caller's directory when the environment names one (an absolute path), else as it is.
std::string CallerRelativeFileName(const std::string& strName);
