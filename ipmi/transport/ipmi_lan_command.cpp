#include "ipmi/transport/ipmi_lan_command.h"

#include <algorithm>
#include <cstdio>

#include "ipmi/transport/ipmi_trace.h"

namespace {

std::string HexByte(uint8_t u8Value) {
    char achText[8];
    snprintf(achText, sizeof achText, "0x%02x", u8Value);
    return achText;
}

std::string TextOrEmpty(const char* pchText) {
    return pchText ? pchText : "";
}

}  // namespace

sLanCommandTag BuildLanCommand(const sLanTargetTag& sTarget, uint8_t u8NetFnLun, uint8_t u8Command,
                               const sIPMIReqRespTag* psReqResp) {
    sLanCommandTag sCommand;
    std::vector<std::string>& astrArgv = sCommand.astrArgv;
    std::string& strTrace = sCommand.strTrace;

    // The trace keeps the shape of the classic "-P <password>" command line, with the
    // password masked; the tool itself gets -E and reads the password from its environment,
    // so it never shows in the process list.
    astrArgv.push_back(IPMI_TOOL_NAME);
    strTrace = IPMI_TOOL_NAME;
    if (sTarget.iCipherValue != IPMI_CIPHER_NONE) {
        astrArgv.push_back("-C");
        astrArgv.push_back(std::to_string(sTarget.iCipherValue));
        strTrace += " -C " + astrArgv.back();
    }
    const std::string strLanIF = TextOrEmpty(sTarget.pchLanIF);
    const std::string strUserName = TextOrEmpty(sTarget.pchUserName);
    const std::string strHostIP = TextOrEmpty(sTarget.pchHostIP);
    astrArgv.insert(astrArgv.end(), {"-I", strLanIF, "-U", strUserName, "-E", "-H", strHostIP,
                                     "raw", HexByte(u8NetFnLun >> 2), HexByte(u8Command)});
    strTrace += " -I " + strLanIF + " -U " + strUserName + " -P " + IPMI_MASKED_PASSWORD + " -H " +
                strHostIP + " raw " + HexByte(u8NetFnLun >> 2) + " " + HexByte(u8Command) + " ";
    const int iCount = std::min<int>(psReqResp->u16ReqDataLen, IPMI_DATA_CAPACITY);
    for (int i = 0; i < iCount; ++i) {
        astrArgv.push_back(HexByte(psReqResp->au8ReqData[i]));
        const bool bSecret =
            IsSecretByte(i, psReqResp->sSecret.u8ReqStart, psReqResp->sSecret.u8ReqLength);
        strTrace += (bSecret ? std::string(TRACE_SECRET_BYTE) : astrArgv.back()) + " ";
    }
    sCommand.astrExtraEnv.push_back(std::string(IPMI_PASSWORD_VARIABLE) + "=" +
                                    TextOrEmpty(sTarget.pchPassWord));
    return sCommand;
}
