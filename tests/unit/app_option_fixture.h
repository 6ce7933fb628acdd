#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/program_driver.h"
#include "bmc/bmc_handle.h"
#include "fakes/program_fixture.h"
#include "update/firmware_update.h"

/// The handlers the option parser writes into, and a way to run it on an argument list.
class TOptionFixture : public TProgramFixture {
  protected:
    void SetUp() override {
        // The caller's environment must not lend these tests a password.
        if (const char* pchPassword = getenv("IPMI_PASSWORD")) {
            m_strSavedPassword = pchPassword;
            m_bPasswordSaved = true;
        }
        unsetenv("IPMI_PASSWORD");
        TProgramFixture::SetUp();
        ResetOptionProperties();
        BMCHandlerConstructor();
        ASSERT_NE(G_pBMCHandle, nullptr);
        ASSERT_EQ(FwUpdateConstructor(), 0);
        ASSERT_EQ(CreateFwImageFilenameList(&m_ppchImageFileNames), 0);
    }
    void TearDown() override {
        DeleteFwImageFilenameList(&m_ppchImageFileNames);
        FwUpdateDestructor();
        BMCHandlerDestructor();
        ResetOptionProperties();
        TProgramFixture::TearDown();
        if (m_bPasswordSaved) {
            setenv("IPMI_PASSWORD", m_strSavedPassword.c_str(), 1);
        } else {
            unsetenv("IPMI_PASSWORD");
        }
    }

    /// Parses the arguments after the program name as the driver does.
    int Parse(const std::vector<std::string>& astrArguments) {
        m_astrArgv = {"zerivod32"};
        m_astrArgv.insert(m_astrArgv.end(), astrArguments.begin(), astrArguments.end());
        std::vector<char*> apchArgv;
        for (std::string& strArgument : m_astrArgv) {
            apchArgv.push_back(strArgument.data());
        }
        apchArgv.push_back(nullptr);
        m_iImageFileCount = 0;
        return ParseCommandArguments(static_cast<int>(m_astrArgv.size()), apchArgv.data(),
                                     m_ppchImageFileNames, &m_iImageFileCount);
    }

    char** m_ppchImageFileNames = nullptr;
    int m_iImageFileCount = 0;
    std::vector<std::string> m_astrArgv;

  private:
    std::string m_strSavedPassword;
    bool m_bPasswordSaved = false;
};
