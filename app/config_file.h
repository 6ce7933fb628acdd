#pragma once

#include "app/settings.h"

/// Owns the settings record and fills it from revive.cfg; offers the checked
/// save operations that the numeric command-line options use.
class TConfigurationHandle {
  public:
    TConfigurationHandle();
    ~TConfigurationHandle();
    TConfigurationHandle(const TConfigurationHandle&) = delete;
    TConfigurationHandle& operator=(const TConfigurationHandle&) = delete;

    sProgramSettingsTag* GetSettings() { return m_psSettings; }
    /// Reads revive.cfg from the working directory; 0, 1 (missing or short read) or 3.
    int ReadConfigFile();
    /// True for "0" and "0" followed by a carriage return.
    static bool IsZero(const char* pchText);
    /// Strict number: decimal digits, or 0x/0X and hex digits. 0, 9 (not a number) or 1 (no text).
    static int StringToInteger(const char* pchText, int* piValue);

    int SaveCipherValue(const char* pchText);
    int SaveInstallOptions(const char* pchText);
    int SaveEntityID(const char* pchText);
    int SaveDelayTime(const char* pchText);
    int SaveConnectionRetryInterval(const char* pchText);
    int SaveConnectionRetryCount(const char* pchText);

  private:
    sProgramSettingsTag* m_psSettings = nullptr;
};

/// Creates G_pConfigHandle with the default settings; 0, or 1.
int ConfigConstructor();
/// Destroys G_pConfigHandle and clears it.
void ConfigDestructor();
/// The live settings record (null before ConfigConstructor).
sProgramSettingsTag* GetProgramSettings();
