#include "app/config_file.h"

#include <new>

#include "app/globals.h"

TConfigurationHandle::TConfigurationHandle()
    : m_psSettings(new (std::nothrow) sProgramSettingsTag) {
    if (m_psSettings) {
        SetDefaultSettings(m_psSettings);
    }
}

TConfigurationHandle::~TConfigurationHandle() {
    delete m_psSettings;
}

// Interim: the file reader and the save operations are being written.
int TConfigurationHandle::ReadConfigFile() {
    return 1;
}
bool TConfigurationHandle::IsZero(const char*) {
    return false;
}
int TConfigurationHandle::StringToInteger(const char*, int*) {
    return 9;
}
int TConfigurationHandle::SaveCipherValue(const char*) {
    return 9;
}
int TConfigurationHandle::SaveInstallOptions(const char*) {
    return 9;
}
int TConfigurationHandle::SaveEntityID(const char*) {
    return 9;
}
int TConfigurationHandle::SaveDelayTime(const char*) {
    return 9;
}
int TConfigurationHandle::SaveConnectionRetryInterval(const char*) {
    return 9;
}
int TConfigurationHandle::SaveConnectionRetryCount(const char*) {
    return 9;
}

int ConfigConstructor() {
    G_pConfigHandle = new (std::nothrow) TConfigurationHandle();
    if (!G_pConfigHandle || !G_pConfigHandle->GetSettings()) {
        return 1;
    }
    return 0;
}

void ConfigDestructor() {
    delete G_pConfigHandle;
    G_pConfigHandle = nullptr;
}

sProgramSettingsTag* GetProgramSettings() {
    return G_pConfigHandle ? G_pConfigHandle->GetSettings() : nullptr;
}
