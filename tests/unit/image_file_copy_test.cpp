/*
 * Tests the firmware image copy (WriteFwImageFile from a path, WriteFwImageStream from an open
 * stream) and ClearDisk, which empties a directory. Each test builds its files in a TTempDir,
 * copies them, then compares the destination's bytes and the captured output of TProgramFixture
 * with what is expected. Expected progress lines come from ChunkedPercentages and ProgressLines,
 * so each copy is judged against what a copy in 1 KiB chunks would print, whatever block steps it
 * really takes. The cases cover block edges, interrupts, links at the destination, full or
 * size-limited devices, unreadable sources, failed synchronisation and directory clearing.
 */
#include "image/image_file_copy.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "fakes/chunked_progress.h"
#include "fakes/program_fixture.h"
#include "fakes/temp_dir.h"
#include "platform/interrupt.h"

namespace {

/// Every whole percentage from iFirst to iLast.
std::vector<int> Percents(int iFirst, int iLast) {
    // The bounds are inclusive and an empty list comes back when iFirst is greater than iLast;
    // Percents(0, 50), for example, holds 51 values.
    std::vector<int> aiPercents;
    for (int i = iFirst; i <= iLast; ++i) {
        aiPercents.push_back(i);
    }
    return aiPercents;
}

// The i / 251 term breaks the 256-byte period that i * 7 alone would have: byte 0 is 0 but byte
// 256 is (1792 + 1) mod 256 = 1, so a block landing at an offset shifted by a multiple of 256
// still shows as a mismatch.
std::vector<uint8_t> Pattern(size_t uSize) {
    std::vector<uint8_t> au8Bytes(uSize);
    for (size_t i = 0; i < uSize; ++i) {
        au8Bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    }
    return au8Bytes;
}

// A file that cannot be opened leaves the stream failed, so the iterator starts at end and an
// empty vector comes back.
std::vector<uint8_t> Contents(const std::string& strPath) {
    std::ifstream sFile(strPath, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(sFile), {});
}

/// A stream over a file that lives in memory only, holding these bytes.
FILE* InMemory(const std::vector<uint8_t>& au8Bytes) {
    // If the create or the write falls short, the descriptor is closed and nullptr is returned,
    // which callers must check before use; on success the returned stream owns the descriptor and
    // fclose releases it.
    const int iFd = memfd_create("zerivod-test-source", MFD_CLOEXEC);
    if (iFd < 0 ||
        write(iFd, au8Bytes.data(), au8Bytes.size()) != static_cast<ssize_t>(au8Bytes.size())) {
        if (iFd >= 0) {
            close(iFd);
        }
        return nullptr;
    }
    return fdopen(iFd, "rb");
}

class FileCopy : public TProgramFixture {
  protected:
    // Converts the paths for the C interface and replaces an existing destination unless told
    // otherwise.
    eReturnCodeTag Copy(const std::string& strSource, const std::string& strDestination,
                        eCopyTargetTag eTarget = COPY_TARGET_REPLACE) {
        return WriteFwImageFile(strSource.c_str(), strDestination.c_str(), eTarget);
    }
    // A fresh directory per test, so no file left by one test is seen by another.
    TTempDir m_Dir;
};

// The copy moves large blocks, by the kernel between two files that allow it and through its
// buffer otherwise (a source in memory is on another file system); either way the bytes arrive
// whole and the line shows what a copy in 1 KiB chunks shows, around every block's edge.
TEST_F(FileCopy, BlocksArriveWholeWithTheChunkedProgress) {
    for (const uint64_t u64Size : SizesAroundBlocks(COPY_BLOCK_LEN, 2)) {
        // Sizes above three blocks are skipped here to keep the real file copies small.
        if (u64Size > 3 * COPY_BLOCK_LEN) {
            continue;  // the large sizes' lines are shown by the progress test alone
        }
        const std::vector<uint8_t> au8Source = Pattern(u64Size);
        const std::string strSource = m_Dir.Write("source.bin", au8Source);
        const std::string strExpected = ProgressLines(ChunkedPercentages(u64Size));
        // Each size is copied once from a file and once from a memory file, which forces the
        // buffered path because the two sit on different file systems.
        for (const bool bInMemory : {false, true}) {
            SCOPED_TRACE(std::to_string(u64Size) + (bInMemory ? " bytes, from memory" : " bytes"));
            TCapturedStream sOut;
            G_pOutputMessageHandle->SetStreams(sOut.Stream(), nullptr, nullptr);
            const std::string strCopy = m_Dir / "firmimg.d6";
            if (bInMemory) {
                FILE* pSource = InMemory(au8Source);
                ASSERT_NE(pSource, nullptr);
                EXPECT_EQ(WriteFwImageStream(pSource, strCopy.c_str()), RC_SUCCESS);
                fclose(pSource);
            } else {
                EXPECT_EQ(Copy(strSource, strCopy), RC_SUCCESS);
            }
            // EXPECT_TRUE on the comparison keeps a failure from printing every byte of both
            // vectors.
            EXPECT_TRUE(Contents(strCopy) == au8Source);
            EXPECT_EQ(sOut.Text(), strExpected);
        }
    }
}

TEST_F(FileCopy, AnInterruptedCopyStopsAndLeavesNoHalfWrittenFile) {
    const std::string strSource = m_Dir.Write("source.bin", Pattern(3000));
    // A signal recorded before the copy makes it stop with RC_FAILED and remove what it had
    // written; the handlers must be uninstalled before the second copy can succeed.
    RecordInterrupt(SIGTERM);
    EXPECT_EQ(Copy(strSource, m_Dir / "firmimg.d6"), RC_FAILED);
    UninstallInterruptHandlers();  // forgets the signal
    EXPECT_FALSE(std::filesystem::exists(m_Dir / "firmimg.d6"));
    EXPECT_EQ(Copy(strSource, m_Dir / "firmimg.d6"), RC_SUCCESS);
}

TEST_F(FileCopy, EachWholePercentIsShownOnce) {
    // With more than 300 chunks of 1 KiB, every whole percentage from 0 to 100 is reached, and the
    // test expects each one printed exactly once.
    const std::vector<uint8_t> au8Source = Pattern(300 * 1024 + 7);
    const std::string strSource = m_Dir.Write("source.bin", au8Source);
    EXPECT_EQ(Copy(strSource, m_Dir / "copy.bin"), 0);
    EXPECT_EQ(Contents(m_Dir / "copy.bin"), au8Source);
    EXPECT_EQ(Out(), ProgressLines(Percents(0, 100)));
}

TEST_F(FileCopy, ACopyReplacesTheDestinationAndReportsInDebugOutput) {
    G_pOutputMessageHandle->SetOutputMode(OUTPUT_MODE_DEBUG);
    const std::string strSource = m_Dir.Write("source.bin", {1, 2, 3});
    // The old destination is larger than the source, so only a truncating replacement leaves
    // exactly the three new bytes.
    m_Dir.Write("copy.bin", Pattern(5000));
    EXPECT_EQ(Copy(strSource, m_Dir / "copy.bin"), 0);
    EXPECT_EQ(Contents(m_Dir / "copy.bin"), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(Out(),
              ProgressLines({0, 100}) + "\n       fflush file : OK\n\n       fsync file : OK\n");
}

TEST_F(FileCopy, FailuresBeforeTheCopyLeaveNoDestination) {
    G_pOutputMessageHandle->SetOutputMode(OUTPUT_MODE_DEBUG);
    struct sCaseTag {
        const char* pchName;
        std::string strSource;
        std::string strDestination;
        std::string strMessage;
    };
    const std::string strEmpty = m_Dir.Write("empty.bin", {});
    const std::string strSource = m_Dir.Write("source.bin", {1});
    const std::string strNoDir = m_Dir / "no-such-dir/copy.bin";
    // Each failure returns 1, prints one debug message and must not leave the destination behind;
    // an empty source counts as a read error.
    const sCaseTag asCases[] = {
        {"missing source", m_Dir / "missing.bin", m_Dir / "copy.bin",
         "\n       Cannot find " + (m_Dir / "missing.bin") + " \n"},
        {"empty source", strEmpty, m_Dir / "copy.bin", "\n       Reading file error\n"},
        {"destination cannot be created", strSource, strNoDir,
         "\n       Create file error: " + strNoDir + " \n"},
    };
    for (const sCaseTag& sCase : asCases) {
        TCapturedStream sOut;
        G_pOutputMessageHandle->SetStreams(sOut.Stream(), nullptr, nullptr);
        EXPECT_EQ(Copy(sCase.strSource, sCase.strDestination), 1) << sCase.pchName;
        EXPECT_EQ(sOut.Text(), sCase.strMessage) << sCase.pchName;
        EXPECT_FALSE(std::filesystem::exists(sCase.strDestination)) << sCase.pchName;
    }
}

TEST_F(FileCopy, ADestinationIsNeverWrittenThroughALinkAndANewOneIsMadeAfresh) {
    G_pOutputMessageHandle->SetOutputMode(OUTPUT_MODE_DEBUG);
    const std::string strSource = m_Dir.Write("source.bin", {1, 2, 3});
    const std::string strOutside = m_Dir.Write("outside.bin", {9, 9});
    struct sCaseTag {
        const char* pchName;
        eCopyTargetTag eTarget;
        std::function<void(const std::string&)> fnPlant;  ///< what stands at the destination
    };
    // Each case plants something at the destination first; the copy must refuse with a create
    // error, leave the link's target unchanged and create no file where a dangling link points.
    const sCaseTag asCases[] = {
        {"link to a file, replaced", COPY_TARGET_REPLACE,
         [&](const std::string& strAt) { std::filesystem::create_symlink(strOutside, strAt); }},
        {"link to a file, made afresh", COPY_TARGET_NEW,
         [&](const std::string& strAt) { std::filesystem::create_symlink(strOutside, strAt); }},
        {"link to nothing yet, made afresh", COPY_TARGET_NEW,
         [&](const std::string& strAt) {
             std::filesystem::create_symlink(m_Dir / "planted.bin", strAt);
         }},
        {"a stale file, made afresh", COPY_TARGET_NEW,
         [&](const std::string& strAt) { std::ofstream(strAt) << '\x05'; }},
    };
    for (const sCaseTag& sCase : asCases) {
        SCOPED_TRACE(sCase.pchName);
        const std::string strDestination = m_Dir / "copy.bin";
        // Removing a symbolic link removes the link itself, not its target, so outside.bin
        // survives from case to case.
        std::filesystem::remove(strDestination);
        sCase.fnPlant(strDestination);
        const size_t uOutBefore = Out().size();
        EXPECT_EQ(Copy(strSource, strDestination, sCase.eTarget), 1);
        EXPECT_EQ(Out().substr(uOutBefore),
                  "\n       Create file error: " + strDestination + " \n");
        EXPECT_EQ(Contents(strOutside), (std::vector<uint8_t>{9, 9}));
        EXPECT_FALSE(std::filesystem::exists(m_Dir / "planted.bin"));
    }
    // The stale file from the last case is still there untouched, and once it is removed a new
    // copy succeeds.
    EXPECT_EQ(Contents(m_Dir / "copy.bin"), std::vector<uint8_t>{5});
    std::filesystem::remove(m_Dir / "copy.bin");
    EXPECT_EQ(Copy(strSource, m_Dir / "copy.bin", COPY_TARGET_NEW), 0);
    EXPECT_EQ(Contents(m_Dir / "copy.bin"), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(FileCopy, AFullDeviceFailsTheWrite) {
    G_pOutputMessageHandle->SetOutputMode(OUTPUT_MODE_DEBUG);
    const std::string strSource = m_Dir.Write("source.bin", Pattern(2048));
    // Writes to /dev/full fail for lack of space, so the line never gets past 0 before the error.
    EXPECT_EQ(Copy(strSource, "/dev/full"), 1);
    EXPECT_EQ(Out(), ProgressLines({0}) + "\n       Writing file error\n");
}

// A write cut short midway (here by the file size limit, as a full stick would): the line stops
// at the chunks that arrived, the error follows, and the destination holds just those bytes.
TEST_F(FileCopy, AWriteCutShortStopsTheLineWhereTheBytesStopped) {
    G_pOutputMessageHandle->SetOutputMode(OUTPUT_MODE_DEBUG);
    const std::vector<uint8_t> au8Source = Pattern(3 * COPY_BLOCK_LEN);
    const std::string strSource = m_Dir.Write("source.bin", au8Source);
    // The soft limit is half of three blocks; SIGXFSZ is ignored so the oversize write returns an
    // error instead of ending the process, and both settings are restored before any check can
    // return early.
    const rlimit sLimit = {3 * COPY_BLOCK_LEN / 2, RLIM_INFINITY};
    rlimit sBefore{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &sBefore), 0);
    void (*pfnBefore)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &sLimit), 0);
    const eReturnCodeTag eResult = Copy(strSource, m_Dir / "copy.bin");
    setrlimit(RLIMIT_FSIZE, &sBefore);
    signal(SIGXFSZ, pfnBefore);

    EXPECT_EQ(eResult, RC_FAILED);
    // Half of the source arrived, so the line runs from 0 to 50.
    EXPECT_EQ(Out(), ProgressLines(Percents(0, 50)) + "\n       Writing file error\n");
    const std::vector<uint8_t> au8Copy = Contents(m_Dir / "copy.bin");
    EXPECT_TRUE(au8Copy == std::vector<uint8_t>(au8Source.begin(),
                                                au8Source.begin() + 3 * COPY_BLOCK_LEN / 2));
}

TEST_F(FileCopy, ASourceThatCannotBeReadFailsTheRead) {
    G_pOutputMessageHandle->SetOutputMode(OUTPUT_MODE_DEBUG);
    const std::string strSource = m_Dir.Write("source.bin", Pattern(5000));
    // Open for appending only: its size can be taken, its bytes not read.
    FILE* pSource = fopen(strSource.c_str(), "ab");
    ASSERT_NE(pSource, nullptr);
    EXPECT_EQ(WriteFwImageStream(pSource, (m_Dir / "copy.bin").c_str()), RC_FAILED);
    fclose(pSource);
    EXPECT_EQ(Out(), ProgressLines({0}) + "\n       Reading file error\n");
    // The destination was created before the read failed and stays behind, empty.
    EXPECT_EQ(std::filesystem::file_size(m_Dir / "copy.bin"), 0U);
}

TEST_F(FileCopy, ADestinationThatCannotSynchroniseFailsSilently) {
    G_pOutputMessageHandle->SetOutputMode(OUTPUT_MODE_DEBUG);
    const std::string strSource = m_Dir.Write("source.bin", {1});
    // A character device takes the data but has nothing to synchronise.
    EXPECT_EQ(Copy(strSource, "/dev/null"), 1);
    EXPECT_EQ(Out(), ProgressLines({0, 100}) + "\n       fflush file : OK\n");
}

class DiskClearing : public TProgramFixture {
  protected:
    TTempDir m_Dir;
};

TEST_F(DiskClearing, EveryEntryIsDeletedButNotRecursively) {
    G_pOutputMessageHandle->SetOutputMode(OUTPUT_MODE_DEBUG);
    m_Dir.Write("firmimg.d6", {1, 2});
    m_Dir.Write("other.txt", {});
    ASSERT_EQ(mkdir((m_Dir / "empty").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((m_Dir / "full").c_str(), 0700), 0);
    m_Dir.Write("full/keep.bin", {3});

    // ClearDisk returns 0 even though one entry could not be deleted.
    EXPECT_EQ(ClearDisk(m_Dir.Path().c_str()), 0);

    std::vector<std::string> astrLeft;
    for (const auto& sEntry : std::filesystem::directory_iterator(m_Dir.Path())) {
        astrLeft.push_back(sEntry.path().filename());
    }
    // The non-empty directory cannot be removed without recursion, so it stays along with its
    // contents, while the empty one is deleted.
    EXPECT_EQ(astrLeft, std::vector<std::string>{"full"});
    EXPECT_TRUE(std::filesystem::exists(m_Dir / "full/keep.bin"));
    const std::string strOut = Out();
    for (const char* pchName : {"firmimg.d6", "other.txt", "empty"}) {
        EXPECT_NE(strOut.find("\n       Delete file OK: " + (m_Dir / pchName)), std::string::npos)
            << pchName;
    }
    EXPECT_NE(strOut.find("\n       Delete file error: " + (m_Dir / "full")), std::string::npos);
    // No path ending in "/." appears, so neither "." nor ".." was given to the delete.
    EXPECT_EQ(strOut.find("/."), std::string::npos);  // "." and ".." are left alone
}

TEST_F(DiskClearing, AMissingDirectoryIsOnlyReported) {
    G_pOutputMessageHandle->SetOutputMode(OUTPUT_MODE_DEBUG);
    const std::string strMissing = m_Dir / "missing";
    // A directory that cannot be opened still returns 0; only the message is printed, with no
    // trailing newline.
    EXPECT_EQ(ClearDisk(strMissing.c_str()), 0);
    EXPECT_EQ(Out(), "\n       Open directory error: " + strMissing);
}

}  // namespace
