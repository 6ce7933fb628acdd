#include "platform/secret_input.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/interrupt.h"

namespace {

void WriteAll(int iFd, const char* pchText) {
    size_t uLeft = strlen(pchText);
    while (uLeft > 0) {
        const ssize_t iWritten = write(iFd, pchText, uLeft);
        if (iWritten < 0 && errno == EINTR) {
            continue;
        }
        if (iWritten <= 0) {
            return;
        }
        pchText += iWritten;
        uLeft -= static_cast<size_t>(iWritten);
    }
}

/// How often the wait for the next key looks at the stop signals: one that came just before the
/// read began would otherwise leave the read waiting for a person who may be gone.
constexpr int SIGNAL_LOOK_MS = 200;

/// Reads up to the line feed or the end of input; false when a stop signal came first.
bool ReadLine(int iFd, char* pchSecret, size_t uSize) {
    size_t uLength = 0;
    for (;;) {
        if (InterruptSignal() != 0) {
            return false;
        }
        struct pollfd sPoll = {iFd, POLLIN, 0};
        if (poll(&sPoll, 1, SIGNAL_LOOK_MS) <= 0) {
            continue;  // nothing typed yet, or a signal: looked at above
        }
        char chByte = '\0';
        const ssize_t iRead = read(iFd, &chByte, 1);
        if (iRead < 0 && errno == EINTR) {
            continue;
        }
        if (iRead <= 0 || chByte == '\n') {
            break;
        }
        if (uLength + 1 < uSize) {
            pchSecret[uLength++] = chByte;
        }
    }
    pchSecret[uLength] = '\0';
    return true;
}

}  // namespace

eSecretInputTag ReadSecretLine(int iInputFd, int iFallbackFd, const char* pchPrompt,
                               char* pchSecret, size_t uSize) {
    struct termios sSaved {};
    if (uSize == 0 || !isatty(iInputFd) || tcgetattr(iInputFd, &sSaved) != 0) {
        return SECRET_NO_TERMINAL;
    }
    const int iPromptFd = (fcntl(iInputFd, F_GETFL) & O_ACCMODE) == O_RDWR ? iInputFd : iFallbackFd;
    struct termios sQuiet = sSaved;
    // The line feed still shows, so that what comes next starts on a line of its own.
    sQuiet.c_lflag = (sQuiet.c_lflag & ~static_cast<tcflag_t>(ECHO)) | ECHONL;
    // Flushed: what was typed before the prompt was shown, and must not count as the answer.
    tcsetattr(iInputFd, TCSAFLUSH, &sQuiet);
    WriteAll(iPromptFd, pchPrompt);
    const bool bRead = ReadLine(iInputFd, pchSecret, uSize);
    tcsetattr(iInputFd, TCSANOW, &sSaved);
    if (!bRead) {
        WriteAll(iPromptFd, "\n");
        explicit_bzero(pchSecret, uSize);
        return SECRET_INTERRUPTED;
    }
    return SECRET_READ;
}
