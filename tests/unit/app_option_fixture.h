/*
 * Fixture for option-parser tests. It builds the BMC handler, the firmware update handler and the
 * image name list that ParseCommandArguments writes into, then runs the parser on an argument list
 * the way the program's main does.
 */
#pragma once

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "app/caller_directory.h"
#include "app/options.h"
#include "app/program_driver.h"
#include "bmc/bmc_handle.h"
#include "fakes/program_fixture.h"
#include "update/firmware_update.h"

/// The handlers the option parser writes into, and a way to run it on an argument list.
class TOptionFixture : public TProgramFixture {
  protected:
    void SetUp() override {
        // The caller's environment must not lend these tests a password or a directory.
        for (const char* pchName : kapchClearedVariables) {
            if (const char* pchValue = getenv(pchName)) {
                m_mSavedVariables[pchName] = pchValue;
            }
            unsetenv(pchName);
        }
        TProgramFixture::SetUp();
        ResetOptionProperties();
        BMCHandlerConstructor(G_pOutputMessageHandle);
        ASSERT_NE(G_pBMCHandle, nullptr);
        ASSERT_EQ(FwUpdateConstructor(), 0);
        ASSERT_EQ(CreateFwImageFilenameList(&m_ppchImageFileNames), 0);
    }
    void TearDown() override {
        // Torn down in reverse order of SetUp, with the environment restored last, after the base
        // fixture.
        DeleteFwImageFilenameList(&m_ppchImageFileNames);
        FwUpdateDestructor();
        BMCHandlerDestructor();
        ResetOptionProperties();
        TProgramFixture::TearDown();
        for (const char* pchName : kapchClearedVariables) {
            const auto it = m_mSavedVariables.find(pchName);
            if (it != m_mSavedVariables.end()) {
                setenv(pchName, it->second.c_str(), 1);
            } else {
                unsetenv(pchName);
            }
        }
    }

    /// Parses the arguments after the program name as the driver does.
    int Parse(const std::vector<std::string>& astrArguments) {
        // The strings live in a member rather than a local, so a test can check afterwards what
        // the parser left in argv; a program name stands as argv[0].
        m_astrArgv = {"zerivod32"};
        m_astrArgv.insert(m_astrArgv.end(), astrArguments.begin(), astrArguments.end());
        std::vector<char*> apchArgv;
        for (std::string& strArgument : m_astrArgv) {
            apchArgv.push_back(strArgument.data());
        }
        // argv ends with a null pointer after argc entries, as in a real main.
        apchArgv.push_back(nullptr);
        // Reset so each call reports only the image names from its own arguments.
        m_iImageFileCount = 0;
        return ParseCommandArguments(static_cast<int>(m_astrArgv.size()), apchArgv.data(),
                                     m_ppchImageFileNames, &m_iImageFileCount);
    }

    char** m_ppchImageFileNames = nullptr;
    int m_iImageFileCount = 0;
    std::vector<std::string> m_astrArgv;

  private:
    static constexpr const char* kapchClearedVariables[] = {"IPMI_PASSWORD", CALLER_DIR_VARIABLE};
    std::map<std::string, std::string> m_mSavedVariables;
};
