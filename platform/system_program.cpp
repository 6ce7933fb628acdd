#include "platform/system_program.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/fd_guard.h"
#include "platform/link_safe_open.h"
#include "platform/trusted_file.h"

namespace {

TProgramRefusalReport G_pfnRefusalReport = nullptr;

/// Opens one candidate; -1 when it is missing, refused (and reported) or not executable.
/// A link at the name is followed only as far as root set it up (an alternative, /bin/sh),
/// and the file it leads to is checked by its own path.
int OpenCandidate(const std::string& strCandidate) {
    sTrustedFileTag sFile = OpenWithoutForeignLinks(strCandidate, O_RDONLY | O_NOCTTY | O_NONBLOCK,
                                                    0, FINAL_LINK_FOLLOWED);
    TFdGuard oFile(sFile.iFd);
    if (sFile.eResult == TRUSTED_OPEN_OK) {
        sFile = CheckTrustedFile(oFile.Get(), strCandidate, geteuid() == 0);
    }
    if (sFile.eResult == TRUSTED_OPEN_REFUSED && G_pfnRefusalReport) {
        G_pfnRefusalReport(strCandidate, sFile.strOffender, sFile.strReason);
    }
    struct stat sInfo {};
    if (sFile.eResult != TRUSTED_OPEN_OK || fstat(oFile.Get(), &sInfo) != 0 ||
        (sInfo.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0) {
        return -1;
    }
    return oFile.Release();
}

}  // namespace

void SetProgramRefusalReport(TProgramRefusalReport pfnReport) {
    G_pfnRefusalReport = pfnReport;
}

int OpenSystemProgram(const std::string& strName) {
    if (strName.empty()) {
        return -1;
    }
    if (strName.find('/') != std::string::npos) {
        return strName[0] == '/' ? OpenCandidate(strName) : -1;
    }
    const std::string strPath = SYSTEM_PROGRAM_PATH;
    for (size_t uStart = 0; uStart <= strPath.size();) {
        const size_t uEnd = std::min(strPath.find(':', uStart), strPath.size());
        const int iFd = OpenCandidate(strPath.substr(uStart, uEnd - uStart) + "/" + strName);
        if (iFd >= 0) {
            return iFd;
        }
        uStart = uEnd + 1;
    }
    return -1;
}
