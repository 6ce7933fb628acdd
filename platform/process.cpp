#include "platform/process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

std::vector<char*> ToArgv(const std::vector<std::string>& astrItems) {
    std::vector<char*> apchItems;
    apchItems.reserve(astrItems.size() + 1);
    for (const std::string& strItem : astrItems) {
        apchItems.push_back(const_cast<char*>(strItem.c_str()));
    }
    apchItems.push_back(nullptr);
    return apchItems;
}

int WaitForChild(pid_t iPid) {
    int iStatus = 0;
    while (waitpid(iPid, &iStatus, 0) < 0) {
        if (errno != EINTR) {
            return PROCESS_NOT_STARTED;
        }
    }
    if (WIFEXITED(iStatus)) {
        return WEXITSTATUS(iStatus);
    }
    if (WIFSIGNALED(iStatus)) {
        return 128 + WTERMSIG(iStatus);
    }
    return PROCESS_NOT_STARTED;
}

void CloseIfOpen(int& iFd) {
    if (iFd >= 0) {
        close(iFd);
        iFd = -1;
    }
}

/// Starts the program and returns its pid, or -1. When piOutputFd is given,
/// the child's standard output (and, on request, standard error) is a pipe
/// whose read end is returned there. A close-on-exec pipe reports a failed
/// exec back to us, so "could not start" is told apart from "exited 127".
pid_t Spawn(const std::vector<std::string>& astrArgv, const std::vector<std::string>& astrExtraEnv,
            eStderrModeTag eStderr, int* piOutputFd) {
    if (astrArgv.empty()) {
        return -1;
    }
    std::vector<std::string> astrEnv;
    for (char** ppchEntry = environ; ppchEntry && *ppchEntry; ++ppchEntry) {
        astrEnv.emplace_back(*ppchEntry);
    }
    for (const std::string& strExtra : astrExtraEnv) {
        const std::string strName = strExtra.substr(0, strExtra.find('=') + 1);
        std::erase_if(astrEnv, [&](const std::string& strEntry) {
            return strEntry.compare(0, strName.size(), strName) == 0;
        });
        astrEnv.push_back(strExtra);
    }
    std::vector<char*> apchArgv = ToArgv(astrArgv);
    std::vector<char*> apchEnv = ToArgv(astrEnv);

    int aiOutput[2] = {-1, -1};
    int aiExecError[2] = {-1, -1};
    if ((piOutputFd && pipe2(aiOutput, O_CLOEXEC) != 0) || pipe2(aiExecError, O_CLOEXEC) != 0) {
        CloseIfOpen(aiOutput[0]);
        CloseIfOpen(aiOutput[1]);
        return -1;
    }

    const pid_t iPid = fork();
    if (iPid == 0) {
        if (piOutputFd) {
            dup2(aiOutput[1], STDOUT_FILENO);
            if (eStderr == STDERR_TO_OUTPUT) {
                dup2(aiOutput[1], STDERR_FILENO);
            }
        }
        if (eStderr == STDERR_DISCARD) {
            const int iNull = open("/dev/null", O_WRONLY);
            if (iNull >= 0) {
                dup2(iNull, STDERR_FILENO);
            }
        }
        execvpe(apchArgv[0], apchArgv.data(), apchEnv.data());
        const int iError = errno;
        (void)!write(aiExecError[1], &iError, sizeof iError);
        _exit(127);
    }

    CloseIfOpen(aiOutput[1]);
    CloseIfOpen(aiExecError[1]);
    if (iPid < 0) {
        CloseIfOpen(aiOutput[0]);
        CloseIfOpen(aiExecError[0]);
        return -1;
    }
    int iExecError = 0;
    ssize_t iRead;
    do {
        iRead = read(aiExecError[0], &iExecError, sizeof iExecError);
    } while (iRead < 0 && errno == EINTR);
    CloseIfOpen(aiExecError[0]);
    if (iRead > 0) {
        CloseIfOpen(aiOutput[0]);
        WaitForChild(iPid);
        return -1;
    }
    if (piOutputFd) {
        *piOutputFd = aiOutput[0];
    }
    return iPid;
}

class TRealProcessRunner : public TProcessRunner {
  public:
    int RunCaptured(const std::vector<std::string>& astrArgv,
                    const std::vector<std::string>& astrExtraEnv, eStderrModeTag eStderr,
                    std::string* pstrOutput) override {
        int iOutputFd = -1;
        const pid_t iPid = Spawn(astrArgv, astrExtraEnv, eStderr, &iOutputFd);
        if (iPid < 0) {
            return PROCESS_NOT_STARTED;
        }
        std::string strOutput;
        char achChunk[4096];
        for (;;) {
            const ssize_t iRead = read(iOutputFd, achChunk, sizeof achChunk);
            if (iRead > 0) {
                strOutput.append(achChunk, static_cast<size_t>(iRead));
            } else if (iRead == 0 || errno != EINTR) {
                break;
            }
        }
        close(iOutputFd);
        if (pstrOutput) {
            *pstrOutput = std::move(strOutput);
        }
        return WaitForChild(iPid);
    }

    int Run(const std::vector<std::string>& astrArgv) override {
        const pid_t iPid = Spawn(astrArgv, {}, STDERR_INHERIT, nullptr);
        if (iPid < 0) {
            return PROCESS_NOT_STARTED;
        }
        return WaitForChild(iPid);
    }
};

TRealProcessRunner G_RealProcessRunner;
TProcessRunner* G_pProcessRunner = &G_RealProcessRunner;

}  // namespace

TProcessRunner& GetProcessRunner() {
    return *G_pProcessRunner;
}

void SetProcessRunner(TProcessRunner* pRunner) {
    G_pProcessRunner = pRunner ? pRunner : &G_RealProcessRunner;
}
