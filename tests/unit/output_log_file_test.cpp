#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/program_fixture.h"
#include "fakes/temp_dir.h"
#include "output/argument_mask.h"

namespace {

class LogFile : public TProgramFixture {
  protected:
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
    std::filesystem::path m_pathDir{m_Dir.Path()};
    std::string m_strLog{(m_pathDir / "out.log").string()};
    std::vector<std::string> m_astrArgv;
};

TEST_F(LogFile, FirstLineIsTheCommandLineThenModesOneToFour) {
    std::ofstream(m_strLog) << "old contents\n";
    ASSERT_EQ(Open({"./zerivod32", "-e=0", "-i=a b"}), 0);
    for (int iMode = 0; iMode <= 7; ++iMode) {
        G_pOutputMessageHandle->RedirectMessage(iMode, "m%d\n", iMode);
    }
    EXPECT_EQ(LogText(), "./zerivod32 -e=0 -i=a b \nm1\nm2\nm3\nm4\n");
    EXPECT_EQ(Out(), "m1\nm4\nm5\nm6\n");
    EXPECT_EQ(Err(), "m2\n");
}

TEST_F(LogFile, ReturnCodeLinesReachTheLog) {
    ASSERT_EQ(Open({"zerivod32"}), 0);
    G_pOutputMessageHandle->OutputReturnCode(0x122);
    EXPECT_EQ(LogText(), "zerivod32 \n   Get Update Status Failed\n   Retry Limit Reached\n");
}

TEST_F(LogFile, PasswordIsMaskedInTheCommandLine) {
    ASSERT_EQ(Open({"zerivod32", "-P=Sesame", "-uri=ftp://u:pw@h/f?token=T#F", "-P", "Sesame",
                    "-p=Sesame", "-U=P"}),
              0);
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
    std::filesystem::create_symlink(strTarget, m_strLog);
    EXPECT_EQ(Open({"zerivod32", "-l=out.log"}), 4);
    EXPECT_EQ(Err(), " Cannot create " + m_strLog + " \n");
    EXPECT_FALSE(G_pOutputMessageHandle->IsLogFileOpen());
    G_pOutputMessageHandle->RedirectMessage(REDIRECT_NORMAL, "after\n");
    EXPECT_EQ(CloseAndReadLog(strTarget), "kept\n");
    EXPECT_TRUE(std::filesystem::is_symlink(m_strLog));
}

/// The flags of our descriptor open on the path, from /proc/self/fdinfo; -1 when none is.
long OpenFlagsOf(const std::string& strPath) {
    for (const auto& Entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code sError;
        if (std::filesystem::read_symlink(Entry.path(), sError) != strPath) {
            continue;
        }
        std::ifstream sInfo("/proc/self/fdinfo/" + Entry.path().filename().string());
        for (std::string strLine; std::getline(sInfo, strLine);) {
            if (strLine.starts_with("flags:")) {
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

TEST(ArgumentMask, HidesEveryPlaceAPasswordCanStand) {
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
