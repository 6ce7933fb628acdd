#pragma once

#include <cstdint>

#include "output/return_codes.h"

/// Set Extended Configuration request.
struct sSetExtConfigCmdReqTag {
    uint8_t u8ReservationId;
    uint8_t u8CID;
    uint8_t u8AID;
    uint8_t u8Index;
    uint16_t u16Offset;    ///< least significant byte first on the wire
    uint8_t u8LastPiece;   ///< 1 when this piece ends the value
    uint8_t u8DataLength;  ///< not sent itself
    uint8_t au8Data[128];
};

/// Set Extended Configuration response.
struct sSetExtConfigCmdRespTag {
    uint8_t u8CompletionCode;
    uint8_t au8Data[128];  ///< [0]: bytes the BMC accepted
};

/// Get Extended Configuration request.
struct sGetExtConfigCmdReqTag {
    uint8_t u8ReservationId;
    uint8_t u8CID;
    uint8_t u8AID;
    uint8_t u8Index;
    uint16_t u16Offset;
    uint8_t u8ReadLength;
};

/// Get Extended Configuration response.
struct sGetExtConfigCmdRespTag {
    uint8_t u8CompletionCode;
    uint8_t u8CID;
    uint8_t u8AID;
    uint8_t u8Index;
    uint8_t u8DataLength;
    uint8_t au8Data[128];
};

eReturnCodeTag SetExtendedConfiguration(const sSetExtConfigCmdReqTag* psReq,
                                        sSetExtConfigCmdRespTag* psResp);
eReturnCodeTag GetExtendedConfiguration(const sGetExtConfigCmdReqTag* psReq,
                                        sGetExtConfigCmdRespTag* psResp);

eReturnCodeTag SetRemoteUpdateEnableConfig(uint8_t u8Value);
eReturnCodeTag GetRemoteUpdateEnableConfig(uint8_t* pu8Value);
eReturnCodeTag SetProtocolConfig(uint8_t u8Value);
eReturnCodeTag GetProtocolConfig(uint8_t* pu8Value);
eReturnCodeTag SetConnectionRetryConfig(uint8_t u8Value);
eReturnCodeTag GetConnectionRetryConfig(uint8_t* pu8Value);
eReturnCodeTag SetRetryIntervalConfig(uint8_t u8Value);
eReturnCodeTag GetRetryIntervalConfig(uint8_t* pu8Value);
eReturnCodeTag SetDelayTimeConfig(uint8_t u8Value);
eReturnCodeTag GetDelayTimeConfig(uint8_t* pu8Value);
/// Writes the length-prefixed URI in pieces of ten bytes.
eReturnCodeTag SetURIConfig(const uint8_t* pu8URIRecord);
/// Reads the length-prefixed URI into a 256-byte buffer.
eReturnCodeTag GetURIConfig(uint8_t* pu8URIRecord);
