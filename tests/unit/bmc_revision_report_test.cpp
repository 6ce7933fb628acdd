/*
 * Checks the firmware revision table that OutputFirmwareRevisions writes to the output stream for
 * one BMC record against one image header. SetUp zeroes both and gives the record the BMC device
 * type, the name B12X, version 1.41 and revision bytes 1 and 2; each test changes fields from
 * there and compares the captured text. The expected rows fix the column widths, which narrow when
 * a bootloader is present, and fix how long or control-laden names are fitted into the name
 * column.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bmc/bmc_info.h"
#include "bmc/revision_report.h"
#include "fakes/program_fixture.h"
#include "image/image_header.h"

namespace {

using namespace std::string_literals;

class RevisionReport : public TProgramFixture {
  protected:
    void SetUp() override {
        TProgramFixture::SetUp();
        // Zeroing the whole record clears the bootloader fields and the rest of the name array, so
        // each test sets only what it changes.
        memset(&m_sBMC, 0, sizeof m_sBMC);
        m_sImage = sImageHeaderTag{};
        m_sBMC.u32DeviceType = BMC_DEVICE_TYPE;
        strcpy(m_sBMC.achDeviceName, "B12X");
        // Major 1 and minor 41 print as 1.41; revision bytes 1 and 2 print as 258, which is 1 ×
        // 256 + 2.
        m_sBMC.u8MajorVersion = 1;
        m_sBMC.u8MinorVersion = 41;
        m_sBMC.u8RevisionHigh = 1;
        m_sBMC.u8RevisionLow = 2;
    }
    std::string Report() {
        OutputFirmwareRevisions(&m_sBMC, &m_sImage);
        return Out();
    }
    sBMCInformationTag m_sBMC;
    sImageHeaderTag m_sImage;
};

TEST_F(RevisionReport, WithoutBootloaderAgainstTheEmptyImage) {
    // Row layout: 3 spaces, then a 34-column name cell ending in a space, then the label. Here 4
    // spaces, B12X, a space and 27 dots fill columns 0 to 35, the space falls at 36, and Firmware
    // Version starts at 37.
    EXPECT_EQ(Report(),
              "\n"
              "   Firmware Version                                      Current   Image     \n"s
              "    B12X " +
                  std::string(27, '.') +
                  " Firmware Version    1.41      0.0       \n"
                  "                                     Firmware Revision   258       0         \n"
                  "\n");
}

TEST_F(RevisionReport, WithBootloaderShowsItsVersionInHex) {
    // With a bootloader the name cell narrows to 28 columns, hence 21 dots. The first three
    // version bytes print in hex as 1.A.FF and the fourth is not shown.
    m_sBMC.u8BootloaderPresent = 1;
    const uint8_t au8Loader[4] = {1, 10, 255, 7};
    memcpy(m_sBMC.au8BootloaderVersion, au8Loader, sizeof au8Loader);
    EXPECT_EQ(
        Report(),
        "\n"
        "   Firmware Version                                  Current      Image        \n"s
        "    B12X " +
            std::string(21, '.') +
            " Firmware Version      1.41         0.0          \n"
            "                               Firmware Revision     258          0            \n"
            "                               Bootloader version    1.A.FF        N/A         \n"
            "\n");
}

TEST_F(RevisionReport, ImageBootloaderCountsOnlyByItsLowByte) {
    m_sBMC.u8BootloaderPresent = 1;
    m_sImage.au8BootloaderVersion[0] = 2;
    m_sImage.au8BootloaderVersion[1] = 0xB;
    // Only the low byte of u32BootloaderPresent counts: 0x100 shows the image column as N/A, and
    // 0x1 shows the image version 2.B.0.
    m_sImage.u32BootloaderPresent = 0x100;
    EXPECT_NE(Report().find("Bootloader version    0.0.0         N/A"), std::string::npos) << Out();
    m_sImage.u32BootloaderPresent = 0x1;
    const size_t uBefore = Out().size();
    OutputFirmwareRevisions(&m_sBMC, &m_sImage);
    EXPECT_NE(Out().find("Bootloader version    0.0.0        2.B.0", uBefore), std::string::npos)
        << Out();
}

TEST_F(RevisionReport, OtherDeviceTypesShowOnlyTheHeading) {
    m_sBMC.u32DeviceType = 0x20;
    EXPECT_EQ(Report(),
              "\n"
              "   Firmware Version                                      Current   Image     \n"
              "\n");
}

TEST_F(RevisionReport, NameCellFillsItsColumnWhateverTheNameLength) {
    const struct {
        size_t uNameLength;
        bool bBootloader;
    } asCases[] = {{0, false}, {31, false}, {32, false}, {39, false},
                   {25, true}, {26, true},  {39, true}};
    for (const auto& sCase : asCases) {
        memset(m_sBMC.achDeviceName, 0, sizeof m_sBMC.achDeviceName);
        // Fill the whole field, terminator included, to see it is read within its size.
        memset(m_sBMC.achDeviceName, 'N',
               sCase.uNameLength == 39 ? sizeof m_sBMC.achDeviceName : sCase.uNameLength);
        m_sBMC.u8BootloaderPresent = sCase.bBootloader ? 1 : 0;
        // The name cell is 34 columns wide, or 28 with a bootloader, and at most uWidth - 3
        // characters of it (31 or 25) hold the name; the cases sit at and just past those limits.
        const size_t uWidth = sCase.bBootloader ? 28 : 34;
        const size_t uBefore = Out().size();
        OutputFirmwareRevisions(&m_sBMC, &m_sImage);
        const std::string strText = Out().substr(uBefore);
        // The blank line, the heading, then the name row.
        const size_t uHeading = strText.find('\n') + 1;
        const std::string strRow = strText.substr(strText.find('\n', uHeading) + 1);
        EXPECT_EQ(strRow.substr(3 + uWidth, 16), "Firmware Version")
            << sCase.uNameLength << " " << strRow;
        EXPECT_EQ(strRow[3 + uWidth - 1], ' ');
        const size_t uShown = std::min(sCase.uNameLength, uWidth - 3);
        EXPECT_EQ(strRow.substr(4, uShown), std::string(uShown, 'N'));
    }
}

TEST_F(RevisionReport, ANameWithControlBytesIsShownEscapedInItsColumn) {
    // Control bytes print as \x followed by two uppercase hex digits, and the escaped text counts
    // against the column width.
    strcpy(m_sBMC.achDeviceName, "B\x1b[2J\r");
    EXPECT_NE(Report().find("    B\\x1B[2J\\x0D ...."), std::string::npos) << Out();
    // An escape that would run past the column is left out whole, not cut in two.
    memset(m_sBMC.achDeviceName, 'N', 29);
    strcpy(m_sBMC.achDeviceName + 29, "\x1b");
    // 29 N characters leave room for two more under the 31-character limit, so the four-character
    // \x1B does not fit and two dots follow instead.
    const size_t uBefore = Out().size();
    OutputFirmwareRevisions(&m_sBMC, &m_sImage);
    EXPECT_NE(Out().find("    " + std::string(29, 'N') + " .. Firmware Version", uBefore),
              std::string::npos)
        << Out();
    // This searches all output of the test, so neither report may pass a raw escape byte to the
    // stream.
    EXPECT_EQ(Out().find('\x1b'), std::string::npos);
}

}  // namespace
