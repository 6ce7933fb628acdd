#include "platform/private_dir.h"

#include <unistd.h>

#include <cstdlib>

TPrivateDir::TPrivateDir() {
    // Not $TMPDIR: the caller's environment does not choose where root writes.
    std::string strTemplate = "/tmp/zerivod-run.XXXXXX";
    if (mkdtemp(strTemplate.data())) {
        m_strPath = strTemplate;
    }
}

TPrivateDir::~TPrivateDir() {
    if (Made()) {
        rmdir(m_strPath.c_str());
    }
}
