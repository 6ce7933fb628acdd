/*
 * Checks the banner the output handler prints only once per handler. OutputUtilityHeader adds a
 * version line only in debug mode, OutputUtilityHeaderVersion puts the version in the title line,
 * and whichever runs first silences the other. It also checks the settings printout, which shows
 * only in debug mode and converts the retry interval before printing.
 */
#include <gtest/gtest.h>

#include <string>

#include "fakes/program_fixture.h"

namespace {

class UtilityHeader : public TProgramFixture {};

const char* const kpchRights = "   Copyright (C) QRV. All rights reserved.\n";

TEST_F(UtilityHeader, PlainHeaderShowsItsVersionOnlyInDebugMode) {
    G_pOutputMessageHandle->OutputUtilityHeader();
    EXPECT_EQ(Out(), std::string("\n   QRV Firmware Update Utility \n") + kpchRights);

    // Because the banner prints only once per handler, a new handler is built to print it again.
    // Its own stream is set before debug mode is turned on.
    OutputDestructor();
    ASSERT_EQ(OutputConstructor(), 0);
    TCapturedStream sOut;
    G_pOutputMessageHandle->SetStreams(sOut.Stream(), m_Err.Stream(), nullptr);
    G_pOutputMessageHandle->SetOutputMode(OUTPUT_MODE_DEBUG);
    G_pOutputMessageHandle->OutputUtilityHeader();
    EXPECT_EQ(sOut.Text(),
              std::string("\n   QRV Firmware Update Utility \n   Version 1.1.3\n") + kpchRights);
    OutputDestructor();  // before sOut goes
}

TEST_F(UtilityHeader, PrintedOnceWhicheverComesFirst) {
    // Only this first call prints. The plain header and the second version header after it add
    // nothing.
    G_pOutputMessageHandle->OutputUtilityHeaderVersion();
    G_pOutputMessageHandle->OutputUtilityHeader();
    G_pOutputMessageHandle->OutputUtilityHeaderVersion();
    EXPECT_EQ(Out(),
              std::string("\n   QRV Firmware Update Utility Version:  1.1.3 \n") + kpchRights);
}

TEST_F(UtilityHeader, VersionHeaderAfterPlainHeaderPrintsNothing) {
    G_pOutputMessageHandle->OutputUtilityHeader();
    const size_t uBefore = Out().size();
    G_pOutputMessageHandle->OutputUtilityHeaderVersion();
    EXPECT_EQ(Out().size(), uBefore);
}

TEST_F(UtilityHeader, SettingsPrintoutIsDebugOutputWithIntervalInSeconds) {
    sProgramSettingsTag* psSettings = Settings();
    psSettings->u16PhaseOneWaitingTime = 44;
    psSettings->u8ConnectionRetryInterval = 2;
    psSettings->bCopyBackAndCompareUSBImage = 1;
    psSettings->u8ResetBMCRetryCount = 9;
    G_pOutputMessageHandle->OutuptUtilityConfiguration(SettingsPrintoutLines(*psSettings));
    // In normal mode the settings printout writes nothing at all.
    EXPECT_EQ(Out(), "");
    G_pOutputMessageHandle->SetOutputMode(OUTPUT_MODE_DEBUG);
    G_pOutputMessageHandle->OutuptUtilityConfiguration(SettingsPrintoutLines(*psSettings));
    // Only the four fields set above differ from the defaults. The Y comes from
    // bCopyBackAndCompareUSBImage = 1, and the stored retry interval of 2 prints as 10.
    EXPECT_EQ(Out(),
              "   Phase One Waiting Time            = 44 \n"
              "   Phase Two Waiting Time            = 180 \n"
              "   Firmware Update Waiting Time      = 1200 \n"
              "   IPMI Command Retry Count          = 15 \n"
              "   USB Device Searching Retry        = 15 \n"
              "   Image Transfer Delay Time         = 5 \n"
              "   Copy Back And Compare USB Image   = Y \n"
              "   Remote Status Enable Waiting Time = 30 \n"
              "   Connection Retry Count            = 12 \n"
              "   Connection Retry Interval         = 10 \n"
              "   Connection Delay Time             = 255 \n"
              "   Reset BMC Retry Count             = 9 \n");
}

}  // namespace
