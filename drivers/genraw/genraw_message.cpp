/*
 * Builds the kernel's request record for the BMC or a bridged IPMB slave, recognises the response
 * that belongs to a request by its message id, and splits a response into its completion code and
 * data. The unpacker writes no more than the caller's buffer holds and reports how much it stored.
 */
#include "drivers/genraw/genraw_message.h"

#include <cerrno>
#include <cstring>

void GenRawPackRequest(sGenRawRequestTag* psRequest, bool bBridged, uint8_t u8SlaveAddress,
                       uint8_t u8NetFnLun, uint8_t u8Command, uint8_t* pu8Data, uint8_t u8DataLen,
                       long lMsgId) {
    // Zeroing first leaves the union's unused bytes and all unset fields at zero.
    memset(psRequest, 0, sizeof *psRequest);
    // The low two bits of the netfn/LUN byte are the LUN; the kernel wants them apart.
    const uint8_t u8Lun = u8NetFnLun & 3;
    if (bBridged) {
        psRequest->uAddr.sIPMB.addr_type = IPMI_IPMB_ADDR_TYPE;
        psRequest->uAddr.sIPMB.channel = 0;  // the primary IPMB
        psRequest->uAddr.sIPMB.slave_addr = u8SlaveAddress;
        psRequest->uAddr.sIPMB.lun = u8Lun;
        psRequest->sReq.addr_len = sizeof psRequest->uAddr.sIPMB;
    } else {
        psRequest->uAddr.sSystem.addr_type = IPMI_SYSTEM_INTERFACE_ADDR_TYPE;
        psRequest->uAddr.sSystem.channel = IPMI_BMC_CHANNEL;
        psRequest->uAddr.sSystem.lun = u8Lun;
        psRequest->sReq.addr_len = sizeof psRequest->uAddr.sSystem;
    }
    psRequest->sReq.addr = reinterpret_cast<unsigned char*>(&psRequest->uAddr);
    psRequest->sReq.msgid = lMsgId;
    // The upper six bits are the netfn: 0x1B gives netfn 6 and LUN 3.
    psRequest->sReq.msg.netfn = u8NetFnLun >> 2;
    psRequest->sReq.msg.cmd = u8Command;
    psRequest->sReq.msg.data = pu8Data;
    psRequest->sReq.msg.data_len = u8DataLen;
}

bool GenRawIsResponseTo(const ipmi_recv* psReceived, long lMsgId) {
    return psReceived->recv_type == IPMI_RESPONSE_RECV_TYPE && psReceived->msgid == lMsgId;
}

int GenRawUnpackResponse(const uint8_t* pu8Message, uint16_t u16MessageLen,
                         uint8_t* pu8CompletionCode, uint8_t* pu8RespData, uint16_t* pu16RespLen) {
    // The completion code is left untouched here; only the length says no data came.
    if (u16MessageLen == 0) {
        *pu16RespLen = 0;
        return EPROTO;
    }
    *pu8CompletionCode = pu8Message[0];
    uint16_t u16DataLen = u16MessageLen - 1;
    // Extra data is dropped quietly: a 10-byte message with room for 4 stores 4 of its 9 data
    // bytes.
    if (u16DataLen > *pu16RespLen) {
        u16DataLen = *pu16RespLen;
    }
    if (u16DataLen) {
        memcpy(pu8RespData, pu8Message + 1, u16DataLen);
    }
    *pu16RespLen = u16DataLen;
    return 0;
}
