// The image copy (1 MiB blocks, then fsync) against dd bs=1M conv=fsync writing the same bytes to
// the same directory, alternated run by run, for a 64 MiB and a 256 MiB image.
// Usage: bench_image_copy [--source-dir=DIR] [RUNS [DIRECTORY [MEGABYTES...]]]
//            (5 runs, /tmp, 64 256; the source in DIRECTORY unless --source-dir names another)
//        bench_image_copy --once MEGABYTES DIRECTORY          (one copy alone, for strace -c)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "image/image_file_copy.h"
#include "platform/process.h"

namespace {

/// dd as the reference: the device's own speed with large writes and one fsync.
bool CopyWithDd(const std::string& strSource, const std::string& strTarget) {
    std::string strOutput;
    const int iStatus = GetProcessRunner().RunCaptured(
        {"dd", "if=" + strSource, "of=" + strTarget, "bs=1M", "conv=fsync"}, {}, STDERR_DISCARD,
        &strOutput);
    return iStatus == 0;
}

bool CopyWithProgram(const std::string& strSource, const std::string& strTarget) {
    return WriteFwImageFile(strSource.c_str(), strTarget.c_str()) == RC_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
    // The image comes from local storage and goes to the stick, as in the update: a stick's
    // source would be read from the stick, since the copy drops the source's cached pages.
    constexpr char kachSourceOption[] = "--source-dir=";
    std::string strSourceDirectory;
    if (argc > 1 && std::strncmp(argv[1], kachSourceOption, sizeof kachSourceOption - 1) == 0) {
        strSourceDirectory = argv[1] + sizeof kachSourceOption - 1;
        argv[1] = argv[0];
        ++argv;
        --argc;
    }
    const bool bOnce = argc > 1 && std::strcmp(argv[1], "--once") == 0;
    if (bOnce && argc != 4) {
        std::fprintf(stderr, "usage: %s --once MEGABYTES DIRECTORY\n", argv[0]);
        return 2;
    }
    sBenchArgumentsTag sArgs;
    if (!ReadBenchArguments(argc, argv, bOnce, &sArgs)) {
        return 2;
    }
    const int iRuns = sArgs.iRuns;
    const std::string& strDirectory = sArgs.strDirectory;
    const std::vector<long>& alMegabytes = sArgs.alMegabytes;
    const std::string strSource = (strSourceDirectory.empty() ? strDirectory : strSourceDirectory) +
                                  "/zerivod-bench-source.bin";
    const std::string strTarget = strDirectory + "/zerivod-bench-target.bin";
    TSilencedOutput sSilence;
    int iExit = 0;
    for (const long lMegabytes : alMegabytes) {
        if (!WritePatternFile(strSource, lMegabytes)) {
            iExit = 1;
            break;
        }
        if (bOnce) {
            iExit = CopyWithProgram(strSource, strTarget) ? 0 : 1;
            break;
        }
        // The copy reads what the source's device holds, not the kernel's pages of it, so both
        // sides start with the source out of the page cache (no-op for a source in memory).
        std::vector<double> adDd, adProgram;
        const bool bOk = RunAlternated(
            iRuns,
            [&] {
                std::remove(strTarget.c_str());
                DropFileCache(strSource);
            },
            [&] { return CopyWithDd(strSource, strTarget); },
            [&] { return CopyWithProgram(strSource, strTarget); }, &adDd, &adProgram);
        if (!bOk) {
            iExit = 1;
            break;
        }
        PrintComparison("image copy, " + std::to_string(lMegabytes) + " MiB to " + strDirectory,
                        "dd bs=1M conv=fsync", adDd, adProgram, "speed >= 0.95");
        std::fflush(stdout);
    }
    std::remove(strSource.c_str());
    std::remove(strTarget.c_str());
    return iExit;
}
