#pragma once
// What every benchmark shares: a reference and the program run alternately, their medians and
// spread, and one line per comparison. The machine is shared, so no single run means much.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "image/image_header.h"
#include "output/message_output.h"

/// Median and spread of the seconds one side took.
struct sSampleStatsTag {
    double dMedian = 0;
    double dMin = 0;
    double dMax = 0;
    size_t uRuns = 0;
};

inline sSampleStatsTag Summarise(std::vector<double> adSeconds) {
    sSampleStatsTag sStats;
    if (adSeconds.empty()) {
        return sStats;
    }
    std::sort(adSeconds.begin(), adSeconds.end());
    const size_t uCount = adSeconds.size();
    sStats.uRuns = uCount;
    sStats.dMin = adSeconds.front();
    sStats.dMax = adSeconds.back();
    sStats.dMedian = uCount % 2 ? adSeconds[uCount / 2]
                                : (adSeconds[uCount / 2 - 1] + adSeconds[uCount / 2]) / 2;
    return sStats;
}

/// Seconds one call takes; a call that fails makes the benchmark stop (false).
inline bool TimeOnce(const std::function<bool()>& fnRun, double* pdSeconds) {
    const auto tStart = std::chrono::steady_clock::now();
    const bool bOk = fnRun();
    *pdSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
    return bOk;
}

/// Runs both sides iRuns times each, alternating, and the side that goes first alternates too,
/// so that neither always inherits the other's dirty pages or a neighbour's burst.
/// fnBefore runs untimed before every single run (dropping caches, removing a target).
inline bool RunAlternated(int iRuns, const std::function<void()>& fnBefore,
                          const std::function<bool()>& fnReference,
                          const std::function<bool()>& fnProgram, std::vector<double>* padReference,
                          std::vector<double>* padProgram) {
    for (int i = 0; i < iRuns; ++i) {
        for (int iSide = 0; iSide < 2; ++iSide) {
            const bool bReference = (iSide == 0) == (i % 2 == 0);
            fnBefore();
            double dSeconds = 0;
            if (!TimeOnce(bReference ? fnReference : fnProgram, &dSeconds)) {
                std::fprintf(stderr, "%s run %d failed\n", bReference ? "reference" : "program",
                             i + 1);
                return false;
            }
            (bReference ? padReference : padProgram)->push_back(dSeconds);
        }
    }
    return true;
}

/// One line per side and the ratio of the medians, program time over reference time.
inline void PrintComparison(const std::string& strWhat, const std::string& strReference,
                            const std::vector<double>& adReference,
                            const std::vector<double>& adProgram, const std::string& strTarget) {
    const sSampleStatsTag sRef = Summarise(adReference);
    const sSampleStatsTag sProg = Summarise(adProgram);
    std::printf("%s\n", strWhat.c_str());
    std::printf("  reference (%s): median %.3f s  min %.3f  max %.3f  (%zu runs)\n",
                strReference.c_str(), sRef.dMedian, sRef.dMin, sRef.dMax, sRef.uRuns);
    std::printf("  program:            median %.3f s  min %.3f  max %.3f  (%zu runs)\n",
                sProg.dMedian, sProg.dMin, sProg.dMax, sProg.uRuns);
    std::printf("  time program/reference %.3f, speed program/reference %.3f  (target: %s)\n",
                sProg.dMedian / sRef.dMedian, sRef.dMedian / sProg.dMedian, strTarget.c_str());
}

/// Asks the kernel to forget the file's cached pages, so the next read comes from the device.
/// Pages still dirty stay: the file is synchronised first.
inline void DropFileCache(const std::string& strPath) {
    const int iFd = open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (iFd < 0) {
        return;
    }
    fdatasync(iFd);
    posix_fadvise(iFd, 0, 0, POSIX_FADV_DONTNEED);
    close(iFd);
}

/// Writes MEGABYTES of a fixed pattern to strPath; false on failure.
inline bool WritePatternFile(const std::string& strPath, long lMegabytes, int iSeed = 31) {
    FILE* pFile = std::fopen(strPath.c_str(), "wb");
    if (!pFile) {
        std::perror(strPath.c_str());
        return false;
    }
    std::vector<char> achBlock(1 << 20);
    bool bOk = true;
    for (long l = 0; l < lMegabytes && bOk; ++l) {
        for (size_t i = 0; i < achBlock.size(); ++i) {
            achBlock[i] = static_cast<char>(i * iSeed + l);
        }
        bOk = std::fwrite(achBlock.data(), 1, achBlock.size(), pFile) == achBlock.size();
    }
    bOk = std::fclose(pFile) == 0 && bOk;
    return bOk;
}

/// The program's messages (progress lines above all) go nowhere, as to a terminal nobody reads.
/// What "[RUNS [DIRECTORY [MEGABYTES...]]]" asks for: 5 runs in /tmp of 64 and 256 MiB unless
/// given. With bOnce the arguments are "MEGABYTES DIRECTORY" for a single run. False (after the
/// usage line) when a count or size is not positive.
struct sBenchArgumentsTag {
    int iRuns;
    std::string strDirectory;
    std::vector<long> alMegabytes;
};

inline bool ReadBenchArguments(int argc, char** argv, bool bOnce, sBenchArgumentsTag* psArgs) {
    psArgs->iRuns = bOnce ? 1 : argc > 1 ? std::atoi(argv[1]) : 5;
    psArgs->strDirectory = bOnce ? argv[3] : argc > 2 ? argv[2] : "/tmp";
    psArgs->alMegabytes.clear();
    for (int i = bOnce ? 2 : 3; i < argc && (!bOnce || i == 2); ++i) {
        psArgs->alMegabytes.push_back(std::atol(argv[i]));
    }
    if (psArgs->alMegabytes.empty()) {
        psArgs->alMegabytes = {64, 256};
    }
    if (psArgs->iRuns <= 0 || std::any_of(psArgs->alMegabytes.begin(), psArgs->alMegabytes.end(),
                                          [](long lMegabytes) { return lMegabytes <= 0; })) {
        std::fprintf(stderr, "usage: %s [RUNS [DIRECTORY [MEGABYTES...]]]\n", argv[0]);
        return false;
    }
    return true;
}

/// An image record holding its file open, as the validation leaves it for the update.
class THeldImage {
  public:
    explicit THeldImage(const std::string& strPath) {
        std::snprintf(m_sImage.achFileName, sizeof m_sImage.achFileName, "%s", strPath.c_str());
        m_sImage.hFile = TImageFile(std::fopen(strPath.c_str(), "rb"));
    }
    THeldImage(const THeldImage&) = delete;
    THeldImage& operator=(const THeldImage&) = delete;
    const sImageHeaderTag* Get() const { return m_sImage.hFile.IsOpen() ? &m_sImage : nullptr; }

  private:
    sImageHeaderTag m_sImage{};
};

class TSilencedOutput {
  public:
    TSilencedOutput() {
        OutputConstructor();
        m_pNull = std::fopen("/dev/null", "w");
        G_pOutputMessageHandle->SetStreams(m_pNull, m_pNull, nullptr);
    }
    ~TSilencedOutput() {
        OutputDestructor();
        if (m_pNull) {
            std::fclose(m_pNull);
        }
    }
    TSilencedOutput(const TSilencedOutput&) = delete;
    TSilencedOutput& operator=(const TSilencedOutput&) = delete;

  private:
    FILE* m_pNull = nullptr;
};
