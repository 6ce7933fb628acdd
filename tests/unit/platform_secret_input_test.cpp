/*
 * Tests ReadSecretLine against a pseudo-terminal pair from openpty, where one end is the program's
 * input and the other is the person's keyboard and screen. A helper thread waits until the prompt
 * shows on the person's end. It then either types a line or sends a signal to the thread blocked
 * in the read, so the read waits only for that answer. Interrupt handlers are installed around
 * every test, so a signal ends the read with SECRET_INTERRUPTED instead of the signal's default
 * action. The tests check what reached the screen, what was left unread, and that echo is on again
 * afterwards.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "platform/interrupt.h"
#include "platform/secret_input.h"

namespace {

constexpr const char* kpchPrompt = "   BMC password: ";

/// A terminal pair: the program's side (the input it asks on) and the person's side (what the
/// screen shows, what is typed).
class SecretInput : public ::testing::Test {
  protected:
    void SetUp() override {
        // openpty hands back the controlling side in its first argument and the terminal side in
        // its second. ReadSecretLine is given the terminal side, m_iProgram, which passes a
        // terminal check; the test reads and writes m_iPerson as the person.
        ASSERT_EQ(openpty(&m_iPerson, &m_iProgram, nullptr, nullptr, nullptr), 0);
        // The handlers must be in place before any read, because the SIGINT sent from
        // AnswerAtThePrompt would otherwise get its default action.
        InstallInterruptHandlers();
    }
    void TearDown() override {
        // The person thread has to be joined before the descriptors it reads are closed, and a
        // std::thread destroyed while still joinable calls std::terminate.
        if (m_Person.joinable()) {
            m_Person.join();
        }
        UninstallInterruptHandlers();
        close(m_iPerson);
        close(m_iProgram);
    }
    /// Reads what the screen shows until it ends with the text (or 5 s pass).
    std::string ScreenUntil(const std::string& strEnd) {
        std::string strScreen;
        const auto tGiveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Output arrives in chunks of any size, so the text is collected until its tail matches
        // strEnd. The deadline is compared once per round of reads.
        while (!strScreen.ends_with(strEnd) && std::chrono::steady_clock::now() < tGiveUp) {
            char achChunk[256];
            const ssize_t iRead = read(m_iPerson, achChunk, sizeof achChunk);
            if (iRead > 0) {
                strScreen.append(achChunk, static_cast<size_t>(iRead));
            }
        }
        return strScreen;
    }
    /// Once the prompt is on the screen, the person types the text (or the signal comes).
    void AnswerAtThePrompt(const std::string& strTyped, int iSignal = 0) {
        // The id is taken here, on the thread that goes on to call ReadSecretLine, so the signal
        // from the person thread reaches the thread that is waiting.
        const pthread_t Asker = pthread_self();
        m_Person = std::thread([this, strTyped, iSignal, Asker] {
            // Typing only after the prompt is fully on screen means the keystrokes come after
            // ReadSecretLine has set up the terminal, so no typed character can be echoed early.
            m_strScreen = ScreenUntil(kpchPrompt);
            if (iSignal) {
                pthread_kill(Asker, iSignal);
            } else {
                (void)!write(m_iPerson, strTyped.data(), strTyped.size());
            }
        });
    }
    bool EchoIsOn() {
        struct termios sNow {};
        tcgetattr(m_iProgram, &sNow);
        return (sNow.c_lflag & ECHO) != 0;
    }

    int m_iPerson = -1;
    int m_iProgram = -1;
    std::thread m_Person;
    std::string m_strScreen;
};

TEST_F(SecretInput, TheLineTypedIsReadButNeverShownAndTheTerminalIsPutBack) {
    char achSecret[64] = "stale";
    AnswerAtThePrompt("Sesame 4711\n");
    EXPECT_EQ(ReadSecretLine(m_iProgram, -1, kpchPrompt, achSecret, sizeof achSecret), SECRET_READ);
    m_Person.join();
    EXPECT_STREQ(achSecret, "Sesame 4711");
    // The person thread kept everything up to the prompt, and the rest is read now. Together they
    // must equal the prompt and one line end, so none of "Sesame 4711" reached the screen.
    EXPECT_EQ(m_strScreen + ScreenUntil("\n"), std::string(kpchPrompt) + "\r\n");
    EXPECT_TRUE(EchoIsOn());
}

TEST_F(SecretInput, ALineLongerThanTheBufferFillsItAndLeavesNothingBehind) {
    char achSecret[8] = {};
    AnswerAtThePrompt(std::string(20, 'x') + "\nnext\n");
    EXPECT_EQ(ReadSecretLine(m_iProgram, -1, kpchPrompt, achSecret, sizeof achSecret), SECRET_READ);
    // The 8-byte buffer holds 7 characters and the terminating zero. The other 13 x's and their
    // newline are consumed, so the next read starts exactly at "next\n".
    EXPECT_STREQ(achSecret, "xxxxxxx");
    char achNext[8] = {};
    EXPECT_EQ(read(m_iProgram, achNext, sizeof achNext), 5);  // the next line, whole
    EXPECT_STREQ(achNext, "next\n");
}

TEST_F(SecretInput, AStopSignalEndsTheWaitWithEchoBack) {
    char achSecret[64] = {};
    // Nothing is typed; once the prompt shows, SIGINT goes to this thread while it waits.
    AnswerAtThePrompt("", SIGINT);
    EXPECT_EQ(ReadSecretLine(m_iProgram, -1, kpchPrompt, achSecret, sizeof achSecret),
              SECRET_INTERRUPTED);
    // The handler records which signal ended the wait.
    EXPECT_EQ(InterruptSignal(), SIGINT);
    EXPECT_TRUE(EchoIsOn());
}

TEST_F(SecretInput, InputThatIsNoTerminalIsNeitherAskedNorRead) {
    int aiPipe[2];
    ASSERT_EQ(pipe(aiPipe), 0);
    // A pipe is no terminal, so ReadSecretLine must return without writing the prompt to the given
    // output (m_iProgram here) and without consuming the queued input.
    ASSERT_EQ(write(aiPipe[1], "typed\n", 6), 6);
    char achSecret[64] = "untouched";
    EXPECT_EQ(ReadSecretLine(aiPipe[0], m_iProgram, kpchPrompt, achSecret, sizeof achSecret),
              SECRET_NO_TERMINAL);
    EXPECT_STREQ(achSecret, "untouched");
    char achLeft[16] = {};
    // All 6 bytes are still in the pipe, so nothing was read from it.
    EXPECT_EQ(read(aiPipe[0], achLeft, sizeof achLeft), 6);
    close(aiPipe[0]);
    close(aiPipe[1]);
    // Nothing went to the screen either.
    const int iFlags = fcntl(m_iPerson, F_GETFL);
    // A non-blocking read makes an empty screen show up as -1 instead of a read that waits
    // forever.
    fcntl(m_iPerson, F_SETFL, iFlags | O_NONBLOCK);
    EXPECT_EQ(read(m_iPerson, achLeft, sizeof achLeft), -1);
}

}  // namespace
