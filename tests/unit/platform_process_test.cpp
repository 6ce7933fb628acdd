#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "fakes/program_fixture.h"
#include "fakes/temp_dir.h"
#include "platform/interrupt.h"
#include "platform/process.h"
#include "platform/process_state.h"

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

long OpenDescriptors() {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
}

/// Whether no child of ours is left, running or unreaped.
bool NoChildLeft() {
    return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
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

/// A file that passes every check but that the kernel will not run was not started, which its
/// status tells apart from a program that ran and exited 127; either way the run leaves no child
/// and no descriptor behind.
TEST(ProcessRunner, AFileTheKernelWillNotRunIsNotStarted) {
    TTempDir Dir;
    const struct {
        const char* pchName;
        const char* pchContent;
        int iStatus;
    } asCases[] = {
        {"of no known format", "\x01\x02 not a program\n", PROCESS_NOT_STARTED},
        {"a script whose interpreter is missing", "#!/nonexistent/zv-interpreter\n",
         PROCESS_NOT_STARTED},
        {"a script that exits 127", "#!/bin/sh\nexit 127\n", 127},
    };
    int iCase = 0;
    for (const auto& sCase : asCases) {
        SCOPED_TRACE(sCase.pchName);
        const std::string strProgram = Dir / ("program-" + std::to_string(++iCase));
        std::ofstream(strProgram) << sCase.pchContent;
        fs::permissions(strProgram, fs::perms::owner_all);
        const long iBefore = OpenDescriptors();
        std::string strOutput = "stale";
        EXPECT_EQ(GetProcessRunner().RunCaptured({strProgram}, {}, STDERR_TO_OUTPUT, &strOutput),
                  sCase.iStatus);
        EXPECT_EQ(strOutput, "");
        EXPECT_EQ(GetProcessRunner().Run({strProgram}), sCase.iStatus);
        EXPECT_EQ(OpenDescriptors(), iBefore);
        EXPECT_TRUE(NoChildLeft());
    }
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

/// Runs the body in a forked copy of the test program and returns the text it hands back: a test
/// that changes process-wide state (umask, signal set-up, limits) leaves the test program as it
/// was.
std::string InForkedProcess(const std::function<std::string()>& fnBody) {
    int aiPipe[2];
    if (pipe(aiPipe) != 0) {
        return "no pipe";
    }
    const pid_t iPid = fork();
    if (iPid == 0) {
        close(aiPipe[0]);
        const std::string strText = fnBody();
        (void)!write(aiPipe[1], strText.data(), strText.size());
        _exit(0);
    }
    close(aiPipe[1]);
    std::string strText;
    char achChunk[512];
    for (ssize_t iRead; (iRead = read(aiPipe[0], achChunk, sizeof achChunk)) > 0;) {
        strText.append(achChunk, static_cast<size_t>(iRead));
    }
    close(aiPipe[0]);
    waitpid(iPid, nullptr, 0);
    return strText;
}

/// A caller that blocked signals (SIGTERM among them), ignored others, set umask 000 and limited
/// file sizes: the program takes over at start, and what it runs sees none of it.
TEST(ChildState, AChildSeesOurUmaskAndNoneOfTheCallersSignalSetUpOrLimits) {
    const std::string strSeen = InForkedProcess([] {
        umask(0);
        sigset_t sBlocked;
        sigemptyset(&sBlocked);
        sigaddset(&sBlocked, SIGTERM);
        sigaddset(&sBlocked, SIGUSR1);
        sigprocmask(SIG_BLOCK, &sBlocked, nullptr);
        signal(SIGUSR2, SIG_IGN);
        // The soft limit only: raising a hard one needs CAP_SYS_RESOURCE, which a container's
        // root may lack.
        const struct rlimit sSmall = {1 << 20, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &sSmall);
        const struct rlimit sAnyCore = {RLIM_INFINITY, RLIM_INFINITY};
        setrlimit(RLIMIT_CORE, &sAnyCore);

        TakeOverProcessState();
        InstallInterruptHandlers();  // also ignores SIGPIPE, for us only
        sigset_t sNow;
        sigprocmask(SIG_BLOCK, nullptr, &sNow);
        std::string strOutput;
        GetProcessRunner().RunCaptured(
            {"grep", "-h", "-E", "^(Umask|SigBlk|SigIgn):|^Max (file|core file) size",
             "/proc/self/status", "/proc/self/limits"},
            {}, STDERR_TO_OUTPUT, &strOutput);
        return (sigismember(&sNow, SIGTERM) ? "we still block SIGTERM\n" : "") + strOutput;
    });
    EXPECT_EQ(strSeen.find("we still block SIGTERM"), std::string::npos) << strSeen;
    EXPECT_NE(strSeen.find("Umask:\t0077\n"), std::string::npos) << strSeen;
    EXPECT_NE(strSeen.find("SigBlk:\t0000000000000000\n"), std::string::npos) << strSeen;
    EXPECT_NE(strSeen.find("SigIgn:\t0000000000000000\n"), std::string::npos) << strSeen;
    EXPECT_TRUE(std::regex_search(strSeen, std::regex("Max file size +unlimited +unlimited")))
        << strSeen;
    EXPECT_TRUE(std::regex_search(strSeen, std::regex("Max core file size +0 +0"))) << strSeen;
}

/// Every signal is held back only while a child starts: afterwards our mask is the one we had,
/// whichever signals that blocked, and a stop signal reaches our handler.
TEST(ChildState, OurSignalMaskIsOursAgainOnceTheChildStarted) {
    const std::string strSeen = InForkedProcess([] {
        InstallInterruptHandlers();
        sigset_t sBlocked;
        sigemptyset(&sBlocked);
        sigaddset(&sBlocked, SIGUSR1);
        sigaddset(&sBlocked, SIGALRM);
        sigprocmask(SIG_BLOCK, &sBlocked, nullptr);
        sigset_t sBefore;
        sigprocmask(SIG_BLOCK, nullptr, &sBefore);
        std::string strOutput;
        const int iStatus =
            GetProcessRunner().RunCaptured({"echo", "ran"}, {}, STDERR_DISCARD, &strOutput);
        sigset_t sAfter;
        sigprocmask(SIG_BLOCK, nullptr, &sAfter);
        std::string strSeen = std::to_string(iStatus) + " " + strOutput;
        for (int iSignal = 1; iSignal < NSIG; ++iSignal) {
            if (sigismember(&sBefore, iSignal) != sigismember(&sAfter, iSignal)) {
                strSeen += "mask changed for " + std::to_string(iSignal) + "\n";
            }
        }
        kill(getpid(), SIGTERM);
        return strSeen + "recorded " + std::to_string(InterruptSignal()) + "\n";
    });
    EXPECT_EQ(strSeen, "0 ran\nrecorded " + std::to_string(SIGTERM) + "\n");
}

/// Killed outright (no handler runs, nothing is stopped in order), the program still takes the
/// program it ran with it: a helper holding the password in its environment does not live on.
TEST(ChildState, AChildDiesWithUsEvenWhenWeAreKilled) {
    TTempDir Dir;
    const std::string strPidFile = Dir / "helper.pid";
    const pid_t iUs = fork();
    if (iUs == 0) {
        GetProcessRunner().Run({"/bin/sh", "-c", "echo $$ > \"$0\"; exec sleep 30", strPidFile});
        _exit(0);
    }
    pid_t iHelper = 0;
    for (int i = 0; i < 500 && iHelper <= 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream(strPidFile) >> iHelper;
    }
    kill(iUs, SIGKILL);
    waitpid(iUs, nullptr, 0);
    ASSERT_GT(iHelper, 0);
    EXPECT_TRUE(HasEnded(iHelper));
    kill(iHelper, SIGKILL);  // should the check fail: nothing of the test stays behind
}

/// The refusals the lookup reports, as the program's debug output would show them.
std::vector<std::string> G_astrRefusals;

void CollectRefusal(const std::string& strCandidate, const std::string& strOffender,
                    const std::string& strReason) {
    G_astrRefusals.push_back(strCandidate + ": " + strOffender + " " + strReason);
}

/// Run as root, a program file runs only when nobody else could have written it or swapped it:
/// the file, every folder above it and any link on the way are root's alone.
class ProgramTrust : public ::testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0) {
            GTEST_SKIP() << "files of another user's, and the checks, need root";
        }
        G_astrRefusals.clear();
        SetProgramRefusalReport(&CollectRefusal);
    }
    void TearDown() override { SetProgramRefusalReport(nullptr); }

    /// A script that leaves a marker when it runs.
    std::string PlantTool(const std::string& strFolder, const std::string& strMarker) {
        const std::string strTool = strFolder + "/tool";
        std::ofstream(strTool) << "#!/bin/sh\n: > '" << strMarker << "'\n";
        chmod(strTool.c_str(), 0755);
        return strTool;
    }
    TTempDir m_Dir;  // root's, 0700, below the sticky /tmp
};

