// The read-back comparison (the update's compare of the image with the copy read back) against
// cmp of the same two files, each run starting with both files out of the page cache.
// Usage: bench_read_back [RUNS [DIRECTORY [MEGABYTES...]]]   (5 runs, /tmp, 64 256)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "image/image_header.h"
#include "platform/process.h"

int main(int argc, char** argv) {
    sBenchArgumentsTag sArgs;
    // Passing false means this benchmark has no single-run form: the arguments are always RUNS,
    // DIRECTORY and sizes.
    if (!ReadBenchArguments(argc, argv, false, &sArgs)) {
        return 2;
    }
    const int iRuns = sArgs.iRuns;
    const std::string& strDirectory = sArgs.strDirectory;
    const std::vector<long>& alMegabytes = sArgs.alMegabytes;
    const std::string strImage = strDirectory + "/zerivod-bench-image.bin";
    const std::string strReadBack = strDirectory + "/zerivod-bench-readback.bin";
    TSilencedOutput sSilence;
    int iExit = 0;
    for (const long lMegabytes : alMegabytes) {
        // Both files get the same pattern with the default seed, so every comparison should find
        // them equal.
        if (!WritePatternFile(strImage, lMegabytes) || !WritePatternFile(strReadBack, lMegabytes)) {
            iExit = 1;
            break;
        }
        std::vector<double> adCmp, adProgram;
        const bool bOk = RunAlternated(
            iRuns,
            [&] {
                // Each side of every run reads both files from the device; DropFileCache syncs
                // first, so the freshly written pages are written out before they are dropped.
                DropFileCache(strImage);
                DropFileCache(strReadBack);
            },
            [&] {
                std::string strOutput;
                // cmp exits 0 only when the files match, so a difference fails the run and stops
                // the benchmark.
                return GetProcessRunner().RunCaptured({"cmp", strImage, strReadBack}, {},
                                                      STDERR_DISCARD, &strOutput) == 0;
            },
            [&] {
                // The image is opened inside the timed call, so the open counts toward the
                // program's time; a failed open makes Get() null, which fails the run.
                const THeldImage sImage(strImage);
                return sImage.Get() &&
                       sImage.Get()->hFile.CompareWith(strReadBack.c_str()).eOutcome ==
                           IMAGE_COMPARE_SAME;
            },
            &adCmp, &adProgram);
        if (!bOk) {
            iExit = 1;
            break;
        }
        // The program's median time may be at most 5% above cmp's.
        PrintComparison("read-back compare, 2 x " + std::to_string(lMegabytes) +
                            " MiB from the device (" + strDirectory + "), page cache dropped",
                        "cmp", adCmp, adProgram, "time <= 1.05");
        std::fflush(stdout);
    }
    std::remove(strImage.c_str());
    std::remove(strReadBack.c_str());
    return iExit;
}
