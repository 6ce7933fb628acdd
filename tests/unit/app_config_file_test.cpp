/*
 * Unit tests for the configuration reader. They feed text or on-disk files to the global
 * configuration handle and compare the whole settings record, rendered by Describe, with the
 * defaults plus the changes each case expects. The text cases pin the line grammar: keys,
 * separators, comments, line ends and repeated keys. Further tests pin the number parser, the zero
 * check and the range-checked Save operations on their own. The on-disk fixture moves into a
 * scratch directory so the configuration file name resolves there, and checks missing, empty,
 * huge, directory, FIFO and linked files.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/config_file.h"
#include "fakes/hang_guard.h"
#include "fakes/program_fixture.h"

namespace {

using namespace std::string_literals;

/// Every field of the record, so that a test sees any field that changed unasked.
std::string Describe(const sProgramSettingsTag& s) {
    std::ostringstream strOut;
    // The unary plus promotes each uint8_t field to int, so it prints as a number; without it the
    // stream would write the raw byte as a character.
    strOut << "PhaseOne=" << s.u16PhaseOneWaitingTime << " PhaseTwo=" << s.u16PhaseTwoWaitingTime
           << " FwUpdate=" << s.u16FwUpdateWaitingTime << " FwReboot=" << s.u16FwRebootWaitingTime
           << " IPMIRetry=" << +s.u8IPMICommandRetry << " USBRetry=" << +s.u8USBDeviceSearchingRetry
           << " Transfer=" << s.u16ImageTransferDelayTime
           << " CopyBack=" << +s.bCopyBackAndCompareUSBImage
           << " RemoteEnable=" << s.u16RemoteStatusEnableWaitingTime
           << " Interval=" << +s.u8ConnectionRetryInterval << " Delay=" << +s.u8DelayTime
           << " ExtRetry=" << +s.u8ExtConfigRetryCount << " ConnRetry=" << +s.u8ConnectionRetryCount
           << " ResetRetry=" << +s.u8ResetBMCRetryCount << " Entity=" << +s.u8EntityID
           << " Install=" << +s.u8InstallOptions << " Cipher=" << +s.u8CipherValue;
    return strOut.str();
}

// A freshly defaulted record, used as the baseline that each case's expected changes are applied
// to.
sProgramSettingsTag Defaults() {
    sProgramSettingsTag sSettings;
    SetDefaultSettings(&sSettings);
    return sSettings;
}

class ConfigFile : public TProgramFixture {
  protected:
    // Passes pointer and length instead of a C string, so text holding a NUL byte reaches the
    // reader whole, as the last case needs.
    void ReadText(const std::string& strText) {
        G_pConfigHandle->ReadConfigText(strText.data(), strText.size());
    }
};

// One text case: the text to read on top of the defaults, and a function that applies to a
// defaulted record the fields the text should change.
struct sConfigCaseTag {
    std::string strText;
    void (*pfnExpect)(sProgramSettingsTag*);  ///< changes from the defaults; null: none
};

TEST_F(ConfigFile, LinesSetTheirFieldsAsTheKeyTableSays) {
    // Keys match case-sensitively, and unknown keys change nothing. A key ends at "=" or at
    // whitespace, and blanks around key and value are skipped. "#" ends the useful part of a line,
    // so "R#=5" and "FwUpdateWaitingTime= # 77" set nothing. One-letter keys take only a whole
    // number in range, hex included, so "R=5x" and "D=256" are ignored; long names take a leading
    // number, so "12abc" stores 12. Zero is stored only for text IsZero accepts, so "00" and "abc"
    // are dropped. A later valid line overrides an earlier one; a bad later line keeps the earlier
    // value.
    const sConfigCaseTag asCases[] = {
        {"", nullptr},
        {"\n\n  \n", nullptr},
        {"R = 5 # comment", [](sProgramSettingsTag* s) { s->u8ConnectionRetryCount = 5; }},
        {"r=5", nullptr},
        {"R=5x", nullptr},
        {"R=0X1f", [](sProgramSettingsTag* s) { s->u8ConnectionRetryCount = 31; }},
        {"I=7", nullptr},
        {"I=0x14", [](sProgramSettingsTag* s) { s->u8ConnectionRetryInterval = 4; }},
        {"I=255", [](sProgramSettingsTag* s) { s->u8ConnectionRetryInterval = 51; }},
        {"D=256", nullptr},
        {"D=0", [](sProgramSettingsTag* s) { s->u8DelayTime = 0; }},
        {"PhaseTwoWaitingTime=300", [](sProgramSettingsTag* s) { s->u16PhaseTwoWaitingTime = 44; }},
        {"PhaseOneWaitingTime=300", [](sProgramSettingsTag* s) { s->u16PhaseOneWaitingTime = 44; }},
        {"FwUpdateWaitingTime=3000",
         [](sProgramSettingsTag* s) { s->u16FwUpdateWaitingTime = 3000; }},
        {"FwUpdateWaitingTime=0", [](sProgramSettingsTag* s) { s->u16FwUpdateWaitingTime = 0; }},
        {"FwUpdateWaitingTime=00", nullptr},
        {"FwUpdateWaitingTime=abc", nullptr},
        {"FwUpdateWaitingTime=65536", nullptr},
        {"FwUpdateWaitingTime=12abc",
         [](sProgramSettingsTag* s) { s->u16FwUpdateWaitingTime = 12; }},
        {"FwUpdateWaitingTime=-1",
         [](sProgramSettingsTag* s) { s->u16FwUpdateWaitingTime = 65535; }},
        {"IPMICommandRetry=-1", [](sProgramSettingsTag* s) { s->u8IPMICommandRetry = 255; }},
        {"FwUpdateWaitingTime 77", [](sProgramSettingsTag* s) { s->u16FwUpdateWaitingTime = 77; }},
        {"  FwUpdateWaitingTime =  77  ",
         [](sProgramSettingsTag* s) { s->u16FwUpdateWaitingTime = 77; }},
        {"FwUpdateWaitingTime\t=\t77",
         [](sProgramSettingsTag* s) { s->u16FwUpdateWaitingTime = 77; }},
        {"fwupdatewaitingtime=77", nullptr},
        {"FwUpdateWaitingTime", nullptr},
        {"FwUpdateWaitingTime= # 77", nullptr},
        {"=77", nullptr},
        {"# R=5", nullptr},
        {"R#=5", nullptr},
        {"FwRebootWaitingTime=99", [](sProgramSettingsTag* s) { s->u16FwRebootWaitingTime = 99; }},
        {"USBDeviceSearchingRetry=20",
         [](sProgramSettingsTag* s) { s->u8USBDeviceSearchingRetry = 20; }},
        {"ImageTransferDelayTime=9",
         [](sProgramSettingsTag* s) { s->u16ImageTransferDelayTime = 9; }},
        {"CopyBackAndCompareUSBImage=yes",
         [](sProgramSettingsTag* s) { s->bCopyBackAndCompareUSBImage = 1; }},
        {"CopyBackAndCompareUSBImage = Y\r",
         [](sProgramSettingsTag* s) { s->bCopyBackAndCompareUSBImage = 1; }},
        {"CopyBackAndCompareUSBImage=no", nullptr},
        {"R=5\nR=6", [](sProgramSettingsTag* s) { s->u8ConnectionRetryCount = 6; }},
        {"R=5\nR=abc", [](sProgramSettingsTag* s) { s->u8ConnectionRetryCount = 5; }},
        {"R=5\r\nFwUpdateWaitingTime=0\r\nD=7\r\nI=10\r\n",
         [](sProgramSettingsTag* s) {
             // The "\r\n" line ends are read like "\n". I=10 is stored as a fifth of its value, 2,
             // just as I=0x14 stored 4 and I=255 stored 51 above.
             s->u8ConnectionRetryCount = 5;
             s->u16FwUpdateWaitingTime = 0;
             s->u8DelayTime = 7;
             s->u8ConnectionRetryInterval = 2;
         }},
        // Fields without a key stay as they are, whatever the file says.
        {"u8EntityID=3\nEntityID=3\nC=3\no=1\nRemoteStatusEnableWaitingTime=1", nullptr},
        // A NUL byte is no end of line; the value "\0" "5" is no number.
        {"R=\0"
         "5\nD=9"s,
         [](sProgramSettingsTag* s) { s->u8DelayTime = 9; }},
    };
    for (const sConfigCaseTag& sCase : asCases) {
        // Each case starts from defaults, so a value left by the previous case cannot pass for
        // this one's.
        SetDefaultSettings(Settings());
        ReadText(sCase.strText);
        // A null function means the text must leave every field as it was.
        sProgramSettingsTag sExpected = Defaults();
        if (sCase.pfnExpect) {
            sCase.pfnExpect(&sExpected);
        }
        // Comparing the rendered strings checks every field at once, so a field changed without
        // being asked fails the case, and the message shows both records in full.
        EXPECT_EQ(Describe(*Settings()), Describe(sExpected)) << "text: " << sCase.strText;
    }
    EXPECT_EQ(Out(), "");
    EXPECT_EQ(Err(), "");
}

// IsZero accepts "0" and "0\r", so a value from a "\r\n" file still counts as zero; a second
// digit, a trailing blank, empty text and null are all refused.
TEST_F(ConfigFile, ZeroIsOnlyZeroOrZeroWithCarriageReturn) {
    EXPECT_TRUE(TConfigurationHandle::IsZero("0"));
    EXPECT_TRUE(TConfigurationHandle::IsZero("0\r"));
    EXPECT_FALSE(TConfigurationHandle::IsZero("00"));
    EXPECT_FALSE(TConfigurationHandle::IsZero("0 "));
    EXPECT_FALSE(TConfigurationHandle::IsZero(""));
    EXPECT_FALSE(TConfigurationHandle::IsZero(nullptr));
}

TEST_F(ConfigFile, StrictNumbers) {
    // StringToInteger returns 0 with the value, 1 for empty or null text, and 9 for anything but
    // plain decimal or 0x/0X hex (no sign, no blanks, no trailing characters). Numbers too large
    // for int are not refused but come back as INT_MAX.
    const struct {
        const char* pchText;
        int iResult;
        int iValue;
    } asCases[] = {
        {"0", 0, 0},
        {"255", 0, 255},
        {"0x1F", 0, 31},
        {"0XfF", 0, 255},
        {"007", 0, 7},
        {"", 1, 0},
        {nullptr, 1, 0},
        {"0x", 9, 0},
        {"+1", 9, 0},
        {"-1", 9, 0},
        {" 1", 9, 0},
        {"1 ", 9, 0},
        {"0x1g", 9, 0},
        {"12a", 9, 0},
        {"x1", 9, 0},
        {"1.5", 9, 0},
        {"99999999999", 0, INT_MAX},
        {"0xFFFFFFFFFF", 0, INT_MAX},
    };
    for (const auto& sCase : asCases) {
        // The value is compared only on success; what a refused call leaves in it is not checked.
        int iValue = -7;
        EXPECT_EQ(TConfigurationHandle::StringToInteger(sCase.pchText, &iValue), sCase.iResult)
            << (sCase.pchText ? sCase.pchText : "(null)");
        if (sCase.iResult == 0) {
            EXPECT_EQ(iValue, sCase.iValue) << sCase.pchText;
        }
    }
}

TEST_F(ConfigFile, SaveOperationsCheckRangeAndKeepRefusedValuesOut) {
    using pfnSaveTag = int (TConfigurationHandle::*)(const char*);
    // One loop covers every field: it calls each Save operation through a member-function pointer
    // and reads its field through a data-member pointer. A value out of range returns 10 and
    // leaves the field: 8 for the entity, 16 for the cipher, 256 for one-byte counts.
    // "99999999999" becomes INT_MAX and is then out of range. Format errors pass StringToInteger's
    // 9 or 1 through. The interval is stored as a fifth, 10 as 2 and 255 as 51, while 7 and 260
    // are refused.
    const struct {
        pfnSaveTag pfnSave;
        const char* pchText;
        int iResult;
        const uint8_t sProgramSettingsTag::*pu8Field;
        int iStored;  ///< field after the call; -1 = unchanged
    } asCases[] = {
        {&TConfigurationHandle::SaveEntityID, "7", 0, &sProgramSettingsTag::u8EntityID, 7},
        {&TConfigurationHandle::SaveEntityID, "8", 10, &sProgramSettingsTag::u8EntityID, -1},
        {&TConfigurationHandle::SaveEntityID, "0x5", 0, &sProgramSettingsTag::u8EntityID, 5},
        {&TConfigurationHandle::SaveEntityID, "+1", 9, &sProgramSettingsTag::u8EntityID, -1},
        {&TConfigurationHandle::SaveEntityID, "", 1, &sProgramSettingsTag::u8EntityID, -1},
        {&TConfigurationHandle::SaveCipherValue, "15", 0, &sProgramSettingsTag::u8CipherValue, 15},
        {&TConfigurationHandle::SaveCipherValue, "16", 10, &sProgramSettingsTag::u8CipherValue, -1},
        {&TConfigurationHandle::SaveInstallOptions, "255", 0,
         &sProgramSettingsTag::u8InstallOptions, 255},
        {&TConfigurationHandle::SaveInstallOptions, "256", 10,
         &sProgramSettingsTag::u8InstallOptions, -1},
        {&TConfigurationHandle::SaveDelayTime, "0", 0, &sProgramSettingsTag::u8DelayTime, 0},
        {&TConfigurationHandle::SaveDelayTime, "99999999999", 10, &sProgramSettingsTag::u8DelayTime,
         -1},
        {&TConfigurationHandle::SaveConnectionRetryCount, "255", 0,
         &sProgramSettingsTag::u8ConnectionRetryCount, 255},
        {&TConfigurationHandle::SaveConnectionRetryCount, "256", 10,
         &sProgramSettingsTag::u8ConnectionRetryCount, -1},
        {&TConfigurationHandle::SaveConnectionRetryInterval, "10", 0,
         &sProgramSettingsTag::u8ConnectionRetryInterval, 2},
        {&TConfigurationHandle::SaveConnectionRetryInterval, "255", 0,
         &sProgramSettingsTag::u8ConnectionRetryInterval, 51},
        {&TConfigurationHandle::SaveConnectionRetryInterval, "7", 10,
         &sProgramSettingsTag::u8ConnectionRetryInterval, -1},
        {&TConfigurationHandle::SaveConnectionRetryInterval, "260", 10,
         &sProgramSettingsTag::u8ConnectionRetryInterval, -1},
    };
    for (const auto& sCase : asCases) {
        SetDefaultSettings(Settings());
        // Read before the call, so a refused case can show the field kept its old value.
        const int iBefore = Settings()->*sCase.pu8Field;
        EXPECT_EQ((G_pConfigHandle->*sCase.pfnSave)(sCase.pchText), sCase.iResult) << sCase.pchText;
        EXPECT_EQ(Settings()->*sCase.pu8Field, sCase.iStored < 0 ? iBefore : sCase.iStored)
            << sCase.pchText;
    }
}

/// Runs a test body inside a fresh scratch directory, the process's working directory restored
/// after.
class ConfigFileOnDisk : public ConfigFile {
  protected:
    // Moves the process into a new mkdtemp directory, so the relative CONFIG_FILE_NAME the tests
    // write and read resolves there.
    void SetUp() override {
        ConfigFile::SetUp();
        m_pathOld = std::filesystem::current_path();
        char achTemplate[] = "/tmp/zerivod-cfg-XXXXXX";
        // mkdtemp rewrites the six X characters in place, which is why the template lives in a
        // writable array.
        ASSERT_NE(mkdtemp(achTemplate), nullptr);
        m_pathDir = achTemplate;
        std::filesystem::current_path(m_pathDir);
    }
    void TearDown() override {
        // The old directory is restored before the scratch one is removed, so the process never
        // sits in a deleted directory.
        std::filesystem::current_path(m_pathOld);
        std::filesystem::remove_all(m_pathDir);
        ConfigFile::TearDown();
    }
    void WriteConfig(const std::string& strText) {
        // Binary mode writes "\r\n" and every other byte exactly as given.
        std::ofstream(CONFIG_FILE_NAME, std::ios::binary) << strText;
    }

    std::filesystem::path m_pathOld;
    std::filesystem::path m_pathDir;
};

TEST_F(ConfigFileOnDisk, MissingFileKeepsDefaultsAndSaysSoOnlyInDebugOutput) {
    // A missing file returns 1 and leaves the defaults; its notice goes to standard output only in
    // debug mode, and never to standard error.
    EXPECT_EQ(G_pConfigHandle->ReadConfigFile(), 1);
    EXPECT_EQ(Describe(*Settings()), Describe(Defaults()));
    EXPECT_EQ(Out(), "");
    G_pOutputMessageHandle->SetOutputMode(OUTPUT_MODE_DEBUG);
    EXPECT_EQ(G_pConfigHandle->ReadConfigFile(), 1);
    EXPECT_EQ(Out(), "\n   Cannot find revive.cfg\n");
    EXPECT_EQ(Err(), "");
}

TEST_F(ConfigFileOnDisk, FileIsReadWholeWhateverItsSize) {
    // Far past 65535 bytes, so that a 16-bit position would wrap before the last line.
    std::string strText;
    while (strText.size() < 200000) {
        strText += "# padding line of a long configuration file\r\n";
    }
    // The last line has no line end, so the reader must also take a final unterminated line.
    strText += "R=7\r\nCopyBackAndCompareUSBImage=yes";
    WriteConfig(strText);
    EXPECT_EQ(G_pConfigHandle->ReadConfigFile(), 0);
    sProgramSettingsTag sExpected = Defaults();
    sExpected.u8ConnectionRetryCount = 7;
    sExpected.bCopyBackAndCompareUSBImage = 1;
    EXPECT_EQ(Describe(*Settings()), Describe(sExpected));
}

TEST_F(ConfigFileOnDisk, EmptyFileAndDirectoryInItsPlaceKeepDefaults) {
    WriteConfig("");
    // An empty file counts as read and returns 0, while a directory of the same name fails;
    // neither touches a setting.
    EXPECT_EQ(G_pConfigHandle->ReadConfigFile(), 0);
    EXPECT_EQ(Describe(*Settings()), Describe(Defaults()));
    std::filesystem::remove(CONFIG_FILE_NAME);
    std::filesystem::create_directory(CONFIG_FILE_NAME);
    EXPECT_NE(G_pConfigHandle->ReadConfigFile(), 0);
    EXPECT_EQ(Describe(*Settings()), Describe(Defaults()));
}

TEST_F(ConfigFileOnDisk, AFifoInItsPlaceKeepsDefaultsWithoutWaitingWhileALinkIsFollowed) {
    ASSERT_EQ(mkfifo(CONFIG_FILE_NAME, 0600), 0);  // nobody ever writes to it
    {
        // The call runs inside a THangGuard scope given 10, and must return 1 rather than wait for
        // data that never comes.
        THangGuard sGuard(10);
        EXPECT_EQ(G_pConfigHandle->ReadConfigFile(), 1);
    }
    EXPECT_EQ(Describe(*Settings()), Describe(Defaults()));
    // A link to a FIFO waits no more than the FIFO itself; a link to a file is read.
    std::filesystem::rename(CONFIG_FILE_NAME, "fifo");
    std::filesystem::create_symlink("fifo", CONFIG_FILE_NAME);
    {
        THangGuard sGuard(10);
        EXPECT_EQ(G_pConfigHandle->ReadConfigFile(), 1);
    }
    std::filesystem::remove(CONFIG_FILE_NAME);
    // Here the link leads to a regular file, which is read, so the FIFO refusal above follows what
    // the link points to, not the link itself.
    std::ofstream("elsewhere.cfg") << "R=9\n";
    std::filesystem::create_symlink("elsewhere.cfg", CONFIG_FILE_NAME);
    EXPECT_EQ(G_pConfigHandle->ReadConfigFile(), 0);
    EXPECT_EQ(Settings()->u8ConnectionRetryCount, 9);
}

TEST(SettingsHandDown, AnUpdateGetsEachValueFromItsOwnSetting) {
    // Every field a value of its own, so that a value taken from the wrong setting shows.
    sProgramSettingsTag s{};
    s.u16PhaseOneWaitingTime = 301;
    s.u16FwUpdateWaitingTime = 302;
    s.u16FwRebootWaitingTime = 303;
    s.u8USBDeviceSearchingRetry = 4;
    s.u16ImageTransferDelayTime = 305;
    s.bCopyBackAndCompareUSBImage = 1;
    s.u8ConnectionRetryInterval = 7;
    s.u8DelayTime = 8;
    s.u8ConnectionRetryCount = 9;
    s.u8ExtConfigRetryCount = 10;
    s.u8InstallOptions = 11;
    s.u8IPMICommandRetry = 12;
    s.u16PhaseTwoWaitingTime = 313;
    s.u8EntityID = 5;
    const sFwUpdateSettingsTag u = FwUpdateSettingsOf(s);
    EXPECT_EQ(u.u16PhaseOneWaitingTime, 301);
    EXPECT_EQ(u.u16FwUpdateWaitingTime, 302);
    EXPECT_EQ(u.u16FwRebootWaitingTime, 303);
    EXPECT_EQ(u.u8USBDeviceSearchingRetry, 4);
    EXPECT_EQ(u.u16ImageTransferDelayTime, 305);
    EXPECT_EQ(u.bCopyBackAndCompareUSBImage, 1);
    EXPECT_EQ(u.u8ConnectionRetryInterval, 7);
    EXPECT_EQ(u.u8DelayTime, 8);
    EXPECT_EQ(u.u8ConnectionRetryCount, 9);
    EXPECT_EQ(u.u8ExtConfigRetryCount, 10);
    EXPECT_EQ(u.u8InstallOptions, 11);
}

}  // namespace
