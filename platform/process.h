#pragma once

#include <string>
#include <vector>

#include "platform/system_program.h"

/// Where a started program's standard error goes.
enum eStderrModeTag {
    STDERR_INHERIT = 0,    ///< to our own standard error
    STDERR_DISCARD = 1,    ///< to /dev/null
    STDERR_TO_OUTPUT = 2,  ///< joined to the captured standard output
    STDERR_CAPTURED = 3,   ///< captured apart from the standard output (RunCaptured's pstrError)
};

/// Status returned when a program could not be started at all.
constexpr int PROCESS_NOT_STARTED = -1;
/// Status returned when a program ran past its time limit and was killed with its process group.
constexpr int PROCESS_TIMED_OUT = -2;

/// Status returned when a stop signal came while the program ran; it was killed with its group.
constexpr int PROCESS_INTERRUPTED = -3;
/// True when the program ran to its own end, so that the status is its exit status (128 + the
/// signal when a signal ended it); false when it was not started or was stopped at its limit.
constexpr bool ProcessRanToEnd(int iStatus) {
    return iStatus >= 0;
}

/// Time limit of one program run: a df stuck on a dead network mount must not hang the update.
constexpr unsigned int DEFAULT_PROCESS_TIME_LIMIT_MS = 120 * 1000;

/// Runs external programs. Programs are always started from an argument
/// vector, never through a shell, so no argument can change what runs.
/// Abstract so that tests can script the output of fdisk, df or ipmitool.
class TProcessRunner {
  public:
    virtual ~TProcessRunner() = default;

    /// Runs the program (argv[0], an absolute path or a name looked up in SYSTEM_PROGRAM_PATH;
    /// OpenSystemProgram says which files are trusted to run) with a fixed environment plus the
    /// extra entries ("NAME=value"), and collects its standard output. Returns its exit status (128
    /// + signal when killed), PROCESS_NOT_STARTED or PROCESS_TIMED_OUT. With STDERR_CAPTURED the
    /// standard error comes back apart, in *pstrError.
    virtual int RunCaptured(const std::vector<std::string>& astrArgv,
                            const std::vector<std::string>& astrExtraEnv, eStderrModeTag eStderr,
                            std::string* pstrOutput, std::string* pstrError = nullptr) = 0;

    /// As RunCaptured, but the program's standard input reads strInput, then its end: what a
    /// program is handed this way never stands in its argument list, which every local user
    /// can read in the process list.
    virtual int RunCapturedWithInput(const std::vector<std::string>& astrArgv,
                                     const std::vector<std::string>& astrExtraEnv,
                                     const std::string& strInput, eStderrModeTag eStderr,
                                     std::string* pstrOutput, std::string* pstrError) = 0;

    /// Runs the program with our standard streams; returns its exit status,
    /// PROCESS_NOT_STARTED or PROCESS_TIMED_OUT.
    virtual int Run(const std::vector<std::string>& astrArgv) = 0;
};

/// The real runner. A child gets only the standard streams (every other descriptor is closed
/// at exec), the environment PATH=SYSTEM_PROGRAM_PATH and LC_ALL=C (the output parsers read the
/// C locale's words) plus the caller's extra entries, and a process group of its own, which is
/// killed when the run passes the time limit. It starts with none of our signal set-up and dies
/// with us (ResetStateForExec).
class TSystemProcessRunner : public TProcessRunner {
  public:
    /// A runner whose every run ends within the limit (tests give a short one).
    explicit TSystemProcessRunner(unsigned int uTimeLimitMs = DEFAULT_PROCESS_TIME_LIMIT_MS)
        : m_uTimeLimitMs(uTimeLimitMs) {}

    int RunCaptured(const std::vector<std::string>& astrArgv,
                    const std::vector<std::string>& astrExtraEnv, eStderrModeTag eStderr,
                    std::string* pstrOutput, std::string* pstrError = nullptr) override;
    int RunCapturedWithInput(const std::vector<std::string>& astrArgv,
                             const std::vector<std::string>& astrExtraEnv,
                             const std::string& strInput, eStderrModeTag eStderr,
                             std::string* pstrOutput, std::string* pstrError) override;
    int Run(const std::vector<std::string>& astrArgv) override;

  private:
    int RunBounded(const std::vector<std::string>& astrArgv,
                   const std::vector<std::string>& astrExtraEnv, const std::string* pstrInput,
                   eStderrModeTag eStderr, std::string* pstrOutput, std::string* pstrError);

    unsigned int m_uTimeLimitMs;
};

/// The process runner of the running program: the real one unless a test installed another.
TProcessRunner& GetProcessRunner();

/// Installs a process runner (tests); null restores the real one.
void SetProcessRunner(TProcessRunner* pRunner);
