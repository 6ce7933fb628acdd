#pragma once

#include <cstdint>

#include "ipmi/transport/ipmi_request.h"
#include "output/return_codes.h"
#include "platform/clock.h"
#include "platform/process.h"

class TKCSDriverAPI;

/// The KCS transport instance; null unless InitKcsDriver succeeded.
extern TKCSDriverAPI* G_pKCSDriverAPI;
/// BMC slave address; 0 at start, 0x20 after InitKcsDriver.
extern uint8_t G_chBMCAddress;

/// Sends one request over the active transport: 0, 1 (failed, or no transport)
/// or 256 (every attempt failed).
eReturnCodeTag ExecuteCommand(uint8_t u8SlaveAddress, uint8_t u8NetFnLun, uint8_t u8Command,
                              sIPMIReqRespTag* psReqResp);

/// Loads and opens the driver library, whose retries pause on rClock; 0, or 12 when it cannot be
/// used.
eReturnCodeTag InitKcsDriver(TClock& rClock = GetClock());
/// Closes the driver library; harmless when it was never opened.
void UinitKcsDriver();
/// Makes the LAN transport for the connection values the command line stored: the tool runs
/// through rRunner, the retries pause on rClock. Requests go over it while G_EnableIPMILan is 1;
/// 0, or 1 when memory runs out.
int InitLanTransport(TProcessRunner& rRunner, TClock& rClock);
/// Drops the LAN transport; harmless when there is none.
void UinitLanTransport();
/// A completion code that counts as success over KCS besides 0 (until changed).
void SetExpectedCompletionCode(uint8_t u8Code);
/// Stores the slave address that the command functions send to.
void SetBMCSlaveAddress(uint8_t u8Address);
/// The slave address that the command functions send to.
uint8_t GetBMCSlaveAddress();

/// Start-up hook of the command set: the LAN target back to its start state; 0.
int IPMICommandConstructor();
/// Shut-down hook of the command set; nothing to do, 0.
int IPMICommandDestructor();
