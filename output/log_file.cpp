#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "output/argument_mask.h"
#include "output/message_output.h"

int TOutputMessageHandle::OpenLogFile(const char* pchPath, int iArgc, char** ppchArgv) {
    CloseLogFile();
    // We run as root: a link planted at the log's name must not make us truncate and write the
    // file it points to. The log is ours alone (0600) and no program we start inherits it.
    const int iFd = pchPath ? open(pchPath, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                                   S_IRUSR | S_IWUSR)
                            : -1;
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
