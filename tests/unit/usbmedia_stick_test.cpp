// Which device and which mount the program acts on: only the stick that appeared since the
// listing before phase one, only where the kernel's mount table shows it, only on a mount point
// that nobody else can lead elsewhere. Each case runs in a fake host (sysfs, mount table and
// mount-point parents in a temporary tree) with fake programs and devices.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fakes/fake_device_access.h"
#include "fakes/fake_host.h"
#include "fakes/fake_process_runner.h"
#include "fakes/program_fixture.h"
#include "usbmedia/block_devices.h"
#include "usbmedia/mount_point.h"
#include "usbmedia/stick_session.h"
#include "usbmedia/write_firmware.h"

namespace {

const char* const kpchDfHeading = "Filesystem     Type  Size  Used Avail Use% Mounted on\n";
const char* const kpchFdiskBefore =
    "Disk /dev/sda: 8 GiB, 8589934592 bytes, 16777216 sectors\n"
    "/dev/sda1  *     2048 16777215 16775168   8G 83 Linux\n";
/// Where a USB stick sits in sysfs: below its controller, with hardware behind it.
const char* const kpchUsbDisks = "pci0000:00/0000:00:04.0/usb1/1-1/1-1:1.0/host2/target2:0:0/";

std::string ReadText(const std::string& strPath) {
    std::ifstream sFile(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(sFile), {});
}

/// Everything below a directory as lstat sees it (links are not followed): names, kinds,
/// modes, owners, link targets and file contents, so that any change shows.
std::string Snapshot(const std::string& strDir) {
    std::vector<std::string> astrLines;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(strDir, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        struct stat sStatus {};
        const std::string strPath = it->path();
        lstat(strPath.c_str(), &sStatus);
        std::string strLine = strPath + " mode=" + std::to_string(sStatus.st_mode) +
                              " uid=" + std::to_string(sStatus.st_uid);
        if (S_ISLNK(sStatus.st_mode)) {
            strLine += " -> " + std::filesystem::read_symlink(strPath).string();
        } else if (S_ISREG(sStatus.st_mode)) {
            strLine += " [" + ReadText(strPath) + "]";
        }
        astrLines.push_back(strLine);
    }
    std::sort(astrLines.begin(), astrLines.end());
    std::string strText;
    for (const std::string& strLine : astrLines) {
        strText += strLine + "\n";
    }
    return strText;
}

/// One fake host with its programs and devices; /dev/sda is there before phase one, and the
/// BMC's stick /dev/sdb (8:16, a USB disk) is there after it.
class StickFixture : public TProgramFixture {
  protected:
    void SetUp() override {
        TProgramFixture::SetUp();
        // Destroyed before made again: each installs itself as the program's, and uninstalls.
        m_pRunner.reset();
        m_pDevices.reset();
        m_pHost.reset();
        m_pHost = std::make_unique<TFakeHost>();
        m_pRunner = std::make_unique<TScopedFakeProcessRunner>();
        m_pDevices = std::make_unique<TScopedFakeDeviceAccess>();
        m_uOutStart = Out().size();
        G_pOutputMessageHandle->SetOutputMode(OUTPUT_MODE_DEBUG);
        ASSERT_EQ(WriteFirmwareConstructor(), 0);
        ResetMountPointFlags();
        Devices().AddNode("/dev/sda", 8, 0);
        Devices().AddNode("/dev/sda1", 8, 1);
        Host().AddDisk(std::string(kpchUsbDisks) + "2:0:0:0/block/sdb", 8, 16);
        Devices().AddNode("/dev/sdb", 8, 16);
        Devices().Add("/dev/sdb", 131072);
        // The programs act on the fake mount table as the real ones act on the kernel's.
        Runner().Effect("mount", [this](const std::vector<std::string>& astrArgv) {
            Host().Mount(astrArgv.back(), "vfat", astrArgv[astrArgv.size() - 2], 8, 16);
        });
        Runner().Effect("umount", [this](const std::vector<std::string>& astrArgv) {
            Host().Unmount(astrArgv.back());
        });
    }
    void TearDown() override {
        G_astrDiskList.clear();
        G_astrPartitionList.clear();
        WriteFirmwareDestructor();
        ResetMountPointFlags();
        m_pRunner.reset();
        m_pDevices.reset();
        m_pHost.reset();
        TProgramFixture::TearDown();
    }
    /// A fresh host, programs, devices and handler, for the next case of a table.
    void Restart() {
        TearDown();
        SetUp();
    }

