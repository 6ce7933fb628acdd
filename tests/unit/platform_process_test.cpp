#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "fakes/program_fixture.h"
#include "fakes/temp_dir.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;

int RunShell(const std::string& strScript, std::string* pstrOutput, eStderrModeTag eStderr,
             const std::vector<std::string>& astrEnv = {}) {
    return GetProcessRunner().RunCaptured({"/bin/sh", "-c", strScript}, astrEnv, eStderr,
                                          pstrOutput);
}

/// Sets (or, with null, removes) an environment variable until the scope ends.
class TScopedEnv {
  public:
    TScopedEnv(const char* pchName, const char* pchValue) : m_strName(pchName) {
        if (const char* pchOld = getenv(pchName)) {
            m_strOld = pchOld;
        }
        pchValue ? setenv(pchName, pchValue, 1) : unsetenv(pchName);
    }
    ~TScopedEnv() {
        m_strOld ? setenv(m_strName.c_str(), m_strOld->c_str(), 1) : unsetenv(m_strName.c_str());
    }

  private:
    std::string m_strName;
    std::optional<std::string> m_strOld;
};

/// Works in the directory until the scope ends.
class TScopedWorkDir {
  public:
    explicit TScopedWorkDir(const std::string& strDir) : m_Previous(fs::current_path()) {
        fs::current_path(strDir);
    }
    ~TScopedWorkDir() {
        std::error_code sError;
        fs::current_path(m_Previous, sError);
    }

  private:
    fs::path m_Previous;
};

