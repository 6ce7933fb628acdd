/*
 * Tests how the image handler reads and checks firmware image files. ReadValidateFwImageFileHeader
 * takes a list of names and an entity, fills one header record for each file it accepts, and
 * returns a code. Each test runs between ImageHandlerConstructor in SetUp and
 * ImageHandlerDestructor in TearDown, so the global handler and its header list start fresh. For
 * entity 0 the version string is found by walking length-prefixed fields inside a 156-byte window,
 * while entity 1 needs only a regular file that opens. An accepted file stays open in its record
 * until the list is deleted.
 */
#include "image/image_file_handle.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fakes/hang_guard.h"
#include "fakes/program_fixture.h"
#include "fakes/temp_dir.h"
#include "output/message_output.h"

namespace {

class ImageHeader : public TProgramFixture {
  protected:
    // The handler is built after the fixture's own setup, and a nonzero result stops the test
    // before anything uses G_pImageFileHandle.
    void SetUp() override {
        TProgramFixture::SetUp();
        ASSERT_EQ(ImageHandlerConstructor(), 0);
    }
    // Undoes SetUp in reverse order: the handler goes before the fixture it was built on.
    void TearDown() override {
        ImageHandlerDestructor();
        TProgramFixture::TearDown();
    }

    /// A BMC image: 10 bytes not read, two length-prefixed fields, then the version string's
    /// length byte and characters; padded to iSize.
    static std::vector<uint8_t> BMCImage(uint8_t u8L1, uint8_t u8L2, uint8_t u8VersionLength,
                                         const std::string& strVersion, size_t uSize = 512) {
        // Worked layout: BMCImage(3, 4, 2, "ab") is 10 filler bytes, then 3 and three 'x', then 4
        // and four 'y', then 2 and "ab". That makes 22 bytes, and 0x5A fills the rest up to uSize.
        std::vector<uint8_t> au8Image(10, 0xA5);
        au8Image.push_back(u8L1);
        au8Image.insert(au8Image.end(), u8L1, 'x');
        au8Image.push_back(u8L2);
        au8Image.insert(au8Image.end(), u8L2, 'y');
        au8Image.push_back(u8VersionLength);
        au8Image.insert(au8Image.end(), strVersion.begin(), strVersion.end());
        au8Image.resize(uSize, 0x5A);
        return au8Image;
    }
    // The names are taken by value so each char* points into storage that lives through the call.
    // The pointers go to the handler as an argv-style array, together with the fixture's current
    // entity.
    eReturnCodeTag Read(std::vector<std::string> astrNames) {
        std::vector<char*> apchNames;
        for (std::string& strName : astrNames) {
            apchNames.push_back(strName.data());
        }
        return G_pImageFileHandle->ReadValidateFwImageFileHeader(
            apchNames.data(), static_cast<int>(apchNames.size()), m_iEntity);
    }
    // Returns a reference into the handler's list, so it shows the record as it is when the check
    // runs, not when Header was called.
    sImageHeaderTag& Header(int i) { return G_pImageFileHandle->GetImageHeaderList()[i]; }
    // A record counts as cleared only if every byte matches a value-initialised sImageHeaderTag,
    // which is how a failed slot is expected to look.
    static bool IsCleared(const sImageHeaderTag& sHeader) {
        const sImageHeaderTag sZero{};
        return memcmp(&sHeader, &sZero, sizeof sZero) == 0;
    }

