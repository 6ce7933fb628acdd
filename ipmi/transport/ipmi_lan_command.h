#pragma once

#include <string>
#include <vector>

#include "ipmi/transport/ipmi_request.h"

/// Cipher-suite value that means "none given": no -C on the command line.
constexpr int IPMI_CIPHER_NONE = 255;
/// The LAN tool, found through the search path.
constexpr const char* IPMI_TOOL_NAME = "ipmitool";
/// Environment variable that the tool reads the password from when given -E.
constexpr const char* IPMI_PASSWORD_VARIABLE = "IPMI_PASSWORD";
/// The tool's command that runs the commands a file holds, and the file: the child's own standard
/// input. The request reaches the tool there, never through its argument list, which every
/// local user can read in the process list.
constexpr const char* IPMI_TOOL_COMMAND_FILE_VERB = "exec";
constexpr const char* IPMI_TOOL_COMMAND_FILE = "/proc/self/fd/0";
/// Most request data bytes one line of that file carries: the tool splits a line into at most
/// 64 words and drops the others without a word, and "raw", netfn and command take three.
constexpr int LAN_MAX_REQUEST_BYTES = 61;

/// Where and as whom the LAN tool connects.
struct sLanTargetTag {
    const char* pchLanIF;  ///< "lan" or "lanplus"
    const char* pchUserName;
    const char* pchPassWord;
    const char* pchHostIP;
    int iCipherValue;  ///< IPMI_CIPHER_NONE for none
};

/// One run of the LAN tool.
struct sLanCommandTag {
    std::vector<std::string> astrArgv;      ///< started without a shell; holds no request byte
    std::vector<std::string> astrExtraEnv;  ///< carries the password
    std::string strInput;                   ///< the "raw" line the tool reads on standard input
    /// What runs, as the debug trace shows it: the argument list, then the input line with the
    /// secret request bytes masked.
    std::string strTrace;
};

/// The run for one request: the connection options, "exec" of the standard input, and on that
/// input the "raw" line: netfn (byte shifted right by 2), command and every request data byte,
/// each as "0x%02x". The caller keeps requests within LAN_MAX_REQUEST_BYTES.
sLanCommandTag BuildLanCommand(const sLanTargetTag& sTarget, uint8_t u8NetFnLun, uint8_t u8Command,
                               const sIPMIReqRespTag* psReqResp);
