/*
 * Tests OpenLogFile and MaskArgument. The log's first line is the command line with passwords and
 * URI secrets masked, and messages of modes 1 to 4 are then copied into it. A log is created only
 * as a new file that the owner alone can read and write, and that is closed on exec. A path that
 * would write through a link, into a FIFO, through a hard link or into another user's file is
 * refused with code 4 and an error line, and the run goes on with no log. ForeignLogPlaces repeats
 * these refusals as root against a folder owned by the nobody user.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/hang_guard.h"
#include "fakes/program_fixture.h"
#include "fakes/temp_dir.h"
#include "output/argument_mask.h"

namespace {

class LogFile : public TProgramFixture {
  protected:
    // The strings are kept in m_astrArgv so the char* handed over point into storage that outlives
    // the call.
    int Open(std::vector<std::string> astrArgv) {
        m_astrArgv = std::move(astrArgv);
        std::vector<char*> apchArgv;
        for (std::string& strArgument : m_astrArgv) {
            apchArgv.push_back(strArgument.data());
        }
        return G_pOutputMessageHandle->OpenLogFile(
            m_strLog.c_str(), static_cast<int>(apchArgv.size()), apchArgv.data());
    }
    std::string LogText() { return CloseAndReadLog(m_strLog); }

    // Removed after TearDown, which closes the log first.
    TTempDir m_Dir;
    // Declared after m_Dir, so the path is taken from a directory that already exists.
    std::filesystem::path m_pathDir{m_Dir.Path()};
    std::string m_strLog{(m_pathDir / "out.log").string()};
    std::vector<std::string> m_astrArgv;
};

TEST_F(LogFile, FirstLineIsTheCommandLineThenModesOneToFour) {
    // The old contents are absent from the expected log, which shows an existing plain file of the
    // caller's is truncated on open.
    std::ofstream(m_strLog) << "old contents\n";
    ASSERT_EQ(Open({"./zerivod32", "-e=0", "-i=a b"}), 0);
    for (int iMode = 0; iMode <= 7; ++iMode) {
        G_pOutputMessageHandle->RedirectMessage(iMode, "m%d\n", iMode);
    }
    // Each argument is followed by one space, and "a b" is written without quotes. Modes 1 to 4
    // reach the log. On the console, 1, 4, 5 and 6 go to stdout and 2 to stderr, so 3 reaches only
    // the log and 0 and 7 go nowhere.
    EXPECT_EQ(LogText(), "./zerivod32 -e=0 -i=a b \nm1\nm2\nm3\nm4\n");
    EXPECT_EQ(Out(), "m1\nm4\nm5\nm6\n");
    EXPECT_EQ(Err(), "m2\n");
}

TEST_F(LogFile, ReturnCodeLinesReachTheLog) {
    ASSERT_EQ(Open({"zerivod32"}), 0);
    // 0x122 = 256 + 34: the text for 34 and the qualifier for 256, the same two lines the
    // return-code tests expect on stderr.
    G_pOutputMessageHandle->OutputReturnCode(0x122);
    EXPECT_EQ(LogText(), "zerivod32 \n   Get Update Status Failed\n   Retry Limit Reached\n");
}

TEST_F(LogFile, PasswordIsMaskedInTheCommandLine) {
    ASSERT_EQ(Open({"zerivod32", "-P=Sesame", "-uri=ftp://u:pw@h/f?token=T#F", "-P", "Sesame",
                    "-p=Sesame", "-U=P"}),
              0);
    // A separate argument after "-P" is masked too, while -U=P stays as it is.
    EXPECT_EQ(LogText(), "zerivod32 -P=**** -uri=ftp://****@h/f?****#**** -P **** -p=**** -U=P \n");
}

TEST_F(LogFile, UncreatableLogIsReportedAndLeftClosed) {
    m_strLog = (m_pathDir / "no" / "such.log").string();
    EXPECT_EQ(Open({"zerivod32"}), 4);
    EXPECT_EQ(Err(), " Cannot create " + m_strLog + " \n");
    EXPECT_FALSE(G_pOutputMessageHandle->IsLogFileOpen());
}

TEST_F(LogFile, ALinkAtTheLogPathIsRefusedAndWhatItPointsToIsLeftAlone) {
    TTempDir Outside;
    const std::string strTarget = Outside / "precious";
    std::ofstream(strTarget) << "kept\n";
    // The log path itself is a symlink to a file in another directory.
    std::filesystem::create_symlink(strTarget, m_strLog);
    EXPECT_EQ(Open({"zerivod32", "-l=out.log"}), 4);
    EXPECT_EQ(Err(), " Cannot create " + m_strLog + " \n");
    EXPECT_FALSE(G_pOutputMessageHandle->IsLogFileOpen());
    // A message after the refusal must not reach the link target, which still reads "kept".
    G_pOutputMessageHandle->RedirectMessage(REDIRECT_NORMAL, "after\n");
    EXPECT_EQ(CloseAndReadLog(strTarget), "kept\n");
    EXPECT_TRUE(std::filesystem::is_symlink(m_strLog));
}

/// The flags of our descriptor open on the path, from /proc/self/fdinfo; -1 when none is.
long OpenFlagsOf(const std::string& strPath) {
    // Matches the text of each /proc/self/fd link, so strPath must be spelled the same way the
    // kernel reports it.
    for (const auto& Entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code sError;
        // The error_code overload keeps a descriptor that vanishes during the walk from throwing.
        if (std::filesystem::read_symlink(Entry.path(), sError) != strPath) {
            continue;
        }
        std::ifstream sInfo("/proc/self/fdinfo/" + Entry.path().filename().string());
        for (std::string strLine; std::getline(sInfo, strLine);) {
            if (strLine.starts_with("flags:")) {
                // fdinfo prints the flags in octal, hence base 8.
                return std::stol(strLine.substr(6), nullptr, 8);
            }
        }
    }
    return -1;
}

TEST_F(LogFile, ANewLogIsTheOwnersAloneAndClosedAtExec) {
    ASSERT_EQ(Open({"zerivod32"}), 0);
    const long iFlags = OpenFlagsOf(m_strLog);
    ASSERT_NE(iFlags, -1);
    EXPECT_NE(iFlags & O_CLOEXEC, 0);
    EXPECT_EQ(std::filesystem::status(m_strLog).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

/// Run as root against a folder of an unprivileged user's (the nobody of most systems), as the
/// program is when the caller points -l into a shared folder: what that user could have placed
/// there never receives a byte of root's log, and nothing is created where a link leads.
class ForeignLogPlaces : public LogFile {
  protected:
    static constexpr uid_t NOBODY = 65534;
    void SetUp() override {
        // Giving files to another user needs root, so other runs skip this fixture.
        if (geteuid() != 0) {
            GTEST_SKIP() << "another user's files can be planted only by root";
        }
        LogFile::SetUp();
        std::filesystem::create_directory(m_strShared);
        ASSERT_EQ(chown(m_strShared.c_str(), NOBODY, NOBODY), 0);
        // 01777 makes the folder world-writable with the sticky bit, as /tmp is.
        ASSERT_EQ(chmod(m_strShared.c_str(), 01777), 0);
        std::filesystem::create_directory(m_strRootOnly);
        // 0700 lets only root enter root-only, where the precious file lives.
        ASSERT_EQ(chmod(m_strRootOnly.c_str(), 0700), 0);
        std::ofstream(m_strPrecious) << "kept\n";
    }
    /// A file owned by nobody, as that user would have made it.
    void PlantTheirs(const std::string& strPath, mode_t uMode) {
        std::ofstream(strPath) << "theirs\n";
        ASSERT_EQ(chown(strPath.c_str(), NOBODY, NOBODY), 0);
        ASSERT_EQ(chmod(strPath.c_str(), uMode), 0);
    }
    std::string ReadFile(const std::string& strPath) {
        std::ifstream sFile(strPath);
        return std::string((std::istreambuf_iterator<char>(sFile)), {});
    }

    std::string m_strShared{(m_pathDir / "shared").string()};
    std::string m_strRootOnly{(m_pathDir / "root-only").string()};
    std::string m_strPrecious{(m_pathDir / "root-only" / "out.log").string()};
};

TEST_F(ForeignLogPlaces, NothingAnotherUserPlacedIsWrittenAndTheRunGoesOnWithoutALog) {
    const std::string strTheirLink = m_strShared + "/logs";
    // Each case plants one thing in the shared folder and points the log at it. Even root's own
    // link is refused once it sits in nobody's folder. A FIFO has no file to check afterwards, so
    // its strUntouched is empty.
    const struct {
        const char* pchName;
        std::function<void()> fnPlant;
        std::string strLog;
        std::string strUntouched;  ///< a file that keeps its contents
        std::string strContents;
    } asCases[] = {
        {"their link in a parent",
         [&] {
             std::filesystem::create_directory_symlink(m_strRootOnly, strTheirLink);
             ASSERT_EQ(lchown(strTheirLink.c_str(), NOBODY, NOBODY), 0);
         },
         strTheirLink + "/out.log", m_strPrecious, "kept\n"},
        {"root's own link, in their folder",
         [&] { std::filesystem::create_directory_symlink(m_strRootOnly, strTheirLink); },
         strTheirLink + "/out.log", m_strPrecious, "kept\n"},
        {"their file, open to all", [&] { PlantTheirs(m_strShared + "/their.log", 0666); },
         m_strShared + "/their.log", m_strShared + "/their.log", "theirs\n"},
        {"a FIFO", [&] { ASSERT_EQ(mkfifo((m_strShared + "/fifo").c_str(), 0666), 0); },
         m_strShared + "/fifo", "", ""},
        {"a hard link to root's file",
         [&] { std::filesystem::create_hard_link(m_strPrecious, m_strShared + "/hard.log"); },
         m_strShared + "/hard.log", m_strPrecious, "kept\n"},
    };
    for (const auto& sCase : asCases) {
        SCOPED_TRACE(sCase.pchName);
        sCase.fnPlant();
        const size_t uErrBefore = Err().size();
        m_strLog = sCase.strLog;
        {
            // The guard covers only the open, so an open that blocks on the FIFO is caught there.
            THangGuard Guard(10);
            EXPECT_EQ(Open({"zerivod32"}), 4);
        }
        EXPECT_EQ(Err().substr(uErrBefore), " Cannot create " + sCase.strLog + " \n");
        EXPECT_FALSE(G_pOutputMessageHandle->IsLogFileOpen());
        G_pOutputMessageHandle->RedirectMessage(REDIRECT_NORMAL, "after\n");
        if (!sCase.strUntouched.empty()) {
            EXPECT_EQ(ReadFile(sCase.strUntouched), sCase.strContents);
        }
        // Nothing was created beside the precious file either.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_strRootOnly),
                                std::filesystem::directory_iterator()),
                  1);
        // The shared folder is emptied between cases, because two cases plant the same link name.
        for (const auto& Entry : std::filesystem::directory_iterator(m_strShared)) {
            std::filesystem::remove(Entry.path());
        }
    }
    struct stat sTheirs {};
    ASSERT_EQ(stat(m_strPrecious.c_str(), &sTheirs), 0);
    // A link count of 1 shows that nothing left behind still links to the precious file.
    EXPECT_EQ(sTheirs.st_nlink, 1u);
}

/// A link that only root could have made, in a folder only root may write (as /var/run is), is
/// followed; in a folder of the caller's own, a new log is made and is root's alone.
TEST_F(ForeignLogPlaces, RootsOwnLinksAreFollowedAndANewLogInTheirFolderIsRootsAlone) {
    const std::string strAlias = (m_pathDir / "alias").string();
    // The relative target "root-only" resolves against the alias's own folder, which only root may
    // write, so the link is followed.
    std::filesystem::create_directory_symlink("root-only", strAlias);
    m_strLog = strAlias + "/new.log";
    ASSERT_EQ(Open({"zerivod32"}), 0) << Err();
    EXPECT_EQ(LogText(), "zerivod32 \n");
    EXPECT_TRUE(std::filesystem::exists(m_strRootOnly + "/new.log"));

    // In nobody's sticky folder a new log is made owned by uid 0 and with mode 0600.
    m_strLog = m_strShared + "/mine.log";
    ASSERT_EQ(Open({"zerivod32"}), 0) << Err();
    struct stat sInfo {};
    ASSERT_EQ(stat(m_strLog.c_str(), &sInfo), 0);
    EXPECT_EQ(sInfo.st_uid, 0u);
    EXPECT_EQ(sInfo.st_mode & 07777, 0600u);
}

TEST(ArgumentMask, HidesEveryPlaceAPasswordCanStand) {
    // The option must be exactly -P or -p, spaces and all, so "-PP" and "-U=P=x" stay as they are.
    // A bare "-P" masks the next argument. A null argument gives "". In a URI the user part runs
    // to the last '@' before the host ends, as in "a:b@c:d@host". An '@' inside the path stays. A
    // '?' after '#' belongs to the fragment. Without "://" nothing is masked.
    const struct {
        const char* pchArgument;
        const char* pchPrevious;
        const char* pchShown;
    } asCases[] = {
        {"-P=secret", nullptr, "-P=****"},
        {"-P=", nullptr, "-P=****"},
        {"-P=a=b", nullptr, "-P=****"},
        {"-p=secret", nullptr, "-p=****"},
        {" -P =secret", nullptr, " -P =****"},
        {"secret", "-P", "****"},
        {"secret", "-U", "secret"},
        {"-P", nullptr, "-P"},
        {"-PP=secret", nullptr, "-PP=secret"},
        {"-U=P=x", nullptr, "-U=P=x"},
        // A URI keeps scheme, host, port and path; user information, query and fragment go,
        // each as one fixed mask whatever its length.
        {"-uri=ftp://u:pw@h/", nullptr, "-uri=ftp://****@h/"},
        {"-uri=ftp://u:p:w@h/a@b", nullptr, "-uri=ftp://****@h/a@b"},
        {"-uri=http://a:b@c:d@host:8080/f", nullptr, "-uri=http://****@host:8080/f"},
        {"-uri=https://ghp_T0KEN@host/f", nullptr, "-uri=https://****@host/f"},
        {"-uri=ftp://u@h/f:x@y", nullptr, "-uri=ftp://****@h/f:x@y"},
        {"-uri=tftp://h/u:p@f", nullptr, "-uri=tftp://h/u:p@f"},
        {"-uri=ftp://:@h/", nullptr, "-uri=ftp://****@h/"},
        {"-uri=https://h/f?X-Amz-Signature=abc&X-Amz-Date=1", nullptr, "-uri=https://h/f?****"},
        {"-uri=https://h/f#k=v?x", nullptr, "-uri=https://h/f#****"},
        {"-uri=https://h/f?a=b#c", nullptr, "-uri=https://h/f?****#****"},
        {"-uri=http://t@h?q#", nullptr, "-uri=http://****@h?****#****"},
        {"-uri=http://h:8080/plain", nullptr, "-uri=http://h:8080/plain"},
        {"-uri=no-scheme?q=1", nullptr, "-uri=no-scheme?q=1"},
        {nullptr, nullptr, ""},
    };
    for (const auto& sCase : asCases) {
        EXPECT_EQ(MaskArgument(sCase.pchArgument, sCase.pchPrevious), sCase.pchShown)
            << (sCase.pchArgument ? sCase.pchArgument : "(null)");
    }
}

}  // namespace
