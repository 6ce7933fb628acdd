// Sends one IPMI request through ExecuteCommand over the LAN path, as the
// program does after "-H -U -P" (with -L and -C), and prints the result:
//   zv_lan_request [-d] HOST USER LANIF CIPHER NETFNLUN COMMAND [BYTE...]
// The password comes from IPMI_PASSWORD, never from the command line. -d
// turns on debug output (the request traces). Numbers may be 0x-prefixed.
// Last line on standard output: "result=R cc=0xCC len=N data=XX XX ...".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ipmi/transport/execute_command.h"
#include "ipmi/transport/lan_target.h"
#include "output/message_output.h"

namespace {

/// Arguments before the request bytes: HOST USER LANIF CIPHER NETFNLUN COMMAND.
constexpr int FIXED_ARGUMENTS = 6;

bool ParseByte(const char* pchText, uint8_t* pu8Value) {
    char* pchEnd = nullptr;
    const unsigned long ulValue = strtoul(pchText, &pchEnd, 0);
    if (!*pchText || *pchEnd || ulValue > 0xFF) {
        return false;
    }
    *pu8Value = static_cast<uint8_t>(ulValue);
    return true;
}

}  // namespace

int main(int iArgc, char** ppchArgv) {
    int iFirst = 1;
    const bool bDebug = iArgc > 1 && strcmp(ppchArgv[1], "-d") == 0;
    if (bDebug) {
        ++iFirst;
    }
    if (iArgc - iFirst < FIXED_ARGUMENTS) {
        fprintf(stderr, "usage: %s [-d] HOST USER LANIF CIPHER NETFNLUN COMMAND [BYTE...]\n",
                ppchArgv[0]);
        return 2;
    }
    char** ppchArg = ppchArgv + iFirst;
    uint8_t u8NetFnLun = 0, u8Command = 0;
    char* pchEnd = nullptr;
    const long lCipher = strtol(ppchArg[3], &pchEnd, 0);
    sIPMIReqRespTag sRequest{};
    bool bValid = *pchEnd == '\0' && ParseByte(ppchArg[4], &u8NetFnLun) &&
                  ParseByte(ppchArg[5], &u8Command) &&
                  iArgc - iFirst - FIXED_ARGUMENTS <= IPMI_DATA_CAPACITY;
    for (int i = iFirst + FIXED_ARGUMENTS; bValid && i < iArgc; ++i) {
        bValid = ParseByte(ppchArgv[i], &sRequest.au8ReqData[sRequest.u16ReqDataLen++]);
    }
    if (!bValid) {
        fprintf(stderr, "%s: bad number\n", ppchArgv[0]);
        return 2;
    }
    const char* pchPassword = getenv("IPMI_PASSWORD");

    if (OutputConstructor() != 0 || IPMICommandConstructor() != 0) {
        return 3;
    }
    if (bDebug) {
        G_pOutputMessageHandle->SetOutputMode(OUTPUT_MODE_DEBUG);
    }
    SetLanHostIP(ppchArg[0]);
    SetLanUserName(ppchArg[1]);
    SetLanInterface(ppchArg[2]);
    SetLanPassWord(pchPassword ? pchPassword : "");
    G_EnableIPMILan = 1;
    G_u8CipherValue = static_cast<int32_t>(lCipher);
    if (InitLanTransport(GetProcessRunner(), GetClock()) != 0) {
        return 3;
    }

    sRequest.u8RetryCount = 0;  // a failure here is the answer under test, not a hiccup
    sRequest.u16RetryDelayMs = IPMI_RETRY_DELAY_MS;
    sRequest.u16RespDataLen = IPMI_DATA_CAPACITY;
    const int iResult = ExecuteCommand(GetBMCSlaveAddress(), u8NetFnLun, u8Command, &sRequest);

    std::string strData;
    // A failed request leaves the length at the capacity: its bytes mean nothing.
    for (int i = 0; iResult == 0 && i < sRequest.u16RespDataLen && i < IPMI_DATA_CAPACITY; ++i) {
        char achByte[4];
        snprintf(achByte, sizeof achByte, " %02x", sRequest.au8RespData[i]);
        strData += achByte;
    }
    printf("result=%d cc=0x%02x len=%u data=%s\n", iResult, sRequest.u8CompletionCode,
           sRequest.u16RespDataLen, strData.c_str());
    UinitLanTransport();
    ResetLanTarget();
    OutputDestructor();
    return 0;
}
