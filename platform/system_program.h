#pragma once

#include <string>

/// The only folders programs are looked up in, in this order, and the PATH children get. We run
/// as root: the caller's PATH or working directory must not choose what runs.
constexpr const char* SYSTEM_PROGRAM_PATH =
    "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

/// Told of each program file that was found but not trusted: the candidate, the path that
/// failed a check (the file or a folder above it) and why, as words that follow that path.
using TProgramRefusalReport = void (*)(const std::string& strCandidate,
                                       const std::string& strOffender,
                                       const std::string& strReason);

/// Installs the receiver of refusals (the program's debug output); null drops them.
void SetProgramRefusalReport(TProgramRefusalReport pfnReport);

/// Opens the file a program name stands for, for running through the descriptor: an absolute
/// path as it is, a bare name the first file of that name in SYSTEM_PROGRAM_PATH that passes the
/// checks. Run as root, the file and every folder above it must be root's and writable by root
/// alone, as for the driver library: a program that anybody else could have written or swapped
/// would run with our rights. A refused candidate is reported and the next folder tried.
/// Returns a read-only, close-on-exec descriptor of an executable regular file, or -1 (a
/// relative path with a slash, a name found nowhere, every candidate refused).
int OpenSystemProgram(const std::string& strName);
