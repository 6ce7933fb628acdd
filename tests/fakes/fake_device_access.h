#pragma once

#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include <map>
#include <string>
#include <vector>

#include "platform/device_access.h"

/// Block devices by path, answering from a table, with every open and close recorded.
/// A path that is not in the table cannot be opened.
class TFakeDeviceAccess : public TDeviceAccess {
  public:
    /// A device at the path that reports this many sectors, or refuses the question.
    void Add(const std::string& strPath, unsigned long ulSectors, bool bAnswersSize = true) {
        m_mDevices[strPath] = {ulSectors, bAnswersSize};
    }

    /// A block-device node at the path with this number (what stat would report).
    void AddNode(const std::string& strPath, unsigned int uMajor, unsigned int uMinor) {
        m_mNodes[strPath] = makedev(uMajor, uMinor);
    }

    /// Takes the device away, node and all, as pulling a stick does.
    void Remove(const std::string& strPath) {
        m_mDevices.erase(strPath);
        m_mNodes.erase(strPath);
    }

    int Open(const char* pchPath) override {
        m_astrOpened.emplace_back(pchPath);
        if (m_mDevices.find(pchPath) == m_mDevices.end()) {
            return -1;
        }
        // Numbers no real descriptor of the test process has, so a stray close() shows.
        const int iFd = FIRST_FD + static_cast<int>(m_astrOpened.size());
        m_mOpen[iFd] = pchPath;
        return iFd;
    }

    bool GetSectorCount(int iFd, unsigned long* pulSectors) override {
        const auto it = m_mOpen.find(iFd);
        if (it == m_mOpen.end()) {
            ADD_FAILURE() << "size asked of descriptor " << iFd << ", which is not open";
            return false;
        }
        const sDeviceTag& sDevice = m_mDevices.at(it->second);
        if (sDevice.bAnswersSize) {
            *pulSectors = sDevice.ulSectors;
        }
        return sDevice.bAnswersSize;
    }

    void Close(int iFd) override {
        if (m_mOpen.erase(iFd) == 0) {
            ADD_FAILURE() << "descriptor " << iFd << " closed but not open";
        }
    }

    bool GetDeviceNumber(const char* pchPath, dev_t* puDevice) override {
        const auto it = m_mNodes.find(pchPath);
        if (it == m_mNodes.end()) {
            return false;
        }
        *puDevice = it->second;
        return true;
    }

    /// Every path that was opened, or tried, in order.
    const std::vector<std::string>& Opened() const { return m_astrOpened; }
    /// How many descriptors are open now.
    size_t OpenNow() const { return m_mOpen.size(); }

  private:
    static constexpr int FIRST_FD = 100000;
    struct sDeviceTag {
        unsigned long ulSectors;
        bool bAnswersSize;
    };
    std::map<std::string, sDeviceTag> m_mDevices;
    std::map<std::string, dev_t> m_mNodes;
    std::map<int, std::string> m_mOpen;
    std::vector<std::string> m_astrOpened;
};

/// Installs a fake device access for the lifetime of the object; every descriptor must be closed.
class TScopedFakeDeviceAccess : public TFakeDeviceAccess {
  public:
    TScopedFakeDeviceAccess() { SetDeviceAccess(this); }
    ~TScopedFakeDeviceAccess() override {
        EXPECT_EQ(OpenNow(), 0u) << "device descriptors left open";
        SetDeviceAccess(nullptr);
    }
};
