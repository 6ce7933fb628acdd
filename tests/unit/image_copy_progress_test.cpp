#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/chunked_progress.h"
#include "fakes/program_fixture.h"
#include "image/copy_progress.h"
#include "image/image_file_copy.h"

namespace {

class CopyProgress : public TProgramFixture {};

// However the copy's steps fall (whole blocks, the odd counts a kernel copy may return, all at
// once), the line shows what a copy in 1 KiB chunks shows.
TEST_F(CopyProgress, ShowsTheChunkedSequenceWhateverTheStepsAre) {
    struct sStepsTag {
        const char* pchName;
        uint64_t u64Step;  ///< 0: one step to the end
    };
    const sStepsTag asSteps[] = {
        {"blocks", COPY_BLOCK_LEN}, {"odd counts", 3 * 4096 + 17}, {"all at once", 0}};
    for (const uint64_t u64Size : SizesAroundBlocks(COPY_BLOCK_LEN, 3)) {
        const std::string strExpected = ProgressLines(ChunkedPercentages(u64Size));
        for (const sStepsTag& sSteps : asSteps) {
            SCOPED_TRACE(std::to_string(u64Size) + " bytes, " + sSteps.pchName);
            TCapturedStream sOut;
            G_pOutputMessageHandle->SetStreams(sOut.Stream(), nullptr, nullptr);
            TCopyProgress Progress(u64Size);
            Progress.Start();
            const uint64_t u64Step = sSteps.u64Step ? sSteps.u64Step : u64Size;
            for (uint64_t u64Copied = 0; u64Copied < u64Size;) {
                u64Copied = std::min(u64Size, u64Copied + u64Step);
                Progress.Reached(u64Copied);
                Progress.Reached(u64Copied);  // told twice, shown once
            }
            EXPECT_EQ(sOut.Text(), strExpected);
            EXPECT_EQ(Progress.Shown(), 100);
        }
    }
}

TEST_F(CopyProgress, StopsAtTheLastChunkThatArrived) {
    // 10 KiB: the chunk boundaries are the tenths. 5000 bytes hold four whole chunks.
    TCopyProgress Progress(10 * 1024);
    Progress.Start();
    Progress.Reached(5000);
    EXPECT_EQ(Progress.Shown(), 40);
    EXPECT_EQ(Out(), ProgressLines({0, 10, 20, 30, 40}));
}

}  // namespace
