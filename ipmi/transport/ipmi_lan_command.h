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
/// What the debug trace shows in place of the password.
constexpr const char* IPMI_MASKED_PASSWORD = "****";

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
    std::vector<std::string> astrArgv;      ///< started without a shell
    std::vector<std::string> astrExtraEnv;  ///< carries the password, never the argv
    std::string strTrace;  ///< the command line as the debug trace shows it, password masked
};

/// The "raw" command for one request: netfn (byte shifted right by 2), command and every
/// request data byte, each as "0x%02x".
sLanCommandTag BuildLanCommand(const sLanTargetTag& sTarget, uint8_t u8NetFnLun, uint8_t u8Command,
                               const sIPMIReqRespTag* psReqResp);
