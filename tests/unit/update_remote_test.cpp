/*
 * Exercises the URI-driven remote firmware update against the fixture's fake BMC. Each test sets
 * flags, settings or fake-BMC knobs, runs DoRemoteFwUpdate, and checks the return code, the
 * recorded requests, the items the fake stored and the printed text. SetUp hands the default URI
 * to the global updater before every test, so a test that changes m_strURI must call SetURI again.
 * WrittenItems reduces the recorded Set Extended Configuration requests (netfn 0xC0, command 0x03)
 * to the AIDs they wrote.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "fakes/update_fixture.h"
#include "update/firmware_update.h"
#include "update/update_flags.h"

namespace {

class RemoteUpdate : public TUpdateFixture {
  protected:
    void SetUp() override {
        TUpdateFixture::SetUp();
        ASSERT_EQ(G_pFirmwareUpdate->SetURI(m_strURI.c_str()), 0);
    }
    /// The AIDs written with Set Extended Configuration, in order of first write.
    std::vector<uint8_t> WrittenItems() const {
        std::vector<uint8_t> au8Aids;
        // Byte 2 of each request's data is the AID, and only a repeat of the last AID is dropped:
        // writes of 1, 1, 3 give {1, 3}, but 1, 3, 1 would give {1, 3, 1}.
        for (const sFakeRequestTag& sRequest : RequestsOf(0xC0, 0x03)) {
            if (au8Aids.empty() || au8Aids.back() != sRequest.au8Data[2]) {
                au8Aids.push_back(sRequest.au8Data[2]);
            }
        }
        return au8Aids;
    }

    std::string m_strURI = "tftp://10.0.0.1/firmimg.qrv";
};

TEST_F(RemoteUpdate, WritesOnlyTheItemsTheCommandLineGave) {
    Settings()->u8ConnectionRetryCount = 9;  // as from the configuration file: not sent
    EXPECT_EQ(Update().DoRemoteFwUpdate(nullptr), RC_SUCCESS);
    EXPECT_EQ(WrittenItems(), (std::vector<uint8_t>{1, 3}));
    EXPECT_EQ(m_Bmc.mItems[1], std::vector<uint8_t>{1});
    // Item 3 is the URI's length in one byte followed by its characters, here 27 and then the 27
    // characters of the default URI.
    std::vector<uint8_t> au8Expected{static_cast<uint8_t>(m_strURI.size())};
    au8Expected.insert(au8Expected.end(), m_strURI.begin(), m_strURI.end());
    EXPECT_EQ(m_Bmc.mItems[3], au8Expected);
    EXPECT_TRUE(ErrHas("   Firmware Update Successfully\n"));
}

TEST_F(RemoteUpdate, CommandLineItemsAreSentOnceAndTheirFlagsCleared) {
    // Setting the three flags, as the command line would, makes items 4, 5 and 6 be written from
    // the settings; the update then clears each flag, which the zero sum checks.
    G_RetryCountFlag = G_RetryIntervalFlag = G_DelayTimeFlag = 1;
    Settings()->u8ConnectionRetryCount = 7;
    Settings()->u8ConnectionRetryInterval = 3;  // -I=15
    Settings()->u8DelayTime = 20;
    EXPECT_EQ(Update().DoRemoteFwUpdate(nullptr), RC_SUCCESS);
    EXPECT_EQ(WrittenItems(), (std::vector<uint8_t>{1, 3, 4, 5, 6}));
    EXPECT_EQ(m_Bmc.mItems[4], std::vector<uint8_t>{7});
    EXPECT_EQ(m_Bmc.mItems[5], std::vector<uint8_t>{3});
    EXPECT_EQ(m_Bmc.mItems[6], std::vector<uint8_t>{20});
    EXPECT_EQ(G_RetryCountFlag + G_RetryIntervalFlag + G_DelayTimeFlag, 0);
}

TEST_F(RemoteUpdate, ForcedBiosUpdateAsksForNetworkingWithFlags0x81) {
    G_ForceExecuteFWUFlag = 1;
    G_u8EntityID = 1;
    EXPECT_EQ(Update().DoRemoteFwUpdate(nullptr), RC_SUCCESS);
    const auto asUpdates = RequestsOf(0x20, 0x01);
    ASSERT_EQ(asUpdates.size(), 1u);
    // The second byte is the force bit 0x80 added to entity 1, giving 0x81.
    EXPECT_EQ(asUpdates[0].au8Data, (std::vector<uint8_t>{1, 0x81}));
}

TEST_F(RemoteUpdate, EnableThatNeverReadsBackTimesOut) {
    // A read-back that never matches makes the enable step give up after 30 to 33 seconds of the
    // fake clock, before any Update Firmware request (netfn 0x20, command 0x01) is sent.
    m_Bmc.iEnableReadBack = 0;
    const uint64_t u64Start = m_Clock.NowMs();
    EXPECT_EQ(Update().DoRemoteFwUpdate(nullptr), RC_REMOTE_ENABLE_FAILED + RC_TIMEOUT_LIMIT);
    EXPECT_GT(m_Clock.NowMs() - u64Start, 30000u);
    EXPECT_LT(m_Clock.NowMs() - u64Start, 33000u);
    EXPECT_TRUE(OutHas("\n   Returned remote update enable status does not equal to the set one"));
    EXPECT_TRUE(OutHas("   Remote Update Enable timeout\n"));
    EXPECT_EQ(RequestsOf(0x20, 0x01).size(), 0u);
}

TEST_F(RemoteUpdate, UriReadBackWithAnotherLengthFailsAfterFiveAttempts) {
    m_Bmc.u8UriLengthSkew = 0xFF;  // one character shorter
    EXPECT_EQ(Update().DoRemoteFwUpdate(nullptr), RC_ASSIGN_URI_FAILED + RC_RETRY_LIMIT);
    EXPECT_EQ(CountOf(Out(), "\n   Returned URI does not equal to the set one"), 5u);
}

TEST_F(RemoteUpdate, TheUrisEchoIsMaskedWhereTheSentUriHasItsSecretsAndShownEscaped) {
    m_strURI = "ftp://u:Pw9@h/f?t=K";
    ASSERT_EQ(G_pFirmwareUpdate->SetURI(m_strURI.c_str()), 0);
    // The "@" that ends the user information, and the path turned into a terminal escape.
    m_Bmc.mUriEchoChanges = {{1 + 11, '!'}, {1 + 14, 0x1B}};
    EXPECT_EQ(Update().DoRemoteFwUpdate(nullptr), RC_ASSIGN_URI_FAILED + RC_RETRY_LIMIT);
    // The length byte 19 is shown as \x13, and the user information and the query are masked as
    // ****, so neither Pw9 nor t=K reaches the output.
    EXPECT_EQ(CountOf(Out(), "pai8SetBuffer = \\x13ftp://****@h/f?****\n"), 5u) << Out();
    // The echo is masked at the same places even though its "@" became "!", and its escape byte is
    // printed as the text \x1B.
    EXPECT_EQ(CountOf(Out(), "pai8SetBuffer = \\x13ftp://****!h/\\x1B?****\n"), 5u);
    EXPECT_EQ(Out().find('\x1b'), std::string::npos);
    EXPECT_EQ(Out().find("Pw9"), std::string::npos);
    EXPECT_EQ(Out().find("t=K"), std::string::npos);
}

TEST_F(RemoteUpdate, LongUriIsComparedOverAllItsCharacters) {
    m_strURI = "http://h/" + std::string(191, 'a');
    ASSERT_EQ(G_pFirmwareUpdate->SetURI(m_strURI.c_str()), 0);
    EXPECT_EQ(Update().DoRemoteFwUpdate(nullptr), RC_SUCCESS);
    EXPECT_EQ(m_Bmc.mItems[3].size(), 201u);
    EXPECT_EQ(m_Bmc.mItems[3][0], 200);
}

TEST_F(RemoteUpdate, UriLongerThan255IsRefused) {
    // 256 characters cannot be given in the single length byte, whose largest value is 255.
    EXPECT_EQ(G_pFirmwareUpdate->SetURI(std::string(256, 'u').c_str()), -1);
}

}  // namespace
