/*
 * Routes each IPMI request to the transport in use and keeps both transports as process-wide
 * state. InitKcsDriver creates the KCS driver once, opens it and sets the BMC slave address.
 * InitLanTransport builds the LAN exchange from the LAN target. ExecuteCommand runs the request
 * over KCS when that driver exists and, while G_EnableIPMILan is 1, returns the LAN result
 * instead, turning a nonzero status into a return code. The Uinit functions release a transport
 * and leave it absent, so its Init can run again.
 */
#include "ipmi/transport/execute_command.h"

#include <memory>
#include <new>

#include "ipmi/transport/ipmi_lan.h"
#include "ipmi/transport/kcs_driver_api.h"
#include "ipmi/transport/lan_target.h"

TKCSDriverAPI* G_pKCSDriverAPI = nullptr;
uint8_t G_chBMCAddress = 0;

namespace {

/// The LAN transport, made once the command line chose it.
std::unique_ptr<TLanExchange> G_pLanExchange;

}  // namespace

eReturnCodeTag ExecuteCommand(uint8_t u8SlaveAddress, uint8_t u8NetFnLun, uint8_t u8Command,
                              sIPMIReqRespTag* psReqResp) {
    int iResult = RC_FAILED;
    bool bRetryLimit = false;
    if (G_pKCSDriverAPI) {
        iResult = G_pKCSDriverAPI->DoIPMICommand(u8NetFnLun, u8Command, psReqResp, u8SlaveAddress,
                                                 &bRetryLimit);
    }
    // When LAN is chosen its result replaces any KCS result, and a missing LAN exchange counts as
    // a failure.
    if (G_EnableIPMILan == 1) {
        iResult = G_pLanExchange ? G_pLanExchange->DoIPMILanCommand(u8NetFnLun, u8Command,
                                                                    psReqResp, &bRetryLimit)
                                 : RC_FAILED;
    }
    // With no transport set up, iResult is still RC_FAILED here; bRetryLimit picks RC_RETRY_LIMIT
    // only when the transport said every attempt was used.
    if (iResult != 0) {
        return bRetryLimit ? RC_RETRY_LIMIT : RC_FAILED;
    }
    return RC_SUCCESS;
}

eReturnCodeTag InitKcsDriver(TClock& rClock) {
    if (!G_pKCSDriverAPI) {
        // Out of memory leaves the pointer null, and the check below reports that as
        // RC_LOAD_LIBRARY_FAILED; a second call reuses the existing driver and opens it again.
        G_pKCSDriverAPI = new (std::nothrow) TKCSDriverAPI(rClock);
    }
    if (!G_pKCSDriverAPI || G_pKCSDriverAPI->InitTalkBMC() != 0) {
        return RC_LOAD_LIBRARY_FAILED;
    }
    SetBMCSlaveAddress(IPMI_BMC_SLAVE_ADDRESS);
    return RC_SUCCESS;
}

void UinitKcsDriver() {
    delete G_pKCSDriverAPI;
    // Null afterwards, so ExecuteCommand skips KCS and SetExpectedCompletionCode does nothing.
    G_pKCSDriverAPI = nullptr;
}

int InitLanTransport(TProcessRunner& rRunner, TClock& rClock) {
    // reset destroys any earlier exchange before the new one takes its place.
    G_pLanExchange.reset(new (std::nothrow) TLanExchange(GetLanTarget(), rRunner, rClock));
    return G_pLanExchange ? 0 : 1;
}

void UinitLanTransport() {
    G_pLanExchange.reset();
}

void SetExpectedCompletionCode(uint8_t u8Code) {
    if (G_pKCSDriverAPI) {
        G_pKCSDriverAPI->SetCompletionCode(u8Code);
    }
}

void SetBMCSlaveAddress(uint8_t u8Address) {
    G_chBMCAddress = u8Address;
}

uint8_t GetBMCSlaveAddress() {
    return G_chBMCAddress;
}

int IPMICommandConstructor() {
    ResetLanTarget();
    return 0;
}

int IPMICommandDestructor() {
    return 0;
}
