// Runs a program to its end and writes what it cost: the wall time from fork to reaping, its exit
// status and its peak resident size (ru_maxrss from wait4: the largest of the program and the
// children it waited for), as one line to RESULT_FILE. The program's own streams stay its own.
// Usage: bench_run_measured RESULT_FILE PROGRAM [ARGS...]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s RESULT_FILE PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    const auto tStart = std::chrono::steady_clock::now();
    const pid_t iPid = fork();
    if (iPid < 0) {
        std::perror("fork");
        return 1;
    }
    if (iPid == 0) {
        execv(argv[2], argv + 2);
        std::perror(argv[2]);
        _exit(127);
    }
    int iStatus = 0;
    struct rusage sUsage {};
    if (wait4(iPid, &iStatus, 0, &sUsage) != iPid) {
        std::perror("wait4");
        return 1;
    }
    const double dWall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
    const int iExit = WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : 128 + WTERMSIG(iStatus);
    FILE* pResult = std::fopen(argv[1], "w");
    if (!pResult) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(pResult, "wall %.3f status %d maxrss_kib %ld\n", dWall, iExit, sUsage.ru_maxrss);
    return std::fclose(pResult) == 0 ? iExit : 1;
}
