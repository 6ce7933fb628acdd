#include "app/caller_directory.h"

#include <cstdlib>

std::string CallerRelativeFileName(const std::string& strName) {
    const char* pchCallerDir = getenv(CALLER_DIR_VARIABLE);
    // Only an absolute directory says where the caller stood; anything else is no such answer.
    if (strName.empty() || strName.front() == '/' || !pchCallerDir || pchCallerDir[0] != '/') {
        return strName;
    }
    std::string strPath = pchCallerDir;
    if (strPath.back() != '/') {
        strPath += '/';
    }
    return strPath + strName;
}
