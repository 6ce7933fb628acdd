// A minimal client of QEMU's machine protocol (QMP) over a Unix socket.
#pragma once

#include <deque>
#include <string>

namespace simbmc {

/// One QMP session: greeting and capability negotiation on Connect, then
/// commands and events, one JSON object per line.
class TQmpClient {
  public:
    TQmpClient() = default;
    TQmpClient(const TQmpClient&) = delete;
    TQmpClient& operator=(const TQmpClient&) = delete;
    /// Closes the session.
    ~TQmpClient();

    /// Connects to the socket and leaves negotiation mode; false with a message.
    bool Connect(const std::string& strSocketPath, std::string& strError);

    /// Sends {"execute": strCommand, "arguments": strArgumentsJson} and waits
    /// for its answer; false with the error text when QEMU refused it.
    bool Execute(const std::string& strCommand, const std::string& strArgumentsJson,
                 std::string& strError);

    /// Waits up to dTimeoutSec for the event strEvent whose data field "device"
    /// equals strDevice (events seen earlier while executing count too).
    bool WaitDeviceEvent(const std::string& strEvent, const std::string& strDevice,
                         double dTimeoutSec, std::string& strError);

  private:
    /// Reads one line, waiting at most dTimeoutSec; false on time-out or EOF.
    bool ReadLine(double dTimeoutSec, std::string& strLine);
    bool WriteAll(const std::string& strText);

    int m_iFd = -1;
    std::string m_strBuffer;               ///< bytes read past the last line
    std::deque<std::string> m_astrEvents;  ///< events not yet looked at
};

/// The string value of the first "strKey": "..." pair in a JSON text (no
/// escapes decoded), or empty when there is none.
std::string JsonStringField(const std::string& strJson, const std::string& strKey);

/// strText quoted as a JSON string.
std::string JsonQuote(const std::string& strText);

}  // namespace simbmc
