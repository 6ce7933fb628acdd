/*
 * Drives QEMU's QMP control socket: it connects over a Unix stream socket, checks the greeting and
 * negotiates capabilities. After that it sends commands as single JSON lines and waits for their
 * return or error line. Reads go through ReadLine, which keeps unfinished input in m_strBuffer
 * between calls. Event lines that arrive while Execute waits are queued in m_astrEvents, and
 * WaitDeviceEvent consumes them before it reads anything new. JSON is handled as text searches,
 * not parsed.
 */
#include "qmp_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace simbmc {
namespace {

/// Time allowed for QEMU to answer one command.
constexpr double COMMAND_TIMEOUT_SEC = 10.0;

double NowSec() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Leading blanks and braces are skipped, so the line {"return": {}} starts with the key "return".
bool StartsWithKey(const std::string& strLine, const char* pszKey) {
    std::size_t uPos = strLine.find_first_not_of(" \t{");
    return uPos != std::string::npos && strLine.compare(uPos, std::strlen(pszKey), pszKey) == 0;
}

}  // namespace

// The value must follow its key after only blanks and a colon, and runs to the next double quote.
// Anything else yields an empty string.
std::string JsonStringField(const std::string& strJson, const std::string& strKey) {
    std::string strNeedle = "\"" + strKey + "\"";
    std::size_t uPos = strJson.find(strNeedle);
    if (uPos == std::string::npos) {
        return "";
    }
    uPos = strJson.find_first_not_of(" \t", uPos + strNeedle.size());
    if (uPos == std::string::npos || strJson[uPos] != ':') {
        return "";
    }
    uPos = strJson.find_first_not_of(" \t", uPos + 1);
    if (uPos == std::string::npos || strJson[uPos] != '"') {
        return "";
    }
    std::size_t uEnd = strJson.find('"', uPos + 1);
    return uEnd == std::string::npos ? "" : strJson.substr(uPos + 1, uEnd - uPos - 1);
}

// Only double quotes and backslashes are escaped. Other characters are copied as they are.
std::string JsonQuote(const std::string& strText) {
    std::string strOut = "\"";
    for (char ch : strText) {
        if (ch == '"' || ch == '\\') {
            strOut += '\\';
        }
        strOut += ch;
    }
    return strOut + "\"";
}

TQmpClient::~TQmpClient() {
    if (m_iFd >= 0) {
        close(m_iFd);
    }
}

bool TQmpClient::Connect(const std::string& strSocketPath, std::string& strError) {
    sockaddr_un sAddr{};
    // The path needs room for its terminator in sun_path.
    if (strSocketPath.size() >= sizeof(sAddr.sun_path)) {
        strError = "QMP socket path too long";
        return false;
    }
    sAddr.sun_family = AF_UNIX;
    std::strcpy(sAddr.sun_path, strSocketPath.c_str());
    // SOCK_CLOEXEC keeps the socket from being inherited by programs started with exec.
    m_iFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_iFd < 0 || connect(m_iFd, reinterpret_cast<sockaddr*>(&sAddr), sizeof(sAddr)) != 0) {
        strError = "cannot connect to QMP socket " + strSocketPath + ": " + std::strerror(errno);
        return false;
    }
    std::string strLine;
    if (!ReadLine(COMMAND_TIMEOUT_SEC, strLine) || !StartsWithKey(strLine, "\"QMP\"")) {
        strError = "no QMP greeting";
        return false;
    }
    // QMP accepts no other commands until capabilities have been negotiated.
    return Execute("qmp_capabilities", "", strError);
}

bool TQmpClient::Execute(const std::string& strCommand, const std::string& strArgumentsJson,
                         std::string& strError) {
    std::string strRequest = "{\"execute\": " + JsonQuote(strCommand);
    if (!strArgumentsJson.empty()) {
        strRequest += ", \"arguments\": " + strArgumentsJson;
    }
    strRequest += "}\n";
    if (!WriteAll(strRequest)) {
        strError = "cannot write to QMP socket";
        return false;
    }
    // One deadline covers the whole wait. Each ReadLine gets only the time left, and a line
    // already buffered is still returned after the time has run out.
    double dDeadline = NowSec() + COMMAND_TIMEOUT_SEC;
    std::string strLine;
    while (ReadLine(dDeadline - NowSec(), strLine)) {
        if (StartsWithKey(strLine, "\"return\"")) {
            return true;
        }
        if (StartsWithKey(strLine, "\"error\"")) {
            strError = strCommand + ": " + JsonStringField(strLine, "desc");
            return false;
        }
        // Lines that are neither a return nor an error are kept for WaitDeviceEvent.
        m_astrEvents.push_back(strLine);  // an event that arrived first
    }
    strError = strCommand + ": no answer from QEMU";
    return false;
}

bool TQmpClient::WaitDeviceEvent(const std::string& strEvent, const std::string& strDevice,
                                 double dTimeoutSec, std::string& strError) {
    double dDeadline = NowSec() + dTimeoutSec;
    while (true) {
        // Queued lines that do not match are dropped, so a later wait cannot see them.
        while (!m_astrEvents.empty()) {
            std::string strLine = m_astrEvents.front();
            m_astrEvents.pop_front();
            // An unplug reports the device's internal children first; only
            // the event naming our id means the whole device is gone.
            if (JsonStringField(strLine, "event") == strEvent &&
                JsonStringField(strLine, "device") == strDevice) {
                return true;
            }
        }
        std::string strLine;
        if (!ReadLine(dDeadline - NowSec(), strLine)) {
            strError = "no " + strEvent + " event for " + strDevice;
            return false;
        }
        m_astrEvents.push_back(strLine);
    }
}

bool TQmpClient::ReadLine(double dTimeoutSec, std::string& strLine) {
    double dDeadline = NowSec() + dTimeoutSec;
    while (true) {
        std::size_t uEnd = m_strBuffer.find('\n');
        if (uEnd != std::string::npos) {
            strLine = m_strBuffer.substr(0, uEnd);
            m_strBuffer.erase(0, uEnd + 1);
            return true;
        }
        double dLeft = dDeadline - NowSec();
        if (dLeft <= 0) {
            return false;
        }
        pollfd sPoll{m_iFd, POLLIN, 0};
        // Adding 1 ms keeps a remaining fraction of a millisecond from becoming a zero timeout.
        // For example, 0.0004 s gives 0 + 1 = 1 ms.
        int iReady = poll(&sPoll, 1, static_cast<int>(dLeft * 1000) + 1);
        if (iReady < 0 && errno == EINTR) {
            continue;
        }
        if (iReady <= 0) {
            return false;
        }
        char achChunk[4096];
        ssize_t iRead = read(m_iFd, achChunk, sizeof(achChunk));
        // A read of 0 means QEMU closed the socket.
        if (iRead <= 0) {
            return false;
        }
        m_strBuffer.append(achChunk, static_cast<std::size_t>(iRead));
    }
}

bool TQmpClient::WriteAll(const std::string& strText) {
    std::size_t uDone = 0;
    while (uDone < strText.size()) {
        ssize_t iWritten =
            send(m_iFd, strText.data() + uDone, strText.size() - uDone, MSG_NOSIGNAL);
        if (iWritten < 0 && errno == EINTR) {
            continue;
        }
        if (iWritten <= 0) {
            return false;
        }
        uDone += static_cast<std::size_t>(iWritten);
    }
    return true;
}

}  // namespace simbmc
