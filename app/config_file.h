#pragma once

#include <cstddef>

#include "app/program_settings.h"

/// Owns the settings record and fills it from revive.cfg; offers the checked
/// save operations that the numeric command-line options use.
class TConfigurationHandle {
  public:
    TConfigurationHandle();
    ~TConfigurationHandle();
    TConfigurationHandle(const TConfigurationHandle&) = delete;
    TConfigurationHandle& operator=(const TConfigurationHandle&) = delete;

    /// The live settings record (null only when it could not be allocated).
    sProgramSettingsTag* GetSettings() { return m_psSettings; }
    /// Reads revive.cfg from the working directory; 0, 1 (missing or short read) or 3.
    int ReadConfigFile();
    /// Applies the lines of a configuration text of any length to the settings.
    void ReadConfigText(const char* pchText, size_t uLength);
    /// True for "0" and "0" followed by a carriage return.
    static bool IsZero(const char* pchText);
    /// Strict number: decimal digits, or 0x/0X and hex digits. 0, 9 (not a number) or 1 (no text).
    static int StringToInteger(const char* pchText, int* piValue);

    /// Each checks the text as a strict number in its range and stores it:
    /// 0, the reader's 9 or 1, or 10 when out of range (the field is then unchanged).
    int SaveCipherValue(const char* pchText);
    int SaveInstallOptions(const char* pchText);
    int SaveEntityID(const char* pchText);
    int SaveDelayTime(const char* pchText);
    int SaveConnectionRetryInterval(const char* pchText);
    int SaveConnectionRetryCount(const char* pchText);

  private:
    /// One configuration line, already cut at its comment.
    void ReadConfigLine(const char* pchLine, size_t uLength);

    sProgramSettingsTag* m_psSettings = nullptr;
};

/// Name of the configuration file, looked for in the working directory only.
constexpr const char* CONFIG_FILE_NAME = "revive.cfg";

/// The configuration handler; null before ConfigConstructor and after ConfigDestructor.
extern TConfigurationHandle* G_pConfigHandle;

/// Creates G_pConfigHandle with the default settings; 0, or 1.
int ConfigConstructor();
/// Destroys G_pConfigHandle and clears it.
void ConfigDestructor();
