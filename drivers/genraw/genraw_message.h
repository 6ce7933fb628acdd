#pragma once

// linux/ipmi.h uses the ioctl number macros without including them.
#include <sys/ioctl.h>
// (keep this order)
#include <linux/ipmi.h>

#include <cstdint>

/// One request to the kernel's IPMI device, with the address it points to.
/// The record must stay in place while the kernel reads it (sReq points into it).
struct sGenRawRequestTag {
    union {
        ipmi_system_interface_addr sSystem;
        ipmi_ipmb_addr sIPMB;
    } uAddr;
    ipmi_req sReq;
};

/// Fills the request: the BMC through the system interface, or, when bBridged, the IPMB
/// slave on channel 0. The data are not copied; pu8Data must outlive the send.
void GenRawPackRequest(sGenRawRequestTag* psRequest, bool bBridged, uint8_t u8SlaveAddress,
                       uint8_t u8NetFnLun, uint8_t u8Command, uint8_t* pu8Data, uint8_t u8DataLen,
                       long lMsgId);

/// True when the received message is the response to the request sent with lMsgId;
/// events, commands and late responses to earlier requests are not.
bool GenRawIsResponseTo(const ipmi_recv* psReceived, long lMsgId);

/// Splits a response message (completion code first) into the completion code and at most
/// *pu16RespLen data bytes; *pu16RespLen becomes the number stored. 0, or EPROTO for a
/// message without a completion code.
int GenRawUnpackResponse(const uint8_t* pu8Message, uint16_t u16MessageLen,
                         uint8_t* pu8CompletionCode, uint8_t* pu8RespData, uint16_t* pu16RespLen);
