#include <cstdio>
#include <string>

#include "output/argument_mask.h"
#include "output/message_output.h"

int TOutputMessageHandle::OpenLogFile(const char* pchPath, int iArgc, char** ppchArgv) {
    CloseLogFile();
    m_pLogFile = pchPath ? fopen(pchPath, "w") : nullptr;
    if (!m_pLogFile) {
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
