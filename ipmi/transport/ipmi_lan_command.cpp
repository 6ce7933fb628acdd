/*
 * Builds one run of the LAN tool for a request: connection options in the argument list, the
 * password only in the environment, the request bytes only in the standard input line, and a trace
 * text with the secret request bytes masked.
 */
#include "ipmi/transport/ipmi_lan_command.h"

#include <algorithm>
#include <cstdio>

#include "ipmi/transport/ipmi_trace.h"

namespace {

std::string HexByte(uint8_t u8Value) {
    char achText[8];
    // 7 becomes "0x07"; the buffer holds those four characters and the terminator.
    snprintf(achText, sizeof achText, "0x%02x", u8Value);
    return achText;
}

// A null text becomes an empty argument instead of reaching the std::string constructor.
std::string TextOrEmpty(const char* pchText) {
    return pchText ? pchText : "";
}

}  // namespace

sLanCommandTag BuildLanCommand(const sLanTargetTag& sTarget, uint8_t u8NetFnLun, uint8_t u8Command,
                               const sIPMIReqRespTag* psReqResp) {
    sLanCommandTag sCommand;
    std::vector<std::string>& astrArgv = sCommand.astrArgv;
    astrArgv.push_back(IPMI_TOOL_NAME);
    // 255 leaves -C out; a cipher value of 3 adds "-C" "3".
    if (sTarget.iCipherValue != IPMI_CIPHER_NONE) {
        astrArgv.insert(astrArgv.end(), {"-C", std::to_string(sTarget.iCipherValue)});
    }
    // -E: the tool reads the password from its environment, out of the process list.
    astrArgv.insert(
        astrArgv.end(),
        {"-I", TextOrEmpty(sTarget.pchLanIF), "-U", TextOrEmpty(sTarget.pchUserName), "-E", "-H",
         TextOrEmpty(sTarget.pchHostIP), IPMI_TOOL_COMMAND_FILE_VERB, IPMI_TOOL_COMMAND_FILE});
    // The trace holds the argument list only; the environment with the password is never added to
    // it.
    for (const std::string& strArgument : astrArgv) {
        sCommand.strTrace += strArgument + " ";
    }

    // The netfn sits above a 2-bit LUN: 0x18 gives "0x06" and the LUN is dropped.
    std::string strLine = "raw " + HexByte(u8NetFnLun >> 2) + " " + HexByte(u8Command);
    std::string strShown = strLine;
    // Clamped so that a length above 128 cannot read past au8ReqData.
    const int iCount = std::min<int>(psReqResp->u16ReqDataLen, IPMI_DATA_CAPACITY);
    for (int i = 0; i < iCount; ++i) {
        const std::string strByte = HexByte(psReqResp->au8ReqData[i]);
        strLine += " " + strByte;
        strShown += " ";
        strShown += IsSecretByte(psReqResp->sSecret.au8Request, i) ? TRACE_SECRET_BYTE : strByte;
    }
    // The line feed ends the one command the tool reads from its input.
    sCommand.strInput = strLine + "\n";
    sCommand.strTrace += "< \"" + strShown + "\"";
    // Read by the tool because of -E.
    sCommand.astrExtraEnv.push_back(std::string(IPMI_PASSWORD_VARIABLE) + "=" +
                                    TextOrEmpty(sTarget.pchPassWord));
    return sCommand;
}
