// Get Device ID over KCS: the program's own path (command layer, transport with its retry loop,
// the driver library, the kernel's ipmi driver) against a bare loop of the kernel's ioctls
// (send, poll, receive) on /dev/ipmi0, alternated round by round. The difference of the two
// per-request times is what the program adds to each request; under emulation the BMC's answer
// varies by more than that, so the process's CPU time per request (the waits for the answer
// left out) is compared too.
// Usage: bench_kcs_requests [ROUNDS [PER_ROUND]]   (7 rounds of 200 requests)
// Runs where the program runs: the driver library is found from the working directory.
#include <fcntl.h>
#include <linux/ipmi.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <vector>

#include "bench/bench_common.h"
#include "ipmi/commands/fw_update_commands.h"
#include "ipmi/transport/execute_command.h"

namespace {

/// The Get Device ID request of the bare loop: netfn App, command 0x01, no data.
constexpr unsigned char GET_DEVICE_ID_NETFN = 0x06;
constexpr unsigned char GET_DEVICE_ID_CMD = 0x01;
/// As long as the driver library waits for an answer.
constexpr int ANSWER_TIMEOUT_MS = 10000;

/// CPU time this process has used so far (user and kernel, the scheduler's exact count).
double ProcessCpuSeconds() {
    timespec sNow{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &sNow);
    return static_cast<double>(sNow.tv_sec) + static_cast<double>(sNow.tv_nsec) / 1e9;
}

/// Runs fnRound and adds its CPU seconds to *padCpu; false when the round failed.
bool CountCpu(const std::function<bool()>& fnRound, std::vector<double>* padCpu) {
    const double dStart = ProcessCpuSeconds();
    const bool bOk = fnRound();
    padCpu->push_back(ProcessCpuSeconds() - dStart);
    return bOk;
}

/// One request through the kernel's interface alone; true when the BMC answered with code 0.
bool BareRequest(int iFd, long lMsgId) {
    ipmi_system_interface_addr sAddr{};
    sAddr.addr_type = IPMI_SYSTEM_INTERFACE_ADDR_TYPE;
    sAddr.channel = IPMI_BMC_CHANNEL;
    ipmi_req sReq{};
    sReq.addr = reinterpret_cast<unsigned char*>(&sAddr);
    sReq.addr_len = sizeof sAddr;
    sReq.msgid = lMsgId;
    sReq.msg.netfn = GET_DEVICE_ID_NETFN;
    sReq.msg.cmd = GET_DEVICE_ID_CMD;
    if (ioctl(iFd, IPMICTL_SEND_COMMAND, &sReq) < 0) {
        return false;
    }
    pollfd sPoll{iFd, POLLIN, 0};
    if (poll(&sPoll, 1, ANSWER_TIMEOUT_MS) <= 0) {
        return false;
    }
    ipmi_addr sFrom{};
    unsigned char au8Response[IPMI_MAX_MSG_LENGTH];
    ipmi_recv sRecv{};
    sRecv.addr = reinterpret_cast<unsigned char*>(&sFrom);
    sRecv.addr_len = sizeof sFrom;
    sRecv.msg.data = au8Response;
    sRecv.msg.data_len = sizeof au8Response;
    return ioctl(iFd, IPMICTL_RECEIVE_MSG_TRUNC, &sRecv) == 0 && sRecv.msgid == lMsgId &&
           sRecv.msg.data_len > 0 && au8Response[0] == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int iRounds = argc > 1 ? std::atoi(argv[1]) : 7;
    const int iPerRound = argc > 2 ? std::atoi(argv[2]) : 200;
    if (iRounds <= 0 || iPerRound <= 0) {
        std::fprintf(stderr, "usage: %s [ROUNDS [PER_ROUND]]\n", argv[0]);
        return 2;
    }
    TSilencedOutput sSilence;
    if (InitKcsDriver() != RC_SUCCESS) {
        std::fprintf(stderr,
                     "the driver library did not load (run from the program's directory)\n");
        return 1;
    }
    const int iFd = open("/dev/ipmi0", O_RDWR | O_CLOEXEC);
    if (iFd < 0) {
        std::perror("/dev/ipmi0");
        UinitKcsDriver();
        return 1;
    }
    long lMsgId = 0;
    const auto fnBare = [&] {
        for (int i = 0; i < iPerRound; ++i) {
            if (!BareRequest(iFd, ++lMsgId)) {
                return false;
            }
        }
        return true;
    };
    const auto fnProgram = [&] {
        for (int i = 0; i < iPerRound; ++i) {
            uint8_t au8Revision[2] = {};
            if (GetDeviceID(au8Revision) != RC_SUCCESS) {
                return false;
            }
        }
        return true;
    };
    std::vector<double> adBare, adProgram, adBareCpu, adProgramCpu;
    const bool bOk = RunAlternated(
        iRounds, [] {}, [&] { return CountCpu(fnBare, &adBareCpu); },
        [&] { return CountCpu(fnProgram, &adProgramCpu); }, &adBare, &adProgram);
    close(iFd);
    UinitKcsDriver();
    if (!bOk) {
        return 1;
    }
    PrintComparison("Get Device ID over KCS, " + std::to_string(iPerRound) + " requests a round",
                    "ioctl loop", adBare, adProgram, "< 10 us added per request");
    const sSampleStatsTag sBare = Summarise(adBare);
    const sSampleStatsTag sProgram = Summarise(adProgram);
    const double dBareUs = sBare.dMedian / iPerRound * 1e6;
    const double dProgramUs = sProgram.dMedian / iPerRound * 1e6;
    std::printf("  per request: ioctl loop %.1f us (%.0f/s), program %.1f us (%.0f/s)\n", dBareUs,
                1e6 / dBareUs, dProgramUs, 1e6 / dProgramUs);
    std::printf("  program's own cost per request, wall: %.1f us (best rounds: %.1f us)\n",
                dProgramUs - dBareUs, (sProgram.dMin - sBare.dMin) / iPerRound * 1e6);
    const sSampleStatsTag sBareCpu = Summarise(adBareCpu);
    const sSampleStatsTag sProgramCpu = Summarise(adProgramCpu);
    const double dPerRequest = 1e6 / iPerRound;
    std::printf(
        "  CPU time per request: ioctl loop median %.1f us (%.1f-%.1f), program %.1f us "
        "(%.1f-%.1f)\n",
        sBareCpu.dMedian * dPerRequest, sBareCpu.dMin * dPerRequest, sBareCpu.dMax * dPerRequest,
        sProgramCpu.dMedian * dPerRequest, sProgramCpu.dMin * dPerRequest,
        sProgramCpu.dMax * dPerRequest);
    std::printf("  program's own cost per request, CPU: %.1f us  (target: < 10 us)\n",
                (sProgramCpu.dMedian - sBareCpu.dMedian) * dPerRequest);
    return 0;
}
