#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "app/config_file.h"
#include "app/program_driver.h"
#include "ipmi/transport/execute_command.h"
#include "output/message_output.h"
#include "update/firmware_update.h"

/// How often strPart occurs in strText.
inline size_t CountOf(const std::string& strText, const std::string& strPart) {
    size_t uCount = 0;
    for (size_t u = strText.find(strPart); u != std::string::npos;
         u = strText.find(strPart, u + 1)) {
        ++uCount;
    }
    return uCount;
}

/// Closes the program's log file and returns what it holds.
inline std::string CloseAndReadLog(const std::string& strPath) {
    if (G_pOutputMessageHandle) {
        G_pOutputMessageHandle->CloseLogFile();
    }
    std::ifstream sFile(strPath);
    std::stringstream strText;
    strText << sFile.rdbuf();
    return strText.str();
}

/// Collects what a FILE* stream receives, in memory.
class TCapturedStream {
  public:
    TCapturedStream() { m_pStream = open_memstream(&m_pchBuffer, &m_uSize); }
    ~TCapturedStream() {
        if (m_pStream) {
            fclose(m_pStream);
        }
        free(m_pchBuffer);
    }
    TCapturedStream(const TCapturedStream&) = delete;
    TCapturedStream& operator=(const TCapturedStream&) = delete;

    FILE* Stream() { return m_pStream; }
    std::string Text() {
        fflush(m_pStream);
        return std::string(m_pchBuffer ? m_pchBuffer : "", m_uSize);
    }

  private:
    FILE* m_pStream = nullptr;
    char* m_pchBuffer = nullptr;
    size_t m_uSize = 0;
};

/// Sets up the message handler (with captured streams) and the settings, handed down as the
/// program does at start-up, and tears them down after each test. A test that changes the
/// settings hands them down again.
class TProgramFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetProgramFlags();
        ASSERT_EQ(OutputConstructor(), 0);
        // No terminal, whatever the test runner's input is: nothing waits for a person.
        m_pNoInput = fopen("/dev/null", "r");
        ASSERT_NE(m_pNoInput, nullptr);
        G_pOutputMessageHandle->SetStreams(m_Out.Stream(), m_Err.Stream(), m_pNoInput);
        ASSERT_EQ(ConfigConstructor(), 0);
        HandDownSettings(*Settings(), G_pFirmwareUpdate);
    }
    void TearDown() override {
        UinitLanTransport();
        ConfigDestructor();
        OutputDestructor();
        ResetProgramFlags();
        if (m_pNoInput) {
            fclose(m_pNoInput);
        }
    }

    std::string Out() { return m_Out.Text(); }
    std::string Err() { return m_Err.Text(); }
    sProgramSettingsTag* Settings() { return G_pConfigHandle->GetSettings(); }

    TCapturedStream m_Out;
    TCapturedStream m_Err;
    FILE* m_pNoInput = nullptr;
};