    TFakeHost& Host() { return *m_pHost; }
    TScopedFakeProcessRunner& Runner() { return *m_pRunner; }
    TScopedFakeDeviceAccess& Devices() { return *m_pDevices; }

    /// The listing before phase one: /dev/sda and whatever else was there.
    void ListBefore(const std::string& strMoreDevices = "") {
        Runner().Script("/sbin/fdisk", 0, kpchFdiskBefore + strMoreDevices);
        ASSERT_EQ(G_pWriteFirmware->GetBlockDeviceList(), RC_SUCCESS);
    }
    void ScriptDf(const std::string& strRows, int iTimes = 1) {
        for (int i = 0; i < iTimes; ++i) {
            Runner().Script("df", 0, kpchDfHeading + strRows);
        }
    }
    /// The programs run, by name, in order.
    std::vector<std::string> Programs() const {
        std::vector<std::string> astrPrograms;
        for (const auto& sCall : m_pRunner->Calls()) {
            astrPrograms.push_back(sCall.astrArgv[0]);
        }
        return astrPrograms;
    }
    /// What this case printed.
    std::string CaseOut() { return Out().substr(m_uOutStart); }
    bool OutHas(const std::string& strText) { return CaseOut().find(strText) != std::string::npos; }
    std::string Path(const std::string& strName) const { return *m_pHost / strName; }
    /// The text with each "ROOT" replaced by the fake host's root.
    std::string Rooted(std::string strText) const {
        for (size_t u = strText.find("ROOT"); u != std::string::npos; u = strText.find("ROOT", u)) {
            strText.replace(u, 4, m_pHost->Root());
            u += m_pHost->Root().size();
        }
        return strText;
    }

    std::unique_ptr<TFakeHost> m_pHost;
    std::unique_ptr<TScopedFakeProcessRunner> m_pRunner;
    std::unique_ptr<TScopedFakeDeviceAccess> m_pDevices;
    size_t m_uOutStart = 0;
};

/// An image held open as its validation holds it.
class TOpenImage {
  public:
    explicit TOpenImage(const std::string& strPath) {
        std::ofstream(strPath, std::ios::binary) << "ZVIMAGE-bytes-of-the-image";
        snprintf(m_sHeader.achFileName, sizeof m_sHeader.achFileName, "%s", strPath.c_str());
        m_sHeader.hFile = TImageFile(fopen(strPath.c_str(), "rbe"));
    }
    const sImageHeaderTag* Header() const { return &m_sHeader; }

