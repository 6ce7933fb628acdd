// Peak resident size of the USB update's image path in a process of its own: the copy to the
// device, the copy read back and the comparison, as the update does them, for a 256 MiB and a
// 1 MiB image. The child's peak comes from wait4 (ru_maxrss) and from its own VmHWM.
// Usage: bench_memory [RUNS [DIRECTORY [MEGABYTES...]]]   (3 runs, /tmp, 256 1)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "image/image_file_copy.h"
#include "image/image_header.h"

namespace {

/// This process's peak resident size in KiB, as the kernel counts it since exec.
long OwnPeakKiB() {
    std::ifstream sStatus("/proc/self/status");
    std::string strLine;
    while (std::getline(sStatus, strLine)) {
        if (strLine.rfind("VmHWM:", 0) == 0) {
            return std::atol(strLine.c_str() + 6);
        }
    }
    return -1;
}

/// The child: the image path of the update, then its peak on standard output.
int RunImagePath(const std::string& strSource, const std::string& strDirectory) {
    const std::string strDevice = strDirectory + "/zerivod-bench-firmimg.d6";
    const std::string strReadBack = strDirectory + "/zerivod-bench-readback.bin";
    int iExit = 1;
    {
        TSilencedOutput sSilence;
        const THeldImage sImage(strSource);
        if (WriteFwImageFile(strSource.c_str(), strDevice.c_str()) == RC_SUCCESS &&
            WriteFwImageFile(strDevice.c_str(), strReadBack.c_str()) == RC_SUCCESS &&
            sImage.Get() &&
            sImage.Get()->hFile.CompareWith(strReadBack.c_str()).eOutcome == IMAGE_COMPARE_SAME) {
            iExit = 0;
        }
    }
    std::remove(strDevice.c_str());
    std::remove(strReadBack.c_str());
    std::printf("%ld\n", OwnPeakKiB());
    return iExit;
}

/// Runs the child on the image; its ru_maxrss and VmHWM in KiB, false when it failed.
bool MeasureChild(const char* pchSelf, const std::string& strSource,
                  const std::string& strDirectory, long* plMaxRss, long* plHwm) {
    int aiPipe[2];
    if (pipe(aiPipe) != 0) {
        return false;
    }
    const pid_t iPid = fork();
    if (iPid == 0) {
        dup2(aiPipe[1], STDOUT_FILENO);
        close(aiPipe[0]);
        close(aiPipe[1]);
        execl(pchSelf, pchSelf, "--child", strSource.c_str(), strDirectory.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(aiPipe[1]);
    char achOut[64] = {};
    const ssize_t iRead = iPid > 0 ? read(aiPipe[0], achOut, sizeof achOut - 1) : -1;
    close(aiPipe[0]);
    if (iPid < 0) {
        return false;
    }
    int iStatus = 0;
    struct rusage sUsage {};
    if (wait4(iPid, &iStatus, 0, &sUsage) != iPid || !WIFEXITED(iStatus) ||
        WEXITSTATUS(iStatus) != 0 || iRead <= 0) {
        return false;
    }
    *plMaxRss = sUsage.ru_maxrss;
    *plHwm = std::atol(achOut);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0) {
        return RunImagePath(argv[2], argv[3]);
    }
    const int iRuns = argc > 1 ? std::atoi(argv[1]) : 3;
    const std::string strDirectory = argc > 2 ? argv[2] : "/tmp";
    std::vector<long> alMegabytes;
    for (int i = 3; i < argc; ++i) {
        alMegabytes.push_back(std::atol(argv[i]));
    }
    if (alMegabytes.empty()) {
        alMegabytes = {256, 1};
    }
    if (iRuns <= 0) {
        std::fprintf(stderr, "usage: %s [RUNS [DIRECTORY [MEGABYTES...]]]\n", argv[0]);
        return 2;
    }
    const std::string strSource = strDirectory + "/zerivod-bench-image.bin";
    int iExit = 0;
    for (const long lMegabytes : alMegabytes) {
        if (lMegabytes <= 0 || !WritePatternFile(strSource, lMegabytes)) {
            iExit = 1;
            break;
        }
        std::vector<double> adMaxRss, adHwm;
        for (int i = 0; i < iRuns; ++i) {
            long lMaxRss = 0, lHwm = 0;
            if (!MeasureChild("/proc/self/exe", strSource, strDirectory, &lMaxRss, &lHwm)) {
                std::fprintf(stderr, "image path run %d failed\n", i + 1);
                iExit = 1;
                break;
            }
            adMaxRss.push_back(static_cast<double>(lMaxRss));
            adHwm.push_back(static_cast<double>(lHwm));
        }
        if (iExit) {
            break;
        }
        const sSampleStatsTag sMaxRss = Summarise(adMaxRss);
        const sSampleStatsTag sHwm = Summarise(adHwm);
        std::printf("peak resident size, copy + read back + compare of %ld MiB (%zu runs)\n",
                    lMegabytes, sMaxRss.uRuns);
        std::printf("  ru_maxrss: median %.0f KiB  min %.0f  max %.0f\n", sMaxRss.dMedian,
                    sMaxRss.dMin, sMaxRss.dMax);
        std::printf(
            "  VmHWM:     median %.0f KiB  min %.0f  max %.0f  (target: < 16384 KiB, the "
            "same for every size)\n",
            sHwm.dMedian, sHwm.dMin, sHwm.dMax);
        std::fflush(stdout);
    }
    std::remove(strSource.c_str());
    return iExit;
}
