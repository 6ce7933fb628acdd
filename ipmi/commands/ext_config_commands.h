#pragma once

#include <bitset>
#include <cstdint>

#include "ipmi/transport/ipmi_request.h"
#include "output/return_codes.h"

/// Data bytes of a piece that belong to a secret part of the URI; the traces mask them, whatever
/// the BMC sends back in their place. Set from the URI that is written, carried by each request.
using tSecretBytes = std::bitset<IPMI_DATA_CAPACITY>;

/// Set Extended Configuration request: one piece of an item's value.
struct sSetExtConfigCmdReqTag {
    uint8_t u8ReservationId;
    uint8_t u8CID;
    uint8_t u8AID;
    uint8_t u8Index;
    uint16_t u16Offset;    ///< least significant byte first on the wire
    uint8_t u8LastPiece;   ///< 1 when this piece ends the value
    uint8_t u8DataLength;  ///< not sent itself
    uint8_t au8Data[128];
    tSecretBytes abSecret{};  ///< not sent: which of au8Data the traces mask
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
    tSecretBytes abSecret{};  ///< not sent: which of the answer's data bytes the traces mask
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

/// Configuration class that holds every remote-update item.
constexpr uint8_t EXT_CONFIG_CID_REMOTE_UPDATE = 0x10;

/// Attribute identifiers of the remote-update items.
enum eExtConfigAIDTag : uint8_t {
    EXT_AID_REMOTE_UPDATE_ENABLE = 1,
    EXT_AID_PROTOCOL = 2,
    EXT_AID_URI = 3,  ///< length-prefixed text, written and read in pieces
    EXT_AID_CONNECTION_RETRY = 4,
    EXT_AID_RETRY_INTERVAL = 5,
    EXT_AID_DELAY_TIME = 6,
};

/// Bytes of an item that one Set or Get carries at most.
constexpr uint8_t EXT_CONFIG_PIECE_LEN = 10;

/// Set Extended Configuration; the raw transport result on failure, 1 when the BMC accepted
/// a different number of bytes than were sent.
eReturnCodeTag SetExtendedConfiguration(const sSetExtConfigCmdReqTag* psReq,
                                        sSetExtConfigCmdRespTag* psResp);
/// Get Extended Configuration; the raw transport result on failure, 1 when the answer names
/// another item than the request.
eReturnCodeTag GetExtendedConfiguration(const sGetExtConfigCmdReqTag* psReq,
                                        sGetExtConfigCmdRespTag* psResp);

/// Writes a one-byte item under a new reservation: 0, the reservation's result, or 1.
eReturnCodeTag SetExtConfigByte(eExtConfigAIDTag eAID, uint8_t u8Value);
/// Reads a one-byte item under a new reservation: 0, the reservation's or the read's result,
/// or 1 when the answer carries no data byte.
eReturnCodeTag GetExtConfigByte(eExtConfigAIDTag eAID, uint8_t* pu8Value);

/// Writes the remote update enable item.
eReturnCodeTag SetRemoteUpdateEnableConfig(uint8_t u8Value);
/// Reads the remote update enable item.
eReturnCodeTag GetRemoteUpdateEnableConfig(uint8_t* pu8Value);
/// Writes the transfer protocol item.
eReturnCodeTag SetProtocolConfig(uint8_t u8Value);
/// Reads the transfer protocol item.
eReturnCodeTag GetProtocolConfig(uint8_t* pu8Value);
/// Writes the connection retry count item.
eReturnCodeTag SetConnectionRetryConfig(uint8_t u8Value);
/// Reads the connection retry count item.
eReturnCodeTag GetConnectionRetryConfig(uint8_t* pu8Value);
/// Writes the connection retry interval item.
eReturnCodeTag SetRetryIntervalConfig(uint8_t u8Value);
/// Reads the connection retry interval item.
eReturnCodeTag GetRetryIntervalConfig(uint8_t* pu8Value);
/// Writes the update delay time item.
eReturnCodeTag SetDelayTimeConfig(uint8_t u8Value);
/// Reads the update delay time item.
eReturnCodeTag GetDelayTimeConfig(uint8_t* pu8Value);
/// Positions in a URI record, its length byte at 0.
using tUriSecretsTag = std::bitset<1 + 255>;
/// The positions in a URI record of the URI's secret parts.
tUriSecretsTag UriSecretPositions(const uint8_t* pu8URIRecord);

/// Writes the length-prefixed URI in pieces of ten bytes; the traces mask its secret parts.
eReturnCodeTag SetURIConfig(const uint8_t* pu8URIRecord);
/// Reads the length-prefixed URI into a 256-byte buffer. The traces of the pieces read mask the
/// positions where pu8SentURIRecord, the URI that was written (null: none), has secret parts.
eReturnCodeTag GetURIConfig(uint8_t* pu8URIRecord, const uint8_t* pu8SentURIRecord = nullptr);
