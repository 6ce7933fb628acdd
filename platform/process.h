#pragma once

#include <string>
#include <vector>

/// Where a started program's standard error goes.
enum eStderrModeTag {
    STDERR_INHERIT = 0,    ///< to our own standard error
    STDERR_DISCARD = 1,    ///< to /dev/null
    STDERR_TO_OUTPUT = 2,  ///< joined to the captured standard output
};

/// Status returned when a program could not be started at all.
constexpr int PROCESS_NOT_STARTED = -1;

/// Runs external programs. Programs are always started from an argument
/// vector, never through a shell, so no argument can change what runs.
/// Abstract so that tests can script the output of fdisk, df or ipmitool.
class TProcessRunner {
  public:
    virtual ~TProcessRunner() = default;

    /// Runs the program (argv[0], searched in PATH) with the extra environment
    /// entries ("NAME=value") added, and collects its standard output.
    /// Returns its exit status (128 + signal when killed), or PROCESS_NOT_STARTED.
    virtual int RunCaptured(const std::vector<std::string>& astrArgv,
                            const std::vector<std::string>& astrExtraEnv, eStderrModeTag eStderr,
                            std::string* pstrOutput) = 0;

    /// Runs the program with our standard streams; returns its exit status,
    /// or PROCESS_NOT_STARTED.
    virtual int Run(const std::vector<std::string>& astrArgv) = 0;
};

/// The process runner of the running program: the real one unless a test installed another.
TProcessRunner& GetProcessRunner();

/// Installs a process runner (tests); null restores the real one.
void SetProcessRunner(TProcessRunner* pRunner);
