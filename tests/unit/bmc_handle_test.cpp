/*
 * Drives the BMC search, the firmware update mode setter and the pairing of a found BMC with an
 * image header through a fake transport. Each test checks the returned code, the state and version
 * fields of the current BMC record, the number of requests sent and the text written to the error
 * and output streams. The fixture builds the global BMC handle after the transport fixture and
 * tears it down before it, so each test starts with a fresh handle. AnswerDeviceID hands the
 * transport a Get Device ID reply and ServeProductName installs a responder for FRU reads. Tests
 * that search more than once rely on Err() text adding up across the searches.
 */
#include "bmc/bmc_handle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "fakes/transport_fixture.h"
#include "output/message_output.h"

namespace {

// The search writes these exact texts to the error stream, and the tests compare them whole, so
// any change of wording or spacing fails.
const char* const REFUSAL_LINES =
    "\n\n   Orvane version 1.41 does not support firmware update via DOVURI utility,"
    "\n   please use CHIPBURN utility to update firmware.\n";
const char* const SEARCHING = "\n   Searching For Devices ";

class BMCSearch : public TTransportFixture {
  protected:
    void SetUp() override {
        TTransportFixture::SetUp();
        BMCHandlerConstructor(G_pOutputMessageHandle);
        ASSERT_NE(G_pBMCHandle, nullptr);
    }
    void TearDown() override {
        BMCHandlerDestructor();
        TTransportFixture::TearDown();
    }
    /// Get Device ID's answer with the two firmware revision bytes.
    void AnswerDeviceID(uint8_t u8Major, uint8_t u8Minor) {
        m_Transport.Answer({0x20, 0x01, u8Major, u8Minor, 0x02, 0xBF});
    }
    /// Serves FRU reads from an inventory whose product area holds this name.
    void ServeProductName(const std::string& strName) {
        // The common header (product area at offset 8), then a product area of 32 bytes.
        const uint8_t au8Start[] = {
            0x01, 0x00, 0x00, 0x00, 0x01,
            0x00, 0x00, 0xFE, 0x01, 0x04,
            0x00, 0xC2, 'O',  'V',  static_cast<uint8_t>(0xC0 | strName.size())};
        // Forty bytes: the 15 start bytes, then the name, then zeros to the end. A name must stay
        // within 25 bytes to fit. The last start byte ORs the name length into its low bits, so a
        // 5-byte name gives 0xC5.
        std::vector<uint8_t> au8Fru(8 + 32, 0);
        std::copy(std::begin(au8Start), std::end(au8Start), au8Fru.begin());
        std::copy(strName.begin(), strName.end(), au8Fru.begin() + sizeof au8Start);
        // The lambda holds its own copy of the image, so it stays valid after this call. Each read
        // echoes the requested count from byte 3 of the request, followed by that many bytes from
        // the offset in byte 1. at() throws on a read past the 40 bytes.
        m_Transport.SetResponder([au8Fru](const sFakeRequestTag& sReq) {
            std::vector<uint8_t> au8Answer = {sReq.au8Data[3]};
            for (int i = 0; i < sReq.au8Data[3]; ++i) {
                au8Answer.push_back(au8Fru.at(sReq.au8Data[1] + i));
            }
            return sFakeAnswerTag{FAKE_OK, 0, au8Answer, 0};
        });
    }
    sBMCInformationTag* BMC() { return G_pBMCHandle->GetCurrBMCInfo(); }
};

TEST_F(BMCSearch, AFoundBMCHoldsItsRevisionAndNothingElse) {
    // The major byte 0x82 must read as version 2, so its top bit is not part of the version.
    AnswerDeviceID(0x82, 0x41);
    EXPECT_EQ(G_pBMCHandle->SearchBMCDevices(), 0);
    EXPECT_EQ(BMC()->u32State, BMC_STATE_FOUND);
    EXPECT_EQ(BMC()->u8MajorVersion, 2);
    EXPECT_EQ(BMC()->u8MinorVersion, 0x41);
    // What the revision report reads.
    EXPECT_EQ(BMC()->u32DeviceType, 174u);
    EXPECT_STREQ(BMC()->achDeviceName, "QRV");
    EXPECT_EQ(BMC()->u8SlaveAddress, 0x20);
    EXPECT_EQ(BMC()->u8RevisionHigh, 0);
    EXPECT_EQ(BMC()->u8RevisionLow, 0);
    EXPECT_EQ(BMC()->u8BootloaderPresent, 0);
    EXPECT_EQ(BMC()->au8BootloaderVersion[0], 0);
    EXPECT_EQ(BMC()->au8BootloaderId[0], 0);
    EXPECT_EQ(Requests().size(), 1u);  // only firmware 1.41 asks for the product name
    EXPECT_EQ(Err(), SEARCHING);
    // The search line is wiped at the end: a carriage return, 79 spaces and another carriage
    // return.
    EXPECT_EQ(Out(), "\r" + std::string(79, ' ') + "\r");
}

// Each case pairs a Get Device ID answer with an optional product name and the expected return: 6
// for a refusal, 0 otherwise. The refusal text and the NOT_FOUND state must appear exactly when
// the return is nonzero.
TEST_F(BMCSearch, Firmware141IsRefusedOnTheTwoPlatformsOnly) {
    struct sCaseTag {
        uint8_t u8Major, u8Minor;
        const char* pchProductName;  ///< null: the product name is not asked for
        int iExpected;
    };
    const sCaseTag asCases[] = {
        {0x01, 0x41, "SRV-M4420-R", 6},
        {0x01, 0x41, "M4410", 6},
        {0x81, 0x41, "XM4420", 6},  // the device-available bit does not hide the release
        {0x01, 0x41, "SRV-M4430-R", 0},
        {0x01, 0x41, "srv-m4420", 0},  // the model strings are matched case-sensitively
        {0x01, 0x29, nullptr, 0},
        {0x02, 0x41, nullptr, 0},
        {0x01, 0x40, nullptr, 0},
    };
    for (const sCaseTag& sCase : asCases) {
        SCOPED_TRACE(std::to_string(sCase.u8Major) + "." + std::to_string(sCase.u8Minor) + " " +
                     (sCase.pchProductName ? sCase.pchProductName : "-"));
        // Each case captures the error stream afresh, so the text compared holds only this search.
        TCapturedStream sErr;
        G_pOutputMessageHandle->SetStreams(nullptr, sErr.Stream(), nullptr);
        const size_t uBefore = Requests().size();
        AnswerDeviceID(sCase.u8Major, sCase.u8Minor);
        if (sCase.pchProductName) {
            ServeProductName(sCase.pchProductName);
        }
        EXPECT_EQ(G_pBMCHandle->SearchBMCDevices(), sCase.iExpected);
        m_Transport.SetResponder(nullptr);
        const bool bRefused = sCase.iExpected != 0;
        EXPECT_EQ(sErr.Text(), std::string(SEARCHING) + (bRefused ? REFUSAL_LINES : ""));
        EXPECT_EQ(BMC()->u32State, bRefused ? BMC_STATE_NOT_FOUND : BMC_STATE_FOUND);
        // More than one new request must happen exactly when the case serves a product name, so
        // the name is read for these 1.41 answers and for no other version.
        EXPECT_EQ(Requests().size() > uBefore + 1, sCase.pchProductName != nullptr);
    }
}

TEST_F(BMCSearch, AnUnreadableProductNameRefusesFirmware141) {
    AnswerDeviceID(0x01, 0x41);
    m_Transport.Fail(0xC0);  // the FRU header read, every retry used
    // With every retry used, the search returns 262 and still prints the refusal, so a name that
    // cannot be read counts as refused.
    EXPECT_EQ(G_pBMCHandle->SearchBMCDevices(), 262);
    EXPECT_EQ(Err(), std::string(SEARCHING) + REFUSAL_LINES);
    EXPECT_EQ(BMC()->u32State, BMC_STATE_NOT_FOUND);

    AnswerDeviceID(0x01, 0x41);
    m_Transport.Fail(0xC0, false);
    EXPECT_EQ(G_pBMCHandle->SearchBMCDevices(), 6);
}

TEST_F(BMCSearch, ADeviceIDAnswerWithoutTheRevisionBytesFindsNoBMC) {
    // Read as zeros, the first two would be firmware 0.00 and the third 1.00: both pass the
    // refusal of 1.41 without the BMC ever saying what it runs.
    const std::vector<uint8_t> aau8Answers[] = {{0x20, 0x01}, {0x20, 0x01, 0x01}, {}};
    for (const std::vector<uint8_t>& au8Answer : aau8Answers) {
        SCOPED_TRACE(au8Answer.size());
        const size_t uBefore = Requests().size();
        m_Transport.Answer(au8Answer);
        EXPECT_EQ(G_pBMCHandle->SearchBMCDevices(), 6);
        EXPECT_EQ(BMC()->u32State, BMC_STATE_NOT_FOUND);
        EXPECT_EQ(BMC()->u8MajorVersion, 0);
        // One exchange: no retry of an answer, no product name asked for.
        EXPECT_EQ(Requests().size(), uBefore + 1);
    }
    EXPECT_EQ(Err(), std::string(SEARCHING) + SEARCHING + SEARCHING);
}

TEST_F(BMCSearch, AFailedGetDeviceIDLeavesTheRecordAtItsStart) {
    AnswerDeviceID(0x02, 0x10);
    EXPECT_EQ(G_pBMCHandle->SearchBMCDevices(), 0);
    m_Transport.Fail(0xC0);
    EXPECT_EQ(G_pBMCHandle->SearchBMCDevices(), 262);
    // A new search starts from a fresh record.
    EXPECT_EQ(BMC()->u8MajorVersion, 0);
    EXPECT_EQ(BMC()->u32State, BMC_STATE_NOT_FOUND);
    m_Transport.Fail(0xC0, false);
    EXPECT_EQ(G_pBMCHandle->SearchBMCDevices(), 6);
    EXPECT_EQ(Err(), std::string(SEARCHING) + SEARCHING + SEARCHING);
}

// 5 lies outside the modes and leaves REMOTE in place; setting FORCE afterwards shows the setter
// still takes valid values.
TEST_F(BMCSearch, UpdateModeSetterIgnoresValuesAbove4) {
    EXPECT_EQ(G_pBMCHandle->GetFwUpdateMode(), FWU_MODE_NORMAL);
    G_pBMCHandle->SetFwUpdateMode(FWU_MODE_REMOTE);
    EXPECT_EQ(G_pBMCHandle->GetFwUpdateMode(), FWU_MODE_REMOTE);
    G_pBMCHandle->SetFwUpdateMode(static_cast<eFwUpdateModeTag>(5));
    EXPECT_EQ(G_pBMCHandle->GetFwUpdateMode(), FWU_MODE_REMOTE);
    G_pBMCHandle->SetFwUpdateMode(FWU_MODE_FORCE);
    EXPECT_EQ(G_pBMCHandle->GetFwUpdateMode(), FWU_MODE_FORCE);
}

// With zero headers, index 5 is reported as invalid, the call returns 6 and the state stays the
// same. With two headers the record moves to IMAGE_SELECTED and its index becomes 0, whatever
// index was set before.
TEST_F(BMCSearch, CompareImageTypeTakesTheFirstHeaderOfAFoundBMC) {
    sImageHeaderTag asHeaders[2] = {};
    AnswerDeviceID(0x02, 0x10);
    ASSERT_EQ(G_pBMCHandle->SearchBMCDevices(), 0);
    BMC()->iImageIndex = 5;
    EXPECT_EQ(CompareImageType(BMC(), asHeaders, 0), 6);
    EXPECT_EQ(BMC()->u32State, BMC_STATE_FOUND);
    EXPECT_EQ(Err(), std::string(SEARCHING) + "\r   invalid current image type !! \n");

    EXPECT_EQ(CompareImageType(BMC(), asHeaders, 2), 0);
    EXPECT_EQ(BMC()->u32State, BMC_STATE_IMAGE_SELECTED);
    EXPECT_EQ(BMC()->iImageIndex, 0);

    // Only a BMC in the found state can be paired.
    EXPECT_EQ(CompareImageType(BMC(), asHeaders, 2), 6);
}

}  // namespace