  private:
    sImageHeaderTag m_sHeader{};
};

class ForeignMounts : public StickFixture {};

TEST_F(ForeignMounts, NoneIsTakenClearedOrUnmounted) {
    struct sCaseTag {
        const char* pchName;
        std::function<void()> fnSetUp;  ///< mounts and devices besides the stick
        std::string strListedBefore;    ///< more fdisk lines before phase one
        std::string strDfRows;          ///< "ROOT" stands for the fake host's root
        std::string strMarkerDir;       ///< holds the file that must stay
        std::string strReason;          ///< "ROOT" stands for the fake host's root
    };
    // df prints a source name as it is, so one with blanks reads as columns of its own.
    const std::string strForgedSource = "/dev/sdb vfat 64M 0 64M 0% ROOT/tmp/scrtch";
    const std::string strForgedRow = strForgedSource + " tmpfs 1.0M 0 1.0M 0% ROOT/tmp/zvforge\n";
    const auto MountForgery = [this, strForgedSource]() {
        Host().Mount(Path("tmp/zvforge"), "tmpfs", Rooted(strForgedSource), 0, 50);
    };
    const auto ForeignFat = [this](const std::string& strDevicePath, const std::string& strNode,
                                   unsigned int uMajor, unsigned int uMinor,
                                   std::vector<std::string> astrEntries) {
        return [=, this]() {
            Host().AddDisk(strDevicePath, uMajor, uMinor, astrEntries);
            Devices().AddNode(strNode, uMajor, uMinor);
            Devices().Add(strNode, 32768);
            Host().Mount(Path("mnt/scrtch"), "vfat", strNode, uMajor, uMinor);
        };
    };
    const std::string strMntRow = " vfat 16M 0 16M 0% ROOT/mnt/scrtch\n";
    const sCaseTag asCases[] = {
        {"df line forged by a tmpfs whose source name carries blanks", MountForgery, "",
         strForgedRow, "tmp/scrtch", "The mount table has no vfat of /dev/sdb on ROOT/tmp/scrtch"},
        {"the forger's tmpfs on the scrtch directory itself",
         [&]() {
             MountForgery();
             Host().Mount(Path("tmp/scrtch"), "tmpfs", "tmpfs", 0, 51);
         },
         "", strForgedRow + "tmpfs tmpfs 1.0M 0 1.0M 0% ROOT/tmp/scrtch\n", "tmp/scrtch",
         "The mount table has no vfat of /dev/sdb on ROOT/tmp/scrtch"},
        // The stick itself, but only a directory of it: the BMC reads the image from its root.
        {"a directory of the new stick bound on the scrtch directory",
         [this]() { Host().Mount(Path("tmp/scrtch"), "vfat", "/dev/sdb", 8, 16, "/sub"); }, "",
         "/dev/sdb vfat 64M 0 64M 0% ROOT/tmp/scrtch\n", "tmp/scrtch",
         "The mount table has no vfat of /dev/sdb on ROOT/tmp/scrtch"},
        {"a FAT on a loop device that was there before",
         ForeignFat("virtual/block/loop0", "/dev/loop0", 7, 0, {"loop"}),
         "Disk /dev/loop0: 16 MiB, 16777216 bytes, 32768 sectors\n", "/dev/loop0" + strMntRow,
         "mnt/scrtch", "/dev/loop0 is a device that was there before phase one"},
        {"a FAT on a USB disk that was there before",
         ForeignFat(std::string(kpchUsbDisks) + "2:0:0:1/block/sdc", "/dev/sdc", 8, 32, {}),
         "Disk /dev/sdc: 16 MiB, 16777216 bytes, 32768 sectors\n", "/dev/sdc" + strMntRow,
         "mnt/scrtch", "/dev/sdc is a device that was there before phase one"},
        {"a FAT on a loop device attached during the wait",
         ForeignFat("virtual/block/loop1", "/dev/loop1", 7, 1, {"loop"}), "",
         "/dev/loop1" + strMntRow, "mnt/scrtch", "/dev/loop1 is a loop device"},
        {"a FAT on a device-mapper device made during the wait",
         ForeignFat("virtual/block/dm-0", "/dev/dm-0", 253, 0, {"dm"}), "", "/dev/dm-0" + strMntRow,
         "mnt/scrtch", "/dev/dm-0 is a device-mapper device"},
    };
    for (const sCaseTag& sCase : asCases) {
        SCOPED_TRACE(sCase.pchName);
        Restart();  // nothing taken in one case counts in the next
        std::filesystem::create_directories(Path(sCase.strMarkerDir));
        std::ofstream(Path(sCase.strMarkerDir + "/keep")) << "someone's file";
        sCase.fnSetUp();
        ListBefore(sCase.strListedBefore);
        TOpenImage sImage(Path("image.bin"));
        const std::string strBefore = Snapshot(Host().Root());
        ScriptDf(Rooted(sCase.strDfRows), 3);

        EXPECT_EQ(G_pWriteFirmware->GetVirtualUSBDevInfo(0), RC_USB_DEVICE_NOT_FOUND);
        EXPECT_EQ(G_pWriteFirmware->WriteFileToUSBKey(sImage.Header()), RC_USB_DEVICE_NOT_FOUND);
        EXPECT_EQ(G_pWriteFirmware->ManuallyUnmountUSBDevice(false), RC_SUCCESS);

        // Nothing run but the listing and the searches; the mount table and every file as before.
        EXPECT_EQ(Programs(), (std::vector<std::string>{"/sbin/fdisk", "df", "df", "df"}));
        EXPECT_EQ(Snapshot(Host().Root()), strBefore);
        EXPECT_TRUE(OutHas(Rooted(sCase.strReason))) << CaseOut();
        EXPECT_FALSE(OutHas("Find the Usb device")) << CaseOut();
    }
}

TEST_F(ForeignMounts, OnlyTheStickThisRunFoundIsActedOn) {
    ListBefore();
    std::filesystem::create_directories(Path("media/scrtch"));
    Host().Mount(Path("media/scrtch"), "vfat", "/dev/sdb", 8, 16);
    const std::string strStickRow = "/dev/sdb vfat 64M 0 64M 0% " + Path("media/scrtch") + "\n";
    ScriptDf(strStickRow);
    EXPECT_EQ(G_pWriteFirmware->GetVirtualUSBDevInfo(0), RC_SUCCESS);
    EXPECT_EQ(G_pWriteFirmware->achMountedOn, Path("media/scrtch"));

    // Another new stick mounted over it is not this run's.
    Host().AddDisk(std::string(kpchUsbDisks) + "2:0:0:2/block/sdd", 8, 48);
    Devices().AddNode("/dev/sdd", 8, 48);
    Host().Mount(Path("media/scrtch"), "vfat", "/dev/sdd", 8, 48);
    ScriptDf(strStickRow + "/dev/sdd vfat 64M 0 64M 0% " + Path("media/scrtch") + "\n");
    EXPECT_EQ(G_pWriteFirmware->IsMountedOnDirectoryFound(), RC_USB_DEVICE_NOT_FOUND);
    EXPECT_TRUE(OutHas("/dev/sdd is a device other than the stick this run found")) << Out();

    // Pulled while mounted, the stick leaves its mount without a device node: still recognised
    // by its number, found unusable (46) and taken down.
    Host().Unmount(Path("media/scrtch"));
    Devices().Remove("/dev/sdb");
    ScriptDf(strStickRow, 2);
    Runner().Script("umount", 0);
    ScriptDf("");
    EXPECT_EQ(G_pWriteFirmware->IsMountedOnDirectoryFound(), RC_USB_DEVICE_UNUSABLE);
    EXPECT_EQ(G_pWriteFirmware->ManuallyUnmountUSBDevice(false), RC_SUCCESS);
    EXPECT_EQ(Runner().RunsOf("umount"),
              (std::vector<std::vector<std::string>>{{"umount", Path("media/scrtch")}}));
    EXPECT_EQ(ReadText(Path("mountinfo")).find(" " + Path("media/scrtch") + " "),
              std::string::npos);
}

class NewDeviceKinds : public StickFixture {};

TEST_F(NewDeviceKinds, DevicesWithoutHardwareAppearingDuringTheWaitAreNotTaken) {
    struct sCaseTag {
        const char* pchName;
        std::function<void()> fnSetUp;
        std::string strNewLines;  ///< what fdisk lists besides the devices from before
        std::vector<std::string> astrRefusals;
    };
    const auto Virtual = [this](const std::string& strDevicePath, const std::string& strNode,
                                unsigned int uMajor, unsigned int uMinor,
                                std::vector<std::string> astrEntries) {
        return [=, this]() {
            Host().AddDisk(strDevicePath, uMajor, uMinor, astrEntries);
            Devices().AddNode(strNode, uMajor, uMinor);
        };
    };
    const auto Disk = [](const std::string& strName) {
        return "Disk " + strName + ": 16 MiB, 16777216 bytes, 32768 sectors\n";
    };
    const sCaseTag asCases[] = {
        {"loop device",
         Virtual("virtual/block/loop0", "/dev/loop0", 7, 0, {"loop"}),
         Disk("/dev/loop0"),
         {"/dev/loop0 is a loop device"}},
        {"loop device with a partition",
         [this]() {
             Host().AddDisk("virtual/block/loop0", 7, 0, {"loop"});
             Host().AddPartition("virtual/block/loop0", "loop0p1", 259, 0);
             Devices().AddNode("/dev/loop0", 7, 0);
             Devices().AddNode("/dev/loop0p1", 259, 0);
         },
         Disk("/dev/loop0") + "/dev/loop0p1 2048 32767 30720 15M c W95 FAT32 (LBA)\n",
         {"/dev/loop0 is a loop device", "/dev/loop0p1 is a loop device"}},
        // The kernel's name proves nothing: only what sysfs says counts.
        {"loop device behind an ordinary name",
         Virtual("virtual/block/loop3", "/dev/sdz", 7, 3, {"loop"}),
         Disk("/dev/sdz"),
         {"/dev/sdz is a loop device"}},
        {"device-mapper device",
         Virtual("virtual/block/dm-0", "/dev/dm-0", 253, 0, {"dm"}),
         Disk("/dev/dm-0"),
         {"/dev/dm-0 is a device-mapper device"}},
        {"md device",
         Virtual("virtual/block/md0", "/dev/md0", 9, 0, {"md"}),
         Disk("/dev/md0"),
         {"/dev/md0 is a md device"}},
        {"zram device",
         Virtual("virtual/block/zram0", "/dev/zram0", 252, 0, {"comp_algorithm"}),
         Disk("/dev/zram0"),
         {"/dev/zram0 is a zram device"}},
        {"nbd device",
         Virtual("virtual/block/nbd0", "/dev/nbd0", 43, 0, {}),
         Disk("/dev/nbd0"),
         {"/dev/nbd0 is a nbd device"}},
        {"RAM disk",
         Virtual("virtual/block/ram0", "/dev/ram0", 1, 0, {}),
         Disk("/dev/ram0"),
         {"/dev/ram0 is a RAM disk"}},
        {"other virtual device",
         Virtual("virtual/block/ublkb0", "/dev/ublkb0", 259, 5, {}),
         Disk("/dev/ublkb0"),
         {"/dev/ublkb0 is a virtual block device"}},
        {"device sysfs does not know",
         [this]() { Devices().AddNode("/dev/sdy", 65, 0); },
         Disk("/dev/sdy"),
         {"/dev/sdy is a device unknown to sysfs"}},
        {"name without a device node",
         []() {},
         Disk("/dev/sdx"),
         {"/dev/sdx is a name without a block device"}},
    };
    for (const sCaseTag& sCase : asCases) {
        SCOPED_TRACE(sCase.pchName);
        Restart();
        sCase.fnSetUp();
        ListBefore();
        const std::string strBefore = Snapshot(Host().Root());
        Runner().Script("/sbin/fdisk", 0, kpchFdiskBefore + sCase.strNewLines);

        EXPECT_EQ(G_pWriteFirmware->ManuallyMountUSBDevice(), RC_FAILED);

        for (const std::string& strRefusal : sCase.astrRefusals) {
            EXPECT_TRUE(OutHas("\n     " + strRefusal + ", not the BMC's stick")) << Out();
        }
        EXPECT_TRUE(OutHas("\n     Cannot find any new device after Phase One\n"));
        EXPECT_EQ(Programs(), (std::vector<std::string>{"/sbin/fdisk", "/sbin/fdisk"}));
        EXPECT_EQ(Snapshot(Host().Root()), strBefore);  // no mount point made
    }
}

TEST_F(NewDeviceKinds, ALoopDeviceAttachedMeanwhileDoesNotHideTheStick) {
    Host().AddDisk("virtual/block/loop0", 7, 0, {"loop"});
    Devices().AddNode("/dev/loop0", 7, 0);
    ListBefore();
    Runner().Script("/sbin/fdisk", 0,
                    std::string(kpchFdiskBefore) +
                        "Disk /dev/loop0: 16 MiB, 16777216 bytes, 32768 sectors\n"
                        "Disk /dev/sdb: 64 MiB, 67108864 bytes, 131072 sectors\n");
    Runner().Script("mount", 0);
    EXPECT_EQ(G_pWriteFirmware->ManuallyMountUSBDevice(), RC_SUCCESS);
    EXPECT_EQ(Runner().RunsOf("mount"),
              (std::vector<std::vector<std::string>>{{"mount", "-t", "vfat", "-o",
                                                      "nosuid,nodev,noexec,uid=0,gid=0,umask=077",
                                                      "/dev/sdb", Path("media/scrtch")}}));
}

class MountPointCandidates : public StickFixture {
  protected:
    /// The devices listed before the stick, then the listing with the stick in it scripted.
    void ListBeforeThenStick() {
        ListBefore();
        Runner().Script("/sbin/fdisk", 0,
                        std::string(kpchFdiskBefore) +
                            "Disk /dev/sdb: 64 MiB, 67108864 bytes, 131072 sectors\n");
    }
};

TEST_F(MountPointCandidates, OnlyADirectoryOfRootsThatIsNoLinkIsUsed) {
    struct sCaseTag {
        const char* pchName;
        std::function<void()> fnSetUp;  ///< of ROOT/media
        std::string strRefusal;         ///< "ROOT" stands for the fake host's root
    };
    const auto Candidate = [this]() { return Path("media/scrtch"); };
    const sCaseTag asCases[] = {
        {"symbolic link to a directory elsewhere",
         [&]() {
             std::filesystem::create_directories(Path("victim"));
             std::ofstream(Path("victim/keep")) << "victim's file";
             std::filesystem::create_directory_symlink(Path("victim"), Candidate());
         },
         "ROOT/media/scrtch is a symbolic link, not used"},
        {"file", [&]() { std::ofstream(Candidate()) << "mine"; },
         "ROOT/media/scrtch is not a directory, not used"},
        {"another user's directory",
         [&]() {
             std::filesystem::create_directory(Candidate());
             ASSERT_EQ(chown(Candidate().c_str(), 65534, 65534), 0);
         },
         "ROOT/media/scrtch is not owned by root, not used"},
        {"directory with a file system on it",
         [&]() {
             std::filesystem::create_directory(Candidate());
             Host().Mount(Candidate(), "tmpfs", "tmpfs", 0, 52);
         },
         "ROOT/media/scrtch has a file system mounted on it already, not used"},
        {"parent that others may write to",
         [&]() { ASSERT_EQ(chmod(Path("media").c_str(), 0777), 0); },
         "ROOT/media is open to others, not used"},
    };
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to give a directory to another user";
    }
    for (const sCaseTag& sCase : asCases) {
        SCOPED_TRACE(sCase.pchName);
        Restart();
        std::filesystem::create_directories(Path("media"));
        std::filesystem::create_directories(Path("mnt"));
        sCase.fnSetUp();
        const std::string strMediaBefore = Snapshot(Path("media")) + Snapshot(Path("victim"));
        ListBefore();
        Runner().Script("/sbin/fdisk", 0,
                        std::string(kpchFdiskBefore) +
                            "Disk /dev/sdb: 64 MiB, 67108864 bytes, 131072 sectors\n");
        Runner().Script("mount", 0);

        EXPECT_EQ(G_pWriteFirmware->ManuallyMountUSBDevice(), RC_SUCCESS);
        EXPECT_TRUE(OutHas("\n       " + Rooted(sCase.strRefusal))) << CaseOut();
        const std::string strUsed = Path("mnt/scrtch");
        EXPECT_EQ(Runner().RunsOf("mount"),
                  (std::vector<std::vector<std::string>>{
                      {"mount", "-t", "vfat", "-o", "nosuid,nodev,noexec,uid=0,gid=0,umask=077",
                       "/dev/sdb", strUsed}}));
        struct stat sStatus {};
        ASSERT_EQ(lstat(strUsed.c_str(), &sStatus), 0);
        EXPECT_EQ(sStatus.st_mode & 07777, 0700u);

        // The stick is found and taken down; the directory made for it goes, as rmdir removes.
        ScriptDf("/dev/sdb vfat 64M 0 64M 0% " + strUsed + "\n", 2);
        Runner().Script("umount", 0);
        ScriptDf("");
        EXPECT_EQ(G_pWriteFirmware->IsMountedOnDirectoryFound(), RC_SUCCESS);
        EXPECT_EQ(G_pWriteFirmware->ManuallyUnmountUSBDevice(true), RC_SUCCESS);
        EXPECT_FALSE(std::filesystem::exists(strUsed));
        EXPECT_TRUE(std::filesystem::is_directory(Path("mnt")));  // not made by the program
        EXPECT_EQ(Snapshot(Path("media")) + Snapshot(Path("victim")), strMediaBefore);
    }
}

