/*
 * Turns the reason a TTalkToBMC Init failed into one error line that names the cause and a remedy.
 * ReportKcsInitFailure chooses by failure kind. Device failures go to ReportDeviceFailure, which
 * tells three cases apart: no device node exists, a node exists but the library gave no errno, or
 * a node exists with an errno that may have advice in kasDeviceAdvice. Library paths and loader
 * text pass through EscapeText before printing.
 */
#include "ipmi/transport/kcs_init_hint.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "output/message_output.h"
#include "output/text_escape.h"

namespace {

/// Where the driver library looks for the kernel's IPMI device, in its order (from the build).
const char* const kapchDeviceNodes[] = {ZERIVOD_IPMI_DEVICE_NODES};

/// What the user can do about a device node that exists but would not open.
struct sDeviceAdviceTag {
    int iErrno;
    const char* pchAdvice;
};
// Searched in order for the first matching errno.
const sDeviceAdviceTag kasDeviceAdvice[] = {
    {EACCES, "; run zerivod32 as root"},
    {EPERM, "; run zerivod32 as root"},
    {EBUSY, "; another program holds it, end that program and try again"},
    {ENOTTY, "; it is no IPMI device, check what created it"},
    {ENXIO, "; the kernel's IPMI driver has no interface, check \"dmesg\" for ipmi_si"},
    {ENODEV, "; the kernel's IPMI driver has no interface, check \"dmesg\" for ipmi_si"},
};

const char* AdviceFor(int iErrno) {
    for (const sDeviceAdviceTag& sAdvice : kasDeviceAdvice) {
        if (sAdvice.iErrno == iErrno) {
            return sAdvice.pchAdvice;
        }
    }
    // An unlisted errno gets no advice, so the line ends with the strerror text.
    return "";
}

std::string WorkingDirectory() {
    char achDirectory[4096];
    // If getcwd fails, for instance on a path longer than the buffer, generic words stand in for
    // the directory.
    return getcwd(achDirectory, sizeof achDirectory) ? EscapeText(achDirectory, ESCAPE_MESSAGE)
                                                     : std::string("the working directory");
}

/// The first node that exists, in the library's order: the one whose failure it reported.
std::string FirstExistingNode() {
    for (const char* pchNode : kapchDeviceNodes) {
        struct stat sInfo;
        // lstat counts a symbolic link even when its target is gone, so such a node is still
        // named.
        if (lstat(pchNode, &sInfo) == 0) {
            return pchNode;
        }
    }
    return "";
}

void ReportDeviceFailure(const sInitFailureTag& sFailure) {
    // ENOENT means the library found no node at all, so every node is listed, joined by ", ".
    if (sFailure.iErrno == ENOENT) {
        std::string strNodes;
        for (const char* pchNode : kapchDeviceNodes) {
            strNodes += (strNodes.empty() ? "" : ", ") + std::string(pchNode);
        }
        Print(REDIRECT_ERROR,
              "   No IPMI device: none of %s exists; load the kernel's IPMI driver with "
              "\"modprobe ipmi_si ipmi_devintf\" (as root) and try again\n",
              strNodes.c_str());
        return;
    }
    const std::string strNode = FirstExistingNode();
    // Empty when no node exists now, so the wording stays generic.
    const std::string strWhich = strNode.empty() ? "The IPMI device" : "IPMI device " + strNode;
    // Init clears errno before RawOpen, so 0 means the library set no reason.
    if (sFailure.iErrno == 0) {
        Print(REDIRECT_ERROR, "   %s cannot be opened (the driver library %s gave no reason)\n",
              strWhich.c_str(), EscapeText(sFailure.strLibrary, ESCAPE_MESSAGE).c_str());
        return;
    }
    // E.g. EACCES prints its strerror text followed by "; run zerivod32 as root".
    Print(REDIRECT_ERROR, "   %s cannot be opened: %s%s\n", strWhich.c_str(),
          strerror(sFailure.iErrno), AdviceFor(sFailure.iErrno));
}

}  // namespace

void ReportKcsInitFailure(const sInitFailureTag& sFailure) {
    const std::string strLibrary = EscapeText(sFailure.strLibrary, ESCAPE_MESSAGE);
    switch (sFailure.eKind) {
        case INIT_FAILURE_LIBRARY_MISSING:
            Print(REDIRECT_ERROR,
                  "   Driver library not found: no %s from %s; start the program in its own "
                  "folder (the installed zerivod32 command does)\n",
                  strLibrary.c_str(), WorkingDirectory().c_str());
            return;
        case INIT_FAILURE_LIBRARY_UNLOADABLE:
            Print(REDIRECT_ERROR, "   Driver library %s does not load: %s\n", strLibrary.c_str(),
                  EscapeText(sFailure.strDetail, ESCAPE_FIELD).c_str());
            return;
        case INIT_FAILURE_ENTRY_POINT:
            // The detail is one of the literal entry point names the wrapper resolves, so it is
            // printed unescaped.
            Print(REDIRECT_ERROR, "   Driver library %s lacks the entry point %s\n",
                  strLibrary.c_str(), sFailure.strDetail.c_str());
            return;
        case INIT_FAILURE_DEVICE:
            ReportDeviceFailure(sFailure);
            return;
        // These kinds print nothing here; the caller still returns its failure code.
        case INIT_FAILURE_NONE:
        case INIT_FAILURE_INTERFACE:
        case INIT_FAILURE_LIBRARY_REFUSED:
            return;
    }
}
