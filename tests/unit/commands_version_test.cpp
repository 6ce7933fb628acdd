#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fakes/transport_fixture.h"
#include "ipmi/commands/version_queries.h"

namespace {

class VersionQueries : public TTransportFixture {};

TEST_F(VersionQueries, FwImageVersionNeedsTheWholeAnswer) {
    ShowDebug();
    uint8_t au8Out[8] = {};
    m_Transport.Answer({1, 2, 3, 4});
    EXPECT_EQ(GetFwImageVersion(0, au8Out), 0);
    EXPECT_EQ(std::vector<uint8_t>(au8Out, au8Out + 4), (std::vector<uint8_t>{1, 2, 3, 4}));

    m_Transport.Answer({1, 2, 3, 4});  // the boot-loader version has 8 bytes
    EXPECT_EQ(GetFwImageVersion(1, au8Out), 28);
    EXPECT_NE(Out().find("   Response data length is less than 8\n"), std::string::npos);

    m_Transport.Answer({9, 8, 7, 6, 5, 4, 3, 2});
    EXPECT_EQ(GetFwImageVersion(1, au8Out), 0);
    EXPECT_EQ(au8Out[7], 2);
}

TEST_F(VersionQueries, QRVVersionTextIsCutToTheField) {
    char achVersion[VERSION_TEXT_FIELD_SIZE + 4];
    memset(achVersion, 'Z', sizeof achVersion);
    m_Transport.Answer({4, '1', '.', '4', '1'});
    EXPECT_EQ(GetQRVFirmwareVersion(achVersion), 0);
    EXPECT_EQ(std::string(achVersion), "1.41");

    std::vector<uint8_t> au8Long = {20};
    au8Long.insert(au8Long.end(), 20, '7');
    m_Transport.Answer(au8Long);
    EXPECT_EQ(GetQRVFirmwareVersion(achVersion), 0);
    EXPECT_EQ(std::string(achVersion), std::string(14, '7'));
    EXPECT_EQ(achVersion[VERSION_TEXT_FIELD_SIZE], 'Z');  // nothing beyond the field

    m_Transport.Fail(0xC0);
    EXPECT_EQ(GetQRVFirmwareVersion(achVersion), 256);
    EXPECT_EQ(std::string(achVersion), std::string(14, '7'));
}

TEST_F(VersionQueries, FCBVersionIsReadFromPackedDecimal) {
    struct sCaseTag {
        uint8_t u8High, u8Low;
        const char* pchText;
    };
    const sCaseTag asCases[] = {
        {0x01, 0x25, "1.25"},
        {0x12, 0x05, "12.05"},
        {0x00, 0x00, "0.00"},
    };
    for (const sCaseTag& sCase : asCases) {
        char achVersion[VERSION_TEXT_FIELD_SIZE];
        memset(achVersion, 'Z', sizeof achVersion);
        m_Transport.Answer({0xAA, 0xBB, 0xCC, sCase.u8High, sCase.u8Low});
        EXPECT_EQ(GetFCBFirmwareVersion(achVersion), 0);
        EXPECT_STREQ(achVersion, sCase.pchText);
    }
}

TEST_F(VersionQueries, FormatGivesTheMinorVersionTwoDigits) {
    struct sCaseTag {
        const char* pchIn;
        const char* pchOut;
    };
    const sCaseTag asCases[] = {
        {"1.5", "1.05"}, {"1.23", "1.23"},  {"2 10", "2.10"},
        {"7", "7"},      {"3.4.5", "3.04"}, {"", ""},
    };
    for (const sCaseTag& sCase : asCases) {
        char achIn[32];
        snprintf(achIn, sizeof achIn, "%s", sCase.pchIn);
        char achOut[VERSION_TEXT_FIELD_SIZE];
        memset(achOut, 'Z', sizeof achOut);
        EXPECT_EQ(formatQRVFirmwareVersion(achIn, achOut), 0);
        EXPECT_STREQ(achOut, sCase.pchOut) << sCase.pchIn;
    }
    ShowDebug();
    char achOut[VERSION_TEXT_FIELD_SIZE];
    EXPECT_EQ(formatQRVFirmwareVersion(nullptr, achOut), 48);
    EXPECT_EQ(Out(), "\n   Internal error!\n");
}

/// FRU device 0 as bytes, built in code: the common header and one product area.
class FruProductName : public TTransportFixture {
  protected:
    /// Product area at offset 8 with the given name; iAreaUnits is its length byte.
    static std::vector<uint8_t> Inventory(const std::string& strMaker, const std::string& strName,
                                          int iAreaUnits, int iNameLengthByte = -1) {
        std::vector<uint8_t> au8Fru = {0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
        au8Fru[7] = static_cast<uint8_t>(-(0x01 + 0x01));  // the header sums to zero
        std::vector<uint8_t> au8Area = {0x01, static_cast<uint8_t>(iAreaUnits), 0x00,
                                        static_cast<uint8_t>(0xC0 | strMaker.size())};
        au8Area.insert(au8Area.end(), strMaker.begin(), strMaker.end());
        au8Area.push_back(static_cast<uint8_t>(
            0xC0 | (iNameLengthByte >= 0 ? iNameLengthByte : static_cast<int>(strName.size()))));
        au8Area.insert(au8Area.end(), strName.begin(), strName.end());
        au8Area.resize(256 - 8, 0);
        au8Fru.insert(au8Fru.end(), au8Area.begin(), au8Area.end());
        return au8Fru;
    }
    /// The inventory with its product area moved to byte iAt and the header's offset byte set to
    /// u8OffsetByte (which need not point there), the header's checksum kept right.
    static std::vector<uint8_t> AreaAt(const std::vector<uint8_t>& au8Fru, size_t uAt,
                                       uint8_t u8OffsetByte) {
        std::vector<uint8_t> au8Moved(au8Fru.begin(), au8Fru.begin() + 8);
        au8Moved.resize(uAt, 0);
        au8Moved.insert(au8Moved.end(), au8Fru.begin() + 8, au8Fru.end());
        au8Moved[4] = u8OffsetByte;
        au8Moved[7] = static_cast<uint8_t>(-(au8Moved[0] + au8Moved[4]));
        return au8Moved;
    }
    /// Answers Read FRU Data from the bytes: count, then the data.
    void Serve(const std::vector<uint8_t>& au8Fru) {
        m_Transport.SetResponder([au8Fru](const sFakeRequestTag& sReq) {
            const size_t uOffset = sReq.au8Data[1] | sReq.au8Data[2] << 8;
            const size_t uCount = sReq.au8Data[3];
            std::vector<uint8_t> au8Answer = {static_cast<uint8_t>(uCount)};
            for (size_t i = 0; i < uCount; ++i) {
                au8Answer.push_back(uOffset + i < au8Fru.size() ? au8Fru[uOffset + i] : 0xFF);
            }
            return sFakeAnswerTag{FAKE_OK, 0, au8Answer, 0};
        });
    }
    /// Offset and count of each read sent.
    std::vector<std::pair<int, int>> Reads() const {
        std::vector<std::pair<int, int>> aReads;
        for (const sFakeRequestTag& sReq : Requests()) {
            EXPECT_EQ(sReq.u8NetFnLun, 0x28);
            EXPECT_EQ(sReq.u8Command, 0x11);
            aReads.push_back({sReq.au8Data[1], sReq.au8Data[3]});
        }
        return aReads;
    }

    /// The caller's 32-byte buffer, with a fence behind it to show nothing is written there.
    char m_achName[48] = {};
    void FenceName() {
        memset(m_achName, 0, 32);
        memset(m_achName + 32, 'F', 16);
    }
    bool FenceIntact() const { return std::string(m_achName + 32, 16) == std::string(16, 'F'); }
};

TEST_F(FruProductName, AnAreaOf16BytesIsReadInOnePiece) {
    Serve(Inventory("Ab", "M4420X", 2));
    FenceName();
    EXPECT_EQ(GetFRUProductName(m_achName), 0);
    EXPECT_STREQ(m_achName, "M4420X");
    EXPECT_EQ(Reads(), (std::vector<std::pair<int, int>>{{0, 8}, {8, 2}, {8, 16}}));
}

TEST_F(FruProductName, AnAreaOf24BytesIsReadIn16And8) {
    // The name runs across the two pieces and ends with the area.
    Serve(Inventory("Orvane C", "SRV-M4410-2", 3));
    FenceName();
    EXPECT_EQ(GetFRUProductName(m_achName), 0);
    EXPECT_STREQ(m_achName, "SRV-M4410-2");
    EXPECT_EQ(Reads(), (std::vector<std::pair<int, int>>{{0, 8}, {8, 2}, {8, 16}, {24, 8}}));
}

TEST_F(FruProductName, ALongNameIsCutTo31Characters) {
    Serve(Inventory("Ab", std::string(40, 'n'), 7));
    FenceName();
    EXPECT_EQ(GetFRUProductName(m_achName), 0);
    EXPECT_EQ(std::string(m_achName), std::string(31, 'n'));
    EXPECT_TRUE(FenceIntact());
}

TEST_F(FruProductName, ABadHeaderChecksumGivesNoName) {
    std::vector<uint8_t> au8Fru = Inventory("Ab", "M4420", 2);
    au8Fru[7] ^= 1;
    Serve(au8Fru);
    FenceName();
    EXPECT_EQ(GetFRUProductName(m_achName), 31);
    EXPECT_STREQ(m_achName, "");
    EXPECT_EQ(Reads().size(), 1u);
}

TEST_F(FruProductName, ContradictingDataEndsAsGetDeviceIDFailed) {
    struct sCaseTag {
        const char* pchName;
        std::vector<uint8_t> au8Fru;
    };
    std::vector<uint8_t> au8NoArea = Inventory("Ab", "M4420", 2);
    au8NoArea[4] = 0;  // product area offset 0: the header itself
    au8NoArea[7] = static_cast<uint8_t>(-0x01);
    const sCaseTag asCases[] = {
        {"area length 0", Inventory("Ab", "M4420", 0)},
        {"area length wraps to 0", Inventory("Ab", "M4420", 32)},
        {"name runs past the area", Inventory("Ab", "M4420", 2, 20)},
        {"name's length byte past the area", Inventory(std::string(12, 'm'), "M4420", 2)},
        {"no product area", au8NoArea},
    };
    for (const sCaseTag& sCase : asCases) {
        FenceName();
        Serve(sCase.au8Fru);
        EXPECT_EQ(GetFRUProductName(m_achName), 31) << sCase.pchName;
        EXPECT_STREQ(m_achName, "") << sCase.pchName;
        EXPECT_TRUE(FenceIntact()) << sCase.pchName;
    }
}

TEST_F(FruProductName, AnAreaBeyondWhatAnOffsetOf8BitsReachesIsRefused) {
    using TReads = std::vector<std::pair<int, int>>;
    struct sCaseTag {
        const char* pchName;
        std::vector<uint8_t> au8Fru;
        int iExpected;
        TReads aReads;
    };
    const sCaseTag asCases[] = {
        // 33 units is byte 264: kept in 8 bits it would be 8, where a valid area waits.
        {"offset past 255", AreaAt(Inventory("Ab", "M4420", 2), 8, 33), 31, {{0, 8}}},
        // 24 bytes from 248: the second piece would wrap to offset 8.
        {"area ending past 256",
         AreaAt(Inventory("Ab", "M4420", 3), 248, 31),
         31,
         {{0, 8}, {248, 2}}},
        // 8 bytes from 248 end exactly at 256 and are read.
        {"area ending at 256",
         AreaAt(Inventory("", "Nm", 1), 248, 31),
         0,
         {{0, 8}, {248, 2}, {248, 8}}},
    };
    for (const sCaseTag& sCase : asCases) {
        SCOPED_TRACE(sCase.pchName);
        const size_t uBefore = Requests().size();
        FenceName();
        Serve(sCase.au8Fru);
        EXPECT_EQ(GetFRUProductName(m_achName), sCase.iExpected);
        EXPECT_STREQ(m_achName, sCase.iExpected == 0 ? "Nm" : "");
        const TReads aReads = Reads();
        EXPECT_EQ(TReads(aReads.begin() + static_cast<long>(uBefore), aReads.end()), sCase.aReads);
    }
}

TEST_F(FruProductName, AFailedPieceBeforeTheLastEndsTheRead) {
    const std::vector<uint8_t> au8Fru = Inventory("Orvane C", "SRV-M4410-2", 3);
    Serve(au8Fru);
    std::vector<uint8_t> au8Header = {8};
    au8Header.insert(au8Header.end(), au8Fru.begin(), au8Fru.begin() + 8);
    m_Transport.Answer(au8Header);
    m_Transport.Answer({2, au8Fru[8], au8Fru[9]});
    m_Transport.Fail(0xC0);  // the first 16 bytes of the area
    FenceName();
    // Taken as zeros, the gap would make an empty name out of a board that has one.
    EXPECT_EQ(GetFRUProductName(m_achName), 287);
    EXPECT_STREQ(m_achName, "");
    EXPECT_EQ(Reads().size(), 3u);
}

TEST_F(FruProductName, AnAnswerShorterThanAskedIsNotTakenForData) {
    const std::vector<uint8_t> au8Fru = Inventory("Ab", "M4420X", 2);
    const std::vector<uint8_t> au8Header(au8Fru.begin(), au8Fru.begin() + 8);
    Serve(au8Fru);  // answers whatever the script below does not

    // The header's bytes are all there, but the count says one is missing.
    std::vector<uint8_t> au8Answer = {7};
    au8Answer.insert(au8Answer.end(), au8Header.begin(), au8Header.end());
    m_Transport.Answer(au8Answer);
    FenceName();
    EXPECT_EQ(GetFRUProductName(m_achName), 31);
    EXPECT_STREQ(m_achName, "");

    // The area's piece stops after 10 of 16 bytes, in the middle of the name.
    au8Answer[0] = 8;
    m_Transport.Answer(au8Answer);
    m_Transport.Answer({2, au8Fru[8], au8Fru[9]});
    au8Answer = {16};
    au8Answer.insert(au8Answer.end(), au8Fru.begin() + 8, au8Fru.begin() + 18);
    m_Transport.Answer(au8Answer);
    EXPECT_EQ(GetFRUProductName(m_achName), 31);
    EXPECT_STREQ(m_achName, "");
}

TEST_F(FruProductName, FailedReadsGiveTheirCode) {
    m_Transport.Fail(0xC0);
    EXPECT_EQ(GetFRUProductName(m_achName), 287);
    m_Transport.Fail(0xC0, false);
    EXPECT_EQ(GetFRUProductName(m_achName), 31);

    // A failed read of the area leaves no name.
    m_Transport.Answer({0x08, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0xFE});
    m_Transport.Answer({0x02, 0x01, 0x02});
    m_Transport.Fail(0xC0);
    FenceName();
    EXPECT_EQ(GetFRUProductName(m_achName), 287);
    EXPECT_STREQ(m_achName, "");
}

}  // namespace
