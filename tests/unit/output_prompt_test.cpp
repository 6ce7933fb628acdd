/*
 * Tests PromptUser's answer loop by feeding it lines through an in-memory or empty stream. A line
 * that is just y or Y returns 0, and n or N returns 1. Any other line shows the question again,
 * and the end of input returns 1 without asking again. A line longer than the read buffer is taken
 * in pieces of eighty characters.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "fakes/program_fixture.h"

namespace {

class Prompt : public TProgramFixture {
  protected:
    /// Asks once with the given input; returns the answer and how often the question was shown.
    int Ask(const std::string& strInput, int* piAsked) {
        // m_strInput is a member because fmemopen reads straight from its buffer while PromptUser
        // runs.
        m_strInput = strInput;
        // An empty input is read from /dev/null, which gives end of file at once.
        FILE* pIn = strInput.empty() ? fopen("/dev/null", "r")
                                     : fmemopen(m_strInput.data(), m_strInput.size(), "r");
        EXPECT_NE(pIn, nullptr);
        G_pOutputMessageHandle->SetStreams(nullptr, nullptr, pIn);
        const size_t uBefore = Err().size();
        const int iAnswer = G_pOutputMessageHandle->PromptUser(REDIRECT_ERROR, "Q?");
        const std::string strShown = Err().substr(uBefore);
        *piAsked = 0;
        // Counts every showing of the question in the new stderr text.
        for (size_t uAt = strShown.find("Q?"); uAt != std::string::npos;
             uAt = strShown.find("Q?", uAt + 1)) {
            ++*piAsked;
        }
        // The error stream holds the question and nothing else: no echo, no hint.
        EXPECT_EQ(strShown.size(), 2u * static_cast<size_t>(*piAsked)) << "only the question";
        fclose(pIn);
        return iAnswer;
    }
    std::string m_strInput;
};

TEST_F(Prompt, OneLetterAnswersAndEverythingElseAsksAgain) {
    const struct {
        const char* pchInput;
        int iAnswer;  ///< 0 Yes, 1 No
        int iAsked;
    } asCases[] = {
        {"y\n", 0, 1},
        {"Y\n", 0, 1},
        {"n\n", 1, 1},
        {"N\n", 1, 1},
        {"yes\ny\n", 0, 2},
        {"\nN\n", 1, 2},
        {"x\nq\nY\n", 0, 3},
        {"y", 0, 1},  // last line without its newline
        // Nobody left to answer: No, asked no more.
        {"", 1, 1},
        {"maybe", 1, 1},
        {"x\n\n", 1, 3},
    };
    for (const auto& sCase : asCases) {
        int iAsked = 0;
        EXPECT_EQ(Ask(sCase.pchInput, &iAsked), sCase.iAnswer) << sCase.pchInput;
        EXPECT_EQ(iAsked, sCase.iAsked) << sCase.pchInput;
    }
}

TEST_F(Prompt, LongLineIsReadInPiecesOfEighty) {
    int iAsked = 0;
    // The 80 'a' form one rejected piece, and "y\n" is then read as its own answer, so the
    // question is shown twice.
    EXPECT_EQ(Ask(std::string(80, 'a') + "y\n", &iAsked), 0);
    EXPECT_EQ(iAsked, 2);
}

}  // namespace
