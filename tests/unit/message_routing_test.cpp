/*
 * Checks where RedirectMessage sends formatted text for each redirect mode and output mode. It
 * also checks that overlong text is cut to the message buffer, that BeautifyDelayPrintout draws
 * and clears a spinner, and that SetOutputMode refuses out-of-range values.
 */
#include <gtest/gtest.h>

#include <string>

#include "fakes/program_fixture.h"

namespace {

class MessageRouting : public TProgramFixture {};

struct sRouteCaseTag {
    int iMode;
    bool bDebug;
    bool bOut;
    bool bErr;
};

TEST_F(MessageRouting, EachModeReachesItsStreams) {
    // REDIRECT_DEBUG reaches standard output only in debug output mode. The unknown mode 7 reaches
    // neither stream, even in debug mode.
    const sRouteCaseTag asCases[] = {
        {REDIRECT_DROP, false, false, false},
        {REDIRECT_NORMAL, false, true, false},
        {REDIRECT_ERROR, false, false, true},
        {REDIRECT_DEBUG, false, false, false},
        {REDIRECT_DEBUG, true, true, false},
        {REDIRECT_HELP, false, true, false},
        {REDIRECT_PROGRESS, false, true, false},
        {REDIRECT_PERCENT, false, true, false},
        {7, true, false, false},
    };
    for (const sRouteCaseTag& sCase : asCases) {
        TCapturedStream sOut, sErr;
        // Each case gets fresh captured streams, so its text is checked on its own. The input
        // stream is left null.
        G_pOutputMessageHandle->SetStreams(sOut.Stream(), sErr.Stream(), nullptr);
        G_pOutputMessageHandle->SetOutputMode(sCase.bDebug ? OUTPUT_MODE_DEBUG
                                                           : OUTPUT_MODE_NORMAL);
        G_pOutputMessageHandle->RedirectMessage(sCase.iMode, "m%d", sCase.iMode);
        const std::string strExpected = std::string("m").append(std::to_string(sCase.iMode));
        EXPECT_EQ(sOut.Text(), sCase.bOut ? strExpected : "") << "mode " << sCase.iMode;
        EXPECT_EQ(sErr.Text(), sCase.bErr ? strExpected : "") << "mode " << sCase.iMode;
    }
}

TEST_F(MessageRouting, OverlongMessageIsCutToTheBuffer) {
    const std::string strLong(1000, 'x');
    G_pOutputMessageHandle->RedirectMessage(REDIRECT_NORMAL, "%s", strLong.c_str());
    // The 1000 characters are cut to MESSAGE_BUFFER_SIZE - 1, which leaves the last byte for the
    // terminator.
    EXPECT_EQ(Out(), std::string(MESSAGE_BUFFER_SIZE - 1, 'x'));
}

TEST_F(MessageRouting, SpinnerCyclesFramesAndClearsAtZero) {
    G_pOutputMessageHandle->BeautifyDelayPrintout(4, "w");
    G_pOutputMessageHandle->BeautifyDelayPrintout(5, "w");
    G_pOutputMessageHandle->BeautifyDelayPrintout(6, "w");
    G_pOutputMessageHandle->BeautifyDelayPrintout(7, "w");
    EXPECT_EQ(Out(), "\r w -\r w /\r w |\r w \\");
    G_pOutputMessageHandle->BeautifyDelayPrintout(0, "w");
    // substr(20) skips the four frames. A count of zero blanks 79 columns and returns to the
    // line's start.
    EXPECT_EQ(Out().substr(20), "\r" + std::string(79, ' ') + "\r");
}

TEST_F(MessageRouting, OutputModeAbove9IsIgnored) {
    G_pOutputMessageHandle->SetOutputMode(OUTPUT_MODE_DEBUG);
    G_pOutputMessageHandle->SetOutputMode(10);
    // A mode of 10 is refused, and the earlier debug mode stays.
    EXPECT_EQ(G_pOutputMessageHandle->GetOutputMode(), OUTPUT_MODE_DEBUG);
}

}  // namespace
