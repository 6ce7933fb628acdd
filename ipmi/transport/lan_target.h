#pragma once

#include <cstdint>

#include "ipmi/transport/ipmi_lan_command.h"

/// 1 = talk to the BMC over the LAN through ipmitool (any of -H, -U, -P given).
extern int32_t G_EnableIPMILan;
/// Cipher suite for lanplus, copied after the BMC search; 255 = none.
extern int32_t G_u8CipherValue;

/// Each stores the text as the LAN tool's connection value, or returns -1 and leaves the
/// field empty when it is longer than its field (host 15, the others 39 characters).
int SetLanHostIP(const char* pchText);
int SetLanUserName(const char* pchText);
int SetLanPassWord(const char* pchText);
int SetLanInterface(const char* pchText);

const char* GetLanHostIP();
const char* GetLanUserName();
const char* GetLanPassWord();
const char* GetLanInterface();

/// The values the LAN tool's command is built from, as they stand now; the LAN transport takes
/// them once, when it is made.
sLanTargetTag GetLanTarget();

/// The transport's start state: the LAN off, interface "lan", no host, user or password,
/// no cipher suite.
void ResetLanTarget();