    TTempDir m_Dir;
    int m_iEntity = 0;  ///< the BMC firmware unless a test says otherwise
};

TEST_F(ImageHeader, TheVersionStringIsTakenAtTheEndOfTheLengthChain) {
    struct sCaseTag {
        const char* pchName;
        std::vector<uint8_t> au8Image;
        int iExpected;
        const char* pchVersion;
    };
    // Window arithmetic for these cases: BMCImage(100, 28, 15, ...) ends at 10+1+100+1+28+1+15 =
    // 156 and passes, while one more 'y' makes 157 and fails with 4. A length of 200 points past
    // the window on its own. Version lengths above 15 fail. A 155-byte image fails even though its
    // chain ends at byte 24.
    const sCaseTag asCases[] = {
        {"empty version", BMCImage(3, 4, 0, ""), 0, ""},
        {"15 characters", BMCImage(20, 7, 15, "1.23.456789ABCD"), 0, "1.23.456789ABCD"},
        {"16 characters", BMCImage(3, 4, 16, "1.23.456789ABCDE"), 4, ""},
        // A version string that ends exactly with the 156-byte window.
        {"ends with the window", BMCImage(100, 28, 15, "2.50.0000000001"), 0, "2.50.0000000001"},
        {"runs past the window", BMCImage(100, 29, 15, "2.50.0000000001"), 4, ""},
        {"chain points past the window", BMCImage(200, 0, 0, ""), 4, ""},
        {"shorter than the window", BMCImage(3, 4, 4, "1.41", 155), 4, ""},
    };
    // Every case rewrites the same file and calls Read again, so the checks also show that each
    // call resets the count and the first record.
    for (const sCaseTag& sCase : asCases) {
        SCOPED_TRACE(sCase.pchName);
        const std::string strPath = m_Dir.Write("image.bin", sCase.au8Image);
        EXPECT_EQ(Read({strPath}), sCase.iExpected);
        EXPECT_EQ(G_pImageFileHandle->GetFwImageFileCount(), sCase.iExpected == 0 ? 1 : 0);
        EXPECT_STREQ(Header(0).achFwVersionStr, sCase.pchVersion);
        // Only an accepted file records its size and the exact path it was opened under.
        if (sCase.iExpected == 0) {
            EXPECT_EQ(Header(0).u32FileSize, sCase.au8Image.size());
            EXPECT_EQ(std::string(Header(0).achFileName), strPath);
        } else {
            // On failure the slot is left all zero, not half filled.
            EXPECT_TRUE(IsCleared(Header(0)));
        }
    }
}

TEST_F(ImageHeader, AnInvalidVersionLengthIsReported) {
    // Debug mode is needed for the validation lines to appear in Out().
    G_pOutputMessageHandle->SetOutputMode(OUTPUT_MODE_DEBUG);
    const std::string strPath = m_Dir.Write("image.bin", BMCImage(1, 1, 16, "x"));
    EXPECT_EQ(Read({strPath}), 4);
    EXPECT_EQ(Out(), "\n   Read and validate " + strPath +
                         " \r   Invalid Firmware Version String length! \n");
}

// A failed file takes no slot: the missing first name leaves the good file in slot 0 and slot 1
// empty.
TEST_F(ImageHeader, AFailedFileLeavesItsSlotToTheNext) {
    const std::string strGood = m_Dir.Write("good.bin", BMCImage(1, 1, 4, "3.07"));
    const std::string strMissing = m_Dir / "missing.bin";
    EXPECT_EQ(Read({strMissing, strGood}), 0);
    EXPECT_EQ(G_pImageFileHandle->GetFwImageFileCount(), 1);
    EXPECT_EQ(std::string(Header(0).achFileName), strGood);
    EXPECT_STREQ(Header(0).achFwVersionStr, "3.07");
    EXPECT_TRUE(IsCleared(Header(1)));

    const std::string strBad = m_Dir.Write("bad.bin", BMCImage(1, 1, 99, ""));
    // One accepted file is enough for a return of 0, even though the bad file after it fails.
    EXPECT_EQ(Read({strGood, strBad}), 0);
    EXPECT_EQ(G_pImageFileHandle->GetFwImageFileCount(), 1);
    EXPECT_TRUE(IsCleared(Header(1)));

    // When every file fails, the return is the code of the last failure: 43 for a name that cannot
    // be opened, 4 for a bad version length.
    EXPECT_EQ(Read({strBad, strMissing}), 43);  // the last failure's code
    EXPECT_EQ(Read({strMissing, strBad}), 4);
    EXPECT_EQ(G_pImageFileHandle->GetFwImageFileCount(), 0);
}

TEST_F(ImageHeader, NoNameIsOneEmptyNameThatCannotBeOpened) {
    G_pOutputMessageHandle->SetOutputMode(OUTPUT_MODE_DEBUG);
    // A null list with count 0 still makes the handler try one name, which is printed as empty,
    // and it fails with 43.
    EXPECT_EQ(G_pImageFileHandle->ReadValidateFwImageFileHeader(nullptr, 0, 0), 43);
    EXPECT_EQ(G_pImageFileHandle->GetFwImageFileCount(), 0);
    EXPECT_EQ(Out(), "\n   Read and validate  \n   Cannot open  \n");
}

TEST_F(ImageHeader, OtherEntitiesNeedOnlyAFileThatOpens) {
    m_iEntity = 1;
    // Entity 1 accepts an empty file and a three-byte file, and neither gets a version string.
    const std::string strEmpty = m_Dir.Write("bios.bin", {});
    const std::string strSmall = m_Dir.Write("fcb.bin", {1, 2, 3});
    EXPECT_EQ(Read({strEmpty, strSmall}), 0);
    EXPECT_EQ(G_pImageFileHandle->GetFwImageFileCount(), 2);
    EXPECT_EQ(Header(0).u32FileSize, 0u);
    EXPECT_EQ(Header(1).u32FileSize, 3u);
    EXPECT_STREQ(Header(1).achFwVersionStr, "");
}

TEST_F(ImageHeader, AFileTooLargeForTheSizeFieldIsRefused) {
    m_iEntity = 1;
    const std::string strPath = m_Dir / "huge.bin";
    const int iFd = open(strPath.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(iFd, 0);
    // Sparse: 4 GiB and one byte take no room on the disk.
    const bool bSized = ftruncate(iFd, 0x100000001LL) == 0;
    close(iFd);
    ASSERT_TRUE(bSized);
    // 0x100000001 is one more than a 32-bit u32FileSize can hold, so even entity 1 refuses the
    // file with 4.
    EXPECT_EQ(Read({strPath}), 4);
    EXPECT_EQ(G_pImageFileHandle->GetFwImageFileCount(), 0);
}

/// Descriptors the test process holds open.
size_t OpenDescriptors() {
    // Reads /proc, so it works on Linux only. Tests compare only the difference between two calls.
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                             std::filesystem::directory_iterator()));
}