TEST_F(MountPointCandidates, WhatTheProgramMadeIsRemovedOnlyWhenEmpty) {
    ListBeforeThenStick();
    Runner().Script("mount", 0);
    ASSERT_EQ(G_pWriteFirmware->ManuallyMountUSBDevice(), RC_SUCCESS);
    const std::string strUsed = Path("media/scrtch");
    struct stat sStatus {};
    ASSERT_EQ(lstat(Path("media").c_str(), &sStatus), 0);
    EXPECT_EQ(sStatus.st_mode & 07777, 0700u);  // the parent was made too

    // Something is left in the directory below the mount: nothing is removed recursively.
    std::ofstream(strUsed + "/left") << "left";
    ScriptDf("/dev/sdb vfat 64M 0 64M 0% " + strUsed + "\n");
    Runner().Script("umount", 0);
    ScriptDf("");
    EXPECT_EQ(G_pWriteFirmware->ManuallyUnmountUSBDevice(true), RC_FAILED);
    EXPECT_TRUE(OutHas("\n   Delete " + strUsed + " : Failed\n"));
    EXPECT_TRUE(OutHas("\n   Delete " + Path("media") + " : Failed\n"));
    EXPECT_EQ(ReadText(strUsed + "/left"), "left");
}

TEST_F(MountPointCandidates, AFailedMountLeavesNoDirectoryItMadeBehind) {
    std::filesystem::create_directories(Path("mnt"));
    ListBeforeThenStick();
    Runner().Script("mount", 32);  // e.g. a stick without a file system
    EXPECT_EQ(G_pWriteFirmware->ManuallyMountUSBDevice(), RC_FAILED);
    EXPECT_EQ(Runner().RunsOf("mount").size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(Path("media")));  // mount point and parent both made
    EXPECT_TRUE(std::filesystem::is_directory(Path("mnt")));

    // The update's final clean-up finds nothing mounted and nothing more to remove.
    ScriptDf("");
    EXPECT_EQ(G_pWriteFirmware->ManuallyUnmountUSBDevice(false), RC_SUCCESS);
    EXPECT_TRUE(Runner().RunsOf("umount").empty());
}

