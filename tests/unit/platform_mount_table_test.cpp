/*
 * Tests the parsing of mountinfo lines into entries and the choice of the uppermost mount at a
 * path. The first test checks that fields are split around the " - " separator, that octal escapes
 * such as \040 for a blank and \134 for a backslash are undone only after splitting, and that
 * malformed lines are rejected. The second parses a whole table, in which an unreadable line is
 * skipped, and asks TopMountAt which entry nothing else is stacked on.
 */
#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include <string>
#include <vector>

#include "platform/mount_table.h"

namespace {

TEST(MountTable, LinesAreSplitAtTheSeparatorAndUnescaped) {
    struct sCaseTag {
        const char* pchLine;
        bool bParsed;
        unsigned int uMajor, uMinor;
        const char* pchRoot;
        const char* pchMountPoint;
        const char* pchType;
        const char* pchSource;
    };
    // The rejected cases are a line with only two fields after the separator, a major number
    // holding a non-digit, and an empty line; their expected strings are never compared.
    const sCaseTag asCases[] = {
        {"36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw,errors=continue", true, 98,
         0, "/mnt1", "/mnt2", "ext3", "/dev/root"},
        {"40 1 8:17 / /media/scrtch rw,nosuid,nodev,noexec - vfat /dev/sdb1 rw,fmask=0022", true, 8,
         17, "/", "/media/scrtch", "vfat", "/dev/sdb1"},
        // Blanks in names are escaped, so a source can never pass for more fields; nor can an
        // escaped " - " in it pass for the separator.
        {"41 1 0:50 / /tmp/zv\\040forge rw shared:4 - tmpfs "
         "/dev/sdb\\040vfat\\04064M\\0400\\04064M\\0400%\\040/tmp/scrtch rw",
         true, 0, 50, "/", "/tmp/zv forge", "tmpfs", "/dev/sdb vfat 64M 0 64M 0% /tmp/scrtch"},
        {"42 1 0:51 /sub\\040dir /mnt/a\\134b rw - fuse.x a\\040-\\040b rw", true, 0, 51,
         "/sub dir", "/mnt/a\\b", "fuse.x", "a - b"},
        {"43 1 0:52 / /mnt/x rw shared:1 master:2 - tmpfs tmpfs", false, 0, 0, "", "", "", ""},
        {"44 1 8x:1 / /mnt/x rw - vfat /dev/sdc rw", false, 0, 0, "", "", "", ""},
        {"", false, 0, 0, "", "", "", ""},
    };
    for (const sCaseTag& sCase : asCases) {
        SCOPED_TRACE(sCase.pchLine);
        sMountEntryTag sEntry{};
        ASSERT_EQ(ParseMountInfoLine(sCase.pchLine, &sEntry), sCase.bParsed);
        if (!sCase.bParsed) {
            continue;
        }
        // The device is compared as makedev of the "major:minor" field, so "8:17" must give
        // makedev(8, 17).
        EXPECT_EQ(sEntry.uDevice, makedev(sCase.uMajor, sCase.uMinor));
        EXPECT_EQ(sEntry.strRoot, sCase.pchRoot);
        EXPECT_EQ(sEntry.strMountPoint, sCase.pchMountPoint);
        EXPECT_EQ(sEntry.strFsType, sCase.pchType);
        EXPECT_EQ(sEntry.strSource, sCase.pchSource);
    }
}

TEST(MountTable, TheUppermostMountAtAPathIsTheOneNothingIsStackedOn) {
    const std::vector<sMountEntryTag> asMounts = ParseMountInfo(
        "1 0 254:0 / / rw - ext4 /dev/vda rw\n"
        "50 1 8:16 / /media/scrtch rw - vfat /dev/sdb rw\n"
        "not a mount line\n"
        "60 1 0:40 / /mnt rw - tmpfs tmpfs rw\n"
        "70 50 7:0 / /media/scrtch rw - vfat /dev/loop0 rw\n"
        "80 60 8:32 / /mnt/scrtch rw - vfat /dev/sdc rw\n");
    // Five entries, because "not a mount line" is dropped rather than failing the whole table.
    ASSERT_EQ(asMounts.size(), 5u);
    const sMountEntryTag* psTop = TopMountAt(asMounts, "/media/scrtch");
    ASSERT_NE(psTop, nullptr);
    // Mount 70 names mount 50 at the same path as its parent, so /dev/loop0 (7:0) sits on top of
    // /dev/sdb.
    EXPECT_EQ(psTop->uDevice, makedev(7, 0));
    psTop = TopMountAt(asMounts, "/mnt/scrtch");
    ASSERT_NE(psTop, nullptr);
    EXPECT_EQ(psTop->uDevice, makedev(8, 32));
    EXPECT_EQ(TopMountAt(asMounts, "/tmp/scrtch"), nullptr);
    // The path is matched exactly as given, so a trailing slash finds no mount.
    EXPECT_EQ(TopMountAt(asMounts, "/media/scrtch/"), nullptr);
}

}  // namespace
