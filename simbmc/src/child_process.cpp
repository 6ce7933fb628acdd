/*
 * Runs one program with the parent's environment plus extra entries and waits for it to end. The
 * child's input is /dev/null, and its output goes to the inherited standard error. The result is
 * the exit status, or -1 when argv is empty, fork or waitpid fails, or a signal ended the child.
 */
#include "child_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

extern char** environ;

namespace simbmc {

int RunProgram(const std::vector<std::string>& asArgv, const std::vector<std::string>& asExtraEnv) {
    if (asArgv.empty()) {
        return -1;
    }
    // Build every vector before fork: the child may only call
    // async-signal-safe functions.
    std::vector<char*> apArgv;
    for (const auto& str : asArgv) {
        apArgv.push_back(const_cast<char*>(str.c_str()));
    }
    apArgv.push_back(nullptr);
    std::vector<char*> apEnv;
    for (char** pp = environ; *pp != nullptr; ++pp) {
        apEnv.push_back(*pp);
    }
    for (const auto& str : asExtraEnv) {
        apEnv.push_back(const_cast<char*>(str.c_str()));
    }
    apEnv.push_back(nullptr);

    pid_t iPid = fork();
    if (iPid < 0) {
        std::perror("simbmc: fork");
        return -1;
    }
    if (iPid == 0) {
        int iNull = open("/dev/null", O_RDONLY);
        if (iNull >= 0) {
            dup2(iNull, STDIN_FILENO);
        }
        // Anything the program prints thus lands on standard error and never in the parent's
        // standard output.
        dup2(STDERR_FILENO, STDOUT_FILENO);
        execvpe(apArgv[0], apArgv.data(), apEnv.data());
        _exit(127);  // the shell's "command not found" status
    }
    int iStatus = 0;
    // An interrupted wait is retried; any other error returns -1 with the child not reaped.
    while (waitpid(iPid, &iStatus, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
}

}  // namespace simbmc