TEST_F(MountPointCandidates, OnlyTheMountPointThisRunMadeIsEverRemoved) {
    // The run makes ROOT/media/scrtch for the stick, which by the unmount sits on another
    // user's ROOT/mnt/scrtch instead: that one is unmounted, but never removed.
    std::filesystem::create_directories(Path("mnt/scrtch"));
    ListBeforeThenStick();
    Runner().Script("mount", 0);
    ASSERT_EQ(G_pWriteFirmware->ManuallyMountUSBDevice(), RC_SUCCESS);
    ASSERT_TRUE(std::filesystem::is_directory(Path("media/scrtch")));
    Host().Unmount(Path("media/scrtch"));
    Host().Mount(Path("mnt/scrtch"), "vfat", "/dev/sdb", 8, 16);

    ScriptDf("/dev/sdb vfat 64M 0 64M 0% " + Path("mnt/scrtch") + "\n");
    Runner().Script("umount", 0);
    ScriptDf("");
    G_pWriteFirmware->ManuallyUnmountUSBDevice(false);
    EXPECT_EQ(Runner().RunsOf("umount"),
              (std::vector<std::vector<std::string>>{{"umount", Path("mnt/scrtch")}}));
    EXPECT_TRUE(std::filesystem::is_directory(Path("mnt/scrtch")));
    EXPECT_FALSE(OutHas("Delete " + Path("mnt/scrtch")));
}