/// Whether the process has ended (gone, or a zombie nobody has reaped yet), waiting up to 2 s
/// for a kill to take effect.
bool HasEnded(pid_t iPid) {
    for (int i = 0; i < 200; ++i) {
        std::ifstream sStat("/proc/" + std::to_string(iPid) + "/stat");
        std::string strStat((std::istreambuf_iterator<char>(sStat)), {});
        const size_t uState = strStat.rfind(") ");
        if (!sStat || uState == std::string::npos || strStat[uState + 2] == 'Z') {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(ProcessRunner, CapturesStandardOutputAndExitStatus) {
    std::string strOutput;
    EXPECT_EQ(RunShell("printf 'a b\\n'; exit 3", &strOutput, STDERR_DISCARD), 3);
    EXPECT_EQ(strOutput, "a b\n");
}

TEST(ProcessRunner, JoinsStandardErrorOnlyWhenAsked) {
    std::string strOutput;
    RunShell("echo out; echo err >&2", &strOutput, STDERR_TO_OUTPUT);
    EXPECT_EQ(strOutput, "out\nerr\n");
    RunShell("echo out; echo err >&2", &strOutput, STDERR_DISCARD);
    EXPECT_EQ(strOutput, "out\n");
}

TEST(ProcessRunner, CapturesStandardErrorApartEvenWhenItIsLarge) {
    // More than a pipe holds on the error stream must not stall the program.
    std::string strOutput;
    std::string strError;
    EXPECT_EQ(GetProcessRunner().RunCaptured(
                  {"/bin/sh", "-c", "echo out; head -c 200000 /dev/zero | tr '\\0' e >&2; exit 4"},
                  {}, STDERR_CAPTURED, &strOutput, &strError),
              4);
    EXPECT_EQ(strOutput, "out\n");
    EXPECT_EQ(strError, std::string(64 * 1024, 'e'));
}

TEST(ProcessRunner, ArgumentsReachTheProgramVerbatimWithoutAShell) {
    std::string strOutput;
    const std::string strHostile = "a;touch /tmp/never-made-$$;#";
    EXPECT_EQ(GetProcessRunner().RunCaptured({"printf", "%s", strHostile}, {}, STDERR_DISCARD,
                                             &strOutput),
              0);
    EXPECT_EQ(strOutput, strHostile);
}

/// The text handed over on standard input reaches the program whether it reads its descriptor 0
/// or opens /proc/self/fd/0 anew (as ipmitool's "exec" does), and leaves no descriptor open in
/// the caller.
TEST(ProcessRunner, TheInputTextIsTheProgramsStandardInput) {
    const auto OpenDescriptors = [] {
        return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
    };
    const std::string strInput = "raw 0x30 0x03 0x55 0x72\n";
    const auto iBefore = OpenDescriptors();
    std::string strOutput;
    EXPECT_EQ(
        GetProcessRunner().RunCapturedWithInput({"/bin/sh", "-c", "cat; cat /proc/self/fd/0"}, {},
                                                strInput, STDERR_DISCARD, &strOutput, nullptr),
        0);
    EXPECT_EQ(strOutput, strInput + strInput);
    EXPECT_EQ(OpenDescriptors(), iBefore);
}

TEST(ProcessRunner, MissingProgramIsNotStarted) {
    std::string strOutput = "stale";
    EXPECT_EQ(
        GetProcessRunner().RunCaptured({"/nonexistent/zv-tool"}, {}, STDERR_DISCARD, &strOutput),
        PROCESS_NOT_STARTED);
    EXPECT_EQ(GetProcessRunner().Run({"/nonexistent/zv-tool"}), PROCESS_NOT_STARTED);
    EXPECT_EQ(GetProcessRunner().Run({"zv-tool-found-nowhere"}), PROCESS_NOT_STARTED);
    EXPECT_EQ(GetProcessRunner().Run({}), PROCESS_NOT_STARTED);
}

TEST(ProcessRunner, KilledProgramReportsTheSignal) {
    EXPECT_EQ(GetProcessRunner().Run({"/bin/sh", "-c", "kill -9 $$"}), 128 + 9);
}

/// A caller whose PATH starts with a folder of fakes and holds ".", working in that folder, in
/// a German locale and with a variable of its own: none of it reaches what runs.
TEST(ProcessRunner, ProgramsComeOnlyFromTheSystemFoldersWithAFixedEnvironment) {
    TTempDir Dir;
    const std::string strMarker = Dir / "fake-ran";
    const std::string strFake = Dir / "env";
    std::ofstream(strFake) << "#!/bin/sh\n: > '" << strMarker << "'\necho FAKE\n";
    fs::permissions(strFake, fs::perms::owner_all);
    fs::create_directory(Dir / "sub");
    fs::copy_file(strFake, Dir / "sub/env");
    TScopedEnv Path("PATH", (Dir.Path() + ":.").c_str());
    TScopedEnv Locale("LC_ALL", "de_DE.UTF-8");
    TScopedEnv Own("ZV_CALLER_ONLY", "leaked");
    TScopedWorkDir Work(Dir.Path());

    std::string strOutput;
    EXPECT_EQ(GetProcessRunner().RunCaptured({"env"}, {"IPMI_PASSWORD=se cret", "LC_ALL=C.UTF-8"},
                                             STDERR_DISCARD, &strOutput),
              0);
    EXPECT_EQ(strOutput, std::string("PATH=") + SYSTEM_PROGRAM_PATH +
                             "\nIPMI_PASSWORD=se cret\nLC_ALL=C.UTF-8\n");
    EXPECT_EQ(GetProcessRunner().RunCaptured({"env"}, {}, STDERR_DISCARD, &strOutput), 0);
    EXPECT_EQ(strOutput, std::string("PATH=") + SYSTEM_PROGRAM_PATH + "\nLC_ALL=C\n");
    for (const char* pchRelative : {"./env", "sub/env"}) {
        EXPECT_EQ(GetProcessRunner().Run({pchRelative}), PROCESS_NOT_STARTED) << pchRelative;
    }
    EXPECT_FALSE(fs::exists(strMarker));
    // Named by its absolute path the fake does run: the marker would have shown it above.
    EXPECT_EQ(GetProcessRunner().RunCaptured({strFake}, {}, STDERR_DISCARD, &strOutput), 0);
    EXPECT_EQ(strOutput, "FAKE\n");
    EXPECT_TRUE(fs::exists(strMarker));
}

TEST(ProcessRunner, ARunPastItsTimeLimitIsKilledWithEverythingItStarted) {
    using namespace std::chrono_literals;
    TSystemProcessRunner Runner(2000);  // room for a loaded machine to start the helper
    TTempDir Dir;
    const std::string strPidFile = Dir / "helper.pid";
    // The helper is a grandchild: only killing the whole group reaches it.
    const std::vector<std::string> astrArgv = {"/bin/sh", "-c", "sleep 30 & echo $! > \"$0\"; wait",
                                               strPidFile};
    for (const bool bCaptured : {true, false}) {
        fs::remove(strPidFile);
        const auto tStart = std::chrono::steady_clock::now();
        std::string strOutput;
        const int iStatus = bCaptured ? Runner.RunCaptured(astrArgv, {}, STDERR_DISCARD, &strOutput)
                                      : Runner.Run(astrArgv);
        const auto tTook = std::chrono::steady_clock::now() - tStart;
        EXPECT_EQ(iStatus, PROCESS_TIMED_OUT) << "captured " << bCaptured;
        EXPECT_GE(tTook, 2s);
        EXPECT_LT(tTook, 10s);
        pid_t iHelper = 0;
        std::ifstream(strPidFile) >> iHelper;
        ASSERT_GT(iHelper, 0);
        EXPECT_TRUE(HasEnded(iHelper)) << "captured " << bCaptured;
    }
    // Within its limit a run is untouched.
    EXPECT_EQ(Runner.Run({"/bin/sh", "-c", "exit 4"}), 4);
}

/// The log file open and a descriptor opened without close-on-exec (as a library might): the
/// child holds its standard streams and what it opens itself, nothing of ours.
class ChildDescriptors : public TProgramFixture {};

TEST_F(ChildDescriptors, AChildHoldsOnlyTheStandardStreams) {
    TTempDir Dir;
    const std::string strLog = Dir / "run.log";
    char achName[] = "zerivod32";
    char* apchArgv[] = {achName};
    ASSERT_EQ(G_pOutputMessageHandle->OpenLogFile(strLog.c_str(), 1, apchArgv), 0);
    const std::string strOther = Dir / "inherited";
    const int iInherited = open(strOther.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(iInherited, 0);

    std::string strOutput;
    EXPECT_EQ(GetProcessRunner().RunCaptured({"ls", "-l", "/proc/self/fd/"}, {}, STDERR_DISCARD,
                                             &strOutput),
              0);
    close(iInherited);
    std::istringstream sLines(strOutput);
    size_t uEntries = 0;
    for (std::string strLine; std::getline(sLines, strLine);) {
        const size_t uArrow = strLine.find(" -> ");
        if (uArrow == std::string::npos) {
            continue;  // the "total" line
        }
        ++uEntries;
        const std::string strFd = strLine.substr(strLine.rfind(' ', uArrow - 1) + 1,
                                                 uArrow - strLine.rfind(' ', uArrow - 1) - 1);
        const std::string strTarget = strLine.substr(uArrow + 4);
        // Besides 0 to 2, ls holds the folder it lists.
        EXPECT_TRUE(std::stoi(strFd) <= STDERR_FILENO ||
                    (strTarget.starts_with("/proc/") && strTarget.ends_with("/fd")))
            << strLine;
    }
    EXPECT_GE(uEntries, 3u) << strOutput;
    EXPECT_EQ(strOutput.find(strLog), std::string::npos) << strOutput;
    EXPECT_EQ(strOutput.find(strOther), std::string::npos) << strOutput;
}

}  // namespace