TEST_F(ProgramTrust, OnlyFilesNobodyElseCouldHaveChangedRun) {
    constexpr uid_t NOBODY = 65534;
    const struct {
        const char* pchName;
        std::function<std::string(const std::string& strFolder, const std::string& strMarker)>
            fnPlant;
        const char* pchReason;  ///< null: it runs
    } asCases[] = {
        {"root's own",
         [&](auto strFolder, auto strMarker) { return PlantTool(strFolder, strMarker); }, nullptr},
        {"in a folder the group may write",
         [&](auto strFolder, auto strMarker) {
             chmod(strFolder.c_str(), 02775);
             return PlantTool(strFolder, strMarker);
         },
         " is writable by group or others"},
        {"writable by the group",
         [&](auto strFolder, auto strMarker) {
             const std::string strTool = PlantTool(strFolder, strMarker);
             chmod(strTool.c_str(), 0775);
             return strTool;
         },
         "/tool is writable by group or others"},
        {"another user's",
         [&](auto strFolder, auto strMarker) {
             const std::string strTool = PlantTool(strFolder, strMarker);
             (void)!chown(strTool.c_str(), NOBODY, NOBODY);
             return strTool;
         },
         "/tool is not owned by root"},
        {"root's link to root's file",
         [&](auto strFolder, auto strMarker) {
             fs::create_symlink(PlantTool(strFolder, strMarker), strFolder + "/alias");
             return strFolder + "/alias";
         },
         nullptr},
        {"their link to root's file",
         [&](auto strFolder, auto strMarker) {
             fs::create_symlink(PlantTool(strFolder, strMarker), strFolder + "/alias");
             (void)!lchown((strFolder + "/alias").c_str(), NOBODY, NOBODY);
             return strFolder + "/alias";
         },
         "/alias is a symbolic link that another user could have made"},
    };
    int iCase = 0;
    for (const auto& sCase : asCases) {
        SCOPED_TRACE(sCase.pchName);
        const std::string strFolder = m_Dir / std::to_string(++iCase);
        fs::create_directory(strFolder);
        const std::string strMarker = m_Dir / ("ran-" + std::to_string(iCase));
        const std::string strProgram = sCase.fnPlant(strFolder, strMarker);
        G_astrRefusals.clear();
        const int iStatus = GetProcessRunner().Run({strProgram});
        EXPECT_EQ(fs::exists(strMarker), sCase.pchReason == nullptr);
        if (sCase.pchReason) {
            EXPECT_EQ(iStatus, PROCESS_NOT_STARTED);
            ASSERT_EQ(G_astrRefusals.size(), 1u);
            EXPECT_TRUE(G_astrRefusals[0].starts_with(strProgram + ": " + strFolder))
                << G_astrRefusals[0];
            EXPECT_TRUE(G_astrRefusals[0].ends_with(sCase.pchReason)) << G_astrRefusals[0];
        } else {
            EXPECT_EQ(iStatus, 0);
            EXPECT_EQ(G_astrRefusals, std::vector<std::string>{});
        }
    }
}

}  // namespace
