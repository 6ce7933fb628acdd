#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "output/argument_mask.h"
#include "output/message_output.h"
#include "platform/fd_guard.h"
#include "platform/link_safe_open.h"

namespace {

/// Opens the log for writing, emptied, or returns -1. We run as root wherever the caller points
/// the log: no link that another user could have made is followed on the way (one at the name
/// itself never is), so the write never lands in a file they chose; a file that is not plainly
/// ours (another user's, a FIFO or device, a second name of another file) is never written, not
/// even emptied. O_NONBLOCK: a FIFO at the name must not hold the open. Nothing we start
/// inherits the log, and a new one is ours alone (0600).
int OpenLogForWriting(const char* pchPath) {
    const sTrustedFileTag sOpened = OpenWithoutForeignLinks(
        pchPath, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY, S_IRUSR | S_IWUSR, FINAL_LINK_REFUSED);
    TFdGuard oLog(sOpened.iFd);
    struct stat sInfo {};
    if (oLog.Get() < 0 || fstat(oLog.Get(), &sInfo) != 0 || !S_ISREG(sInfo.st_mode) ||
        sInfo.st_nlink != 1 || sInfo.st_uid != geteuid()) {
        return -1;
    }
    if (ftruncate(oLog.Get(), 0) != 0 ||
        fcntl(oLog.Get(), F_SETFL, fcntl(oLog.Get(), F_GETFL) & ~O_NONBLOCK) != 0) {
        return -1;
    }
    return oLog.Release();
}

}  // namespace

int TOutputMessageHandle::OpenLogFile(const char* pchPath, int iArgc, char** ppchArgv) {
    CloseLogFile();
    const int iFd = pchPath ? OpenLogForWriting(pchPath) : -1;
    m_pLogFile = iFd >= 0 ? fdopen(iFd, "w") : nullptr;
    if (!m_pLogFile) {
        if (iFd >= 0) {
            close(iFd);
        }
        RedirectMessage(REDIRECT_ERROR, " Cannot create %s \n", pchPath ? pchPath : "");
        return RC_ERROR_IN_FILE;
    }
    // The first line records how the program was started, so that a log sent
    // in by a user can be replayed; the password is never part of it.
    for (int iIndex = 0; iIndex < iArgc && ppchArgv; ++iIndex) {
        const std::string strShown =
            MaskArgument(ppchArgv[iIndex], iIndex > 0 ? ppchArgv[iIndex - 1] : nullptr);
        RedirectMessage(REDIRECT_DEBUG, "%s ", strShown.c_str());
    }
    RedirectMessage(REDIRECT_DEBUG, "\n");
    return RC_SUCCESS;
}