TEST_F(ImageHeader, WhatIsNoRegularFileIsAnErrorInFileWithoutWaiting) {
    G_pOutputMessageHandle->SetOutputMode(OUTPUT_MODE_DEBUG);
    const std::string strFifo = m_Dir / "image.fifo";  // nobody ever writes to it
    ASSERT_EQ(mkfifo(strFifo.c_str(), 0600), 0);
    // Counted before the loop, so the final check shows that every refused file was closed again.
    const size_t uOpenBefore = OpenDescriptors();
    // Entity 1 takes any file that opens, whatever it holds: the refusal is by the kind of file.
    for (int iEntity : {ENTITY_BMC, ENTITY_BIOS}) {
        // A FIFO with no writer, an endless device, a proc file and a directory: for both entities
        // each must be refused as no regular file.
        for (const std::string& strName :
             {strFifo, std::string("/dev/zero"), std::string("/proc/self/status"), m_Dir.Path()}) {
            SCOPED_TRACE(strName);
            m_iEntity = iEntity;
            const size_t uOutBefore = Out().size();
            // Each read runs under its own THangGuard, because the test's name requires the
            // refusal to come without waiting.
            THangGuard sGuard(10);
            EXPECT_EQ(Read({strName}), RC_ERROR_IN_FILE);
            EXPECT_EQ(G_pImageFileHandle->GetFwImageFileCount(), 0);
            EXPECT_TRUE(IsCleared(Header(0)));
            EXPECT_EQ(Out().substr(uOutBefore), "\n   Read and validate " + strName + " \n   " +
                                                    strName + " is no regular file \n");
        }
    }
    // Equal counts mean no refused name left a descriptor open.
    EXPECT_EQ(OpenDescriptors(), uOpenBefore);
}

TEST_F(ImageHeader, AValidImageIsHeldOpenUntilItsRecordGoes) {
    // Entity 1 accepts the three-byte file, and the missing second name does not spoil the return
    // of 0.
    m_iEntity = 1;
    const size_t uOpenBefore = OpenDescriptors();
    const std::string strPath = m_Dir.Write("image.bin", {7, 8, 9});
    ASSERT_EQ(Read({strPath, m_Dir / "missing.bin"}), 0);
    ASSERT_TRUE(Header(0).hFile.IsOpen());
    // The one extra descriptor is the one held by record 0.
    EXPECT_EQ(OpenDescriptors(), uOpenBefore + 1);
    // The held file is the one that was checked, whatever the name leads to now.
    std::filesystem::remove(strPath);
    const std::string strSame = m_Dir.Write("same.bin", {7, 8, 9});
    // same.bin has the same bytes under a new name, and SAME shows the held descriptor still reads
    // the removed file.
    EXPECT_EQ(Header(0).hFile.CompareWith(strSame.c_str()).eOutcome, IMAGE_COMPARE_SAME);
    // Deleting the list closes the held descriptor, so the count comes back to where it started.
    EXPECT_EQ(G_pImageFileHandle->DeleteImageHeaderList(), 0);
    EXPECT_EQ(OpenDescriptors(), uOpenBefore);
}

TEST_F(ImageHeader, MissingFileOrBufferIsAnInternalError) {
    G_pOutputMessageHandle->SetOutputMode(OUTPUT_MODE_DEBUG);
    char achOut[16];
    // A null header makes getFwVersionStrFromImageHeader return 48 and print the internal-error
    // line, even outside debug mode as far as this output shows.
    EXPECT_EQ(G_pImageFileHandle->getFwVersionStrFromImageHeader(nullptr, achOut), 48);
    EXPECT_EQ(Out(), "\r   Internal error! \n");
}

TEST_F(ImageHeader, ClearingTheListLeavesTheLastClearedCurrent) {
    m_iEntity = 1;
    const std::string strA = m_Dir.Write("a.bin", {1});
    const std::string strB = m_Dir.Write("b.bin", {1, 2});
    ASSERT_EQ(Read({strA, strB}), 0);
    // Clearing zeroes every record but keeps the list, and leaves the current-header pointer on
    // the last record, slot 1.
    G_pImageFileHandle->ClearImageHeaderList();
    EXPECT_TRUE(IsCleared(Header(0)));
    EXPECT_TRUE(IsCleared(Header(1)));
    EXPECT_EQ(G_pImageFileHandle->GetCurrImageHeader(), &Header(1));
    // Only deletion drops both the list and the current pointer to null.
    EXPECT_EQ(G_pImageFileHandle->DeleteImageHeaderList(), 0);
    EXPECT_EQ(G_pImageFileHandle->GetImageHeaderList(), nullptr);
    EXPECT_EQ(G_pImageFileHandle->GetCurrImageHeader(), nullptr);
}

}  // namespace
