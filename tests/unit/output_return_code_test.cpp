/*
 * Tests the return-code text. GetReturnCodeMessage looks a code up in a table and returns "" for
 * codes it lacks. OutputReturnCode writes to stderr only, as an indented line. For nonzero codes
 * it first writes the low byte's text, which may be empty. Some codes then get a second line: the
 * qualifier of a high byte of 256 or 512, or a line about the input file for 43.
 */
#include <gtest/gtest.h>

#include <string>

#include "fakes/program_fixture.h"

namespace {

class ReturnCodeLine : public TProgramFixture {};

TEST_F(ReturnCodeLine, LowByteTextThenQualifierLine) {
    // Worked cases: 540 = 512 + 28 prints the text for 28, then Timeout Limit Reached. 570 = 512 +
    // 58 prints an empty first line, then the same qualifier. 0 prints nothing.
    const struct {
        int iCode;
        const char* pchErr;
    } asCases[] = {
        {0, ""},
        {1, "   Failed\n"},
        {6, "   Device Not Found\n"},
        {7, "   \n"},
        {8, "   \n"},
        {9, "   \n"},
        {12, "   Failed to Load Library\n"},
        {29, "   vAZE Reset Failed\n"},
        {43, "   \n   Failed to open input file\n"},
        {56, "   Stop firmware downgrade process : Image file is newer than current firmware\n"},
        {57, "   \n"},
        {0x122, "   Get Update Status Failed\n   Retry Limit Reached\n"},
        {540, "   Get Firmware Version Failed\n   Timeout Limit Reached\n"},
        {512 + 58, "   \n   Timeout Limit Reached\n"},
    };
    for (const auto& sCase : asCases) {
        // Only the tail that each call adds to Err() is compared.
        const size_t uBefore = Err().size();
        G_pOutputMessageHandle->OutputReturnCode(sCase.iCode);
        EXPECT_EQ(Err().substr(uBefore), sCase.pchErr) << "code " << sCase.iCode;
    }
    // No code writes anything to standard output.
    EXPECT_EQ(Out(), "");
}

TEST_F(ReturnCodeLine, EveryTableRowAndTheGaps) {
    // Gaps in the table, such as 10, 23, 42, 44 and 53, give "". So do 768 and -1.
    const struct {
        int iCode;
        const char* pchText;
    } asCases[] = {
        {0, "Success"},
        {2, "File not found"},
        {3, "Out of memory"},
        {4, "Error in file"},
        {5, "Bad Data"},
        {10, ""},
        {11, "Platform Not Supported"},
        {13, "Firmware update already in progress"},
        {14, "Insufficient memory"},
        {15, "vMedia attachment failed"},
        {16, "vMedia detachment failed"},
        {17, "Invalid image signature detected"},
        {18, "Firmware update not initiated"},
        {19, "Internal firmware update error"},
        {20, "Firmware Update Failed"},
        {21, "Detect Virtual USB Device Failed"},
        {22, "Failed to Copy Firmware Image File to USB"},
        {23, ""},
        {24, "Firmware Update Phase 1 Failed"},
        {25, "Firmware Update Phase 2 Failed"},
        {26, "Firmware Update Phase 3 Failed"},
        {27, "Update To Standby Image Failed"},
        {28, "Get Firmware Version Failed"},
        {30, "Set Firmware Image Status Failed"},
        {31, "Get Device ID Failed"},
        {32, "Cold Reset Failed"},
        {33, "Update Firmware Failed"},
        {34, "Get Update Status Failed"},
        {35, "Remote Update Enable Failed"},
        {36, "Assign Remote Update Protocol Failed"},
        {37, "Assign Remote Update URI Failed"},
        {38, "Assign Connection Retry Failed"},
        {39, "Assign Connection Retry Interval Failed"},
        {40, "Assign Remote Update Delay Time Failed"},
        {41, "Reset BMC Failed"},
        {42, ""},
        {44, ""},
        {53, ""},
        {54, "Stop firmware update process : Image file has the same version as current firmware"},
        {55, "Stop firmware update process : Image file is older than current firmware"},
        {256, "Retry Limit Reached"},
        {512, "Timeout Limit Reached"},
        {768, ""},
        {-1, ""},
    };
    // EXPECT_STREQ compares the returned text, so the table entries need not be the same pointers
    // as the expected strings.
    for (const auto& sCase : asCases) {
        EXPECT_STREQ(G_pOutputMessageHandle->GetReturnCodeMessage(sCase.iCode), sCase.pchText)
            << "code " << sCase.iCode;
    }
}

}  // namespace