class StickSession : public StickFixture {
  protected:
    /// The listing before phase one and the mount of the stick that appeared after it, as the
    /// session makes them; ROOT/media and ROOT/media/scrtch are made for it.
    void ListAndMount(TStickSession* pSession) {
        Runner().Script("/sbin/fdisk", 0, kpchFdiskBefore);
        ASSERT_EQ(pSession->ListBeforePhaseOne(), RC_SUCCESS);
        Runner().Script("/sbin/fdisk", 0,
                        std::string(kpchFdiskBefore) +
                            "Disk /dev/sdb: 64 MiB, 67108864 bytes, 131072 sectors\n");
        Runner().Script("mount", 0);
        ASSERT_EQ(pSession->MountNewDevice(), RC_SUCCESS);
        ASSERT_TRUE(std::filesystem::is_directory(Path("media/scrtch")));
    }
    void ScriptStillMountedThenGone() {
        ScriptDf("/dev/sdb vfat 64M 0 64M 0% " + Path("media/scrtch") + "\n");
        Runner().Script("umount", 0);
        ScriptDf("");
    }
};

TEST_F(StickSession, AnUpdateThatStopsTakesDownWhatItMountedAndMadeOnce) {
    // A failed step or an interruption ends the update before the detach: the session that
    // goes out of scope unmounts the stick and removes the directories made for it.
    {
        TStickSession sSession(*G_pWriteFirmware);
        sSession.Begin();
        ListAndMount(&sSession);
        ScriptStillMountedThenGone();
    }
    EXPECT_EQ(Runner().RunsOf("umount"),
              (std::vector<std::vector<std::string>>{{"umount", Path("media/scrtch")}}));
    EXPECT_FALSE(std::filesystem::exists(Path("media")));
    EXPECT_TRUE(OutHas("\n   Check if USB device does not exist"));

    // After a detach nothing is undone again, whatever is mounted there by then.
    Restart();
    {
        TStickSession sSession(*G_pWriteFirmware);
        sSession.Begin();
        ListAndMount(&sSession);
        ScriptStillMountedThenGone();
        EXPECT_EQ(sSession.Detach(), RC_SUCCESS);
        ScriptDf("/dev/sdb vfat 64M 0 64M 0% " + Path("media/scrtch") + "\n");
        sSession.Undo();
    }
    EXPECT_EQ(Runner().RunsOf("umount").size(), 1u);
    EXPECT_TRUE(OutHas("\n   Check if USB device was unmounted automatically"));
    EXPECT_FALSE(OutHas("Check if USB device does not exist"));
}

TEST_F(StickSession, NothingIsUndoneBeforeTheUpdateBeginsOrAfterAFailedListing) {
    {
        TStickSession sSession(*G_pWriteFirmware);  // a part of an update run alone
    }
    {
        TStickSession sSession(*G_pWriteFirmware);
        sSession.Begin();
        EXPECT_EQ(sSession.ListBeforePhaseOne(), RC_FAILED);  // fdisk cannot start
    }
    EXPECT_TRUE(Runner().RunsOf("df").empty());
    EXPECT_TRUE(Runner().RunsOf("umount").empty());
}

}  // namespace
