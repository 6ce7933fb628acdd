/*
 * Reads and writes the remote-update items of the extended configuration over IPMI, one value in
 * one or more pieces under a single reservation. Each item call first takes a reservation, then
 * WritePiece or ReadPiece fills a request struct for each piece in order of offset.
 * SetExtendedConfiguration and GetExtendedConfiguration pack those structs into wire bytes, run
 * the command and check the answer. Only URI pieces carry secret flags: PieceSecrets picks them by
 * offset within the record and PlaceSecret moves them into the trace mask at the request's or
 * answer's data position.
 */
#include "ipmi/commands/ext_config_commands.h"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <string_view>

#include "ipmi/commands/command_sequence.h"
#include "ipmi/commands/fw_update_commands.h"
#include "output/argument_mask.h"
#include "output/message_output.h"

namespace {

/// Set request: reservation, CID, AID, index, offset low, offset high, last-piece flag.
constexpr uint16_t SET_HEADER_LEN = 7;
/// Get request: reservation, CID, AID, index, offset low, offset high, read length.
constexpr uint16_t GET_REQUEST_LEN = 7;
/// Get answer: CID, AID, index and data length come before the data.
constexpr int GET_ANSWER_DATA_LENGTH_AT = 3;
constexpr int GET_ANSWER_DATA_AT = 4;

/// The item's secret positions that a piece at u16Offset of u8Length bytes carries, by the
/// piece's own byte index; none outside the URI item.
tSecretBytes PieceSecrets(eExtConfigAIDTag eAID, const tUriSecretsTag& abUri, uint16_t u16Offset,
                          uint8_t u8Length) {
    // Starts with every bit clear, so an item other than the URI gives an empty mask.
    tSecretBytes abPiece;
    for (size_t i = 0; eAID == EXT_AID_URI && i < u8Length && i < abPiece.size(); ++i) {
        const size_t uPosition = u16Offset + i;
        // Piece byte i is record position u16Offset + i; for example, offset 10 with length 10
        // copies record bits 10 to 19 into piece bits 0 to 9.
        abPiece[i] = uPosition < abUri.size() && abUri[uPosition];
    }
    return abPiece;
}

/// Marks in a trace mask the secret bytes of a piece whose data begin at iAt.
void PlaceSecret(const tSecretBytes& abPiece, int iLength, int iAt,
                 uint8_t (&au8Mask)[IPMI_DATA_CAPACITY / 8]) {
    // For a Set, iAt is 7, so a secret piece byte 2 marks request byte 9. For a Get, iAt is 4, so
    // the same byte marks answer byte 6.
    for (int i = 0; i < iLength && i < static_cast<int>(abPiece.size()); ++i) {
        if (abPiece[i]) {
            MarkSecretByte(au8Mask, iAt + i);
        }
    }
}

/// Reads one piece of an item; 1 when fewer bytes came back than asked for.
eReturnCodeTag ReadPiece(uint8_t u8Reservation, eExtConfigAIDTag eAID, uint16_t u16Offset,
                         uint8_t u8Length, sGetExtConfigCmdRespTag* psResp,
                         const tUriSecretsTag& abSecret = {}) {
    sGetExtConfigCmdReqTag sReq{};
    sReq.u8ReservationId = u8Reservation;
    sReq.u8CID = EXT_CONFIG_CID_REMOTE_UPDATE;
    sReq.u8AID = eAID;
    // Every piece addresses index 0 of the item under the remote-update class.
    sReq.u8Index = 0;
    sReq.u16Offset = u16Offset;
    sReq.u8ReadLength = u8Length;
    sReq.abSecret = PieceSecrets(eAID, abSecret, u16Offset, u8Length);
    const eReturnCodeTag eResult = GetExtendedConfiguration(&sReq, psResp);
    if (eResult != RC_SUCCESS) {
        return eResult;
    }
    // A longer answer is accepted, and callers copy only the bytes they asked for.
    if (psResp->u8DataLength < u8Length) {
        Print(REDIRECT_DEBUG, "   Response data length is less than %d\n", u8Length);
        return RC_FAILED;
    }
    return RC_SUCCESS;
}

/// Writes one piece of an item.
eReturnCodeTag WritePiece(uint8_t u8Reservation, eExtConfigAIDTag eAID, uint16_t u16Offset,
                          bool bLast, const uint8_t* pu8Data, uint8_t u8Length,
                          const tUriSecretsTag& abSecret = {}) {
    sSetExtConfigCmdReqTag sReq{};
    sReq.u8ReservationId = u8Reservation;
    sReq.u8CID = EXT_CONFIG_CID_REMOTE_UPDATE;
    sReq.u8AID = eAID;
    sReq.u8Index = 0;
    sReq.u16Offset = u16Offset;
    sReq.u8LastPiece = bLast ? 1 : 0;
    sReq.u8DataLength = u8Length;
    memcpy(sReq.au8Data, pu8Data, u8Length);
    sReq.abSecret = PieceSecrets(eAID, abSecret, u16Offset, u8Length);
    sSetExtConfigCmdRespTag sResp{};
    return SetExtendedConfiguration(&sReq, &sResp);
}

/// The length of the next piece when `done` of `total` bytes are through.
uint8_t PieceLength(int iDone, int iTotal) {
    // The result never exceeds EXT_CONFIG_PIECE_LEN, so the cast keeps the value. With a total of
    // 26: done 0 gives 10, done 10 gives 10, and done 20 gives 6.
    return static_cast<uint8_t>(iDone + EXT_CONFIG_PIECE_LEN >= iTotal ? iTotal - iDone
                                                                       : EXT_CONFIG_PIECE_LEN);
}

}  // namespace

eReturnCodeTag SetExtendedConfiguration(const sSetExtConfigCmdReqTag* psReq,
                                        sSetExtConfigCmdRespTag* psResp) {
    // The data follow a 7-byte header in a buffer of IPMI_DATA_CAPACITY bytes. This bound is what
    // keeps the copy below inside it.
    if (psReq->u8DataLength > IPMI_DATA_CAPACITY - SET_HEADER_LEN) {
        return RC_FAILED;
    }
    // The offset goes low byte first; 0x0123 is sent as 0x23, 0x01. The rest of the buffer is
    // zeroed.
    uint8_t au8Request[IPMI_DATA_CAPACITY] = {
        psReq->u8ReservationId,
        psReq->u8CID,
        psReq->u8AID,
        psReq->u8Index,
        static_cast<uint8_t>(psReq->u16Offset & 0xFF),
        static_cast<uint8_t>(psReq->u16Offset >> 8),
        psReq->u8LastPiece,
    };
    memcpy(&au8Request[SET_HEADER_LEN], psReq->au8Data, psReq->u8DataLength);
    sTraceSecretTag sSecret{};
    PlaceSecret(psReq->abSecret, psReq->u8DataLength, SET_HEADER_LEN, sSecret.au8Request);
    sIPMIReqRespTag sRecord;
    const eReturnCodeTag eResult = RunIPMICommand(
        CMD_SET_EXT_CONFIG, au8Request, SET_HEADER_LEN + psReq->u8DataLength, &sRecord, sSecret);
    if (eResult != RC_SUCCESS) {
        return eResult;
    }
    // The completion code is stored before the count check, so a caller sees it even when
    // RC_FAILED follows.
    psResp->u8CompletionCode = sRecord.u8CompletionCode;
    // The answer is the accepted count, which the check below needs; nothing beyond what came
    // back is copied.
    const int iCopy = std::min<int>(psReq->u8DataLength, ResponseLength(&sRecord));
    for (int i = 0; i < iCopy; ++i) {
        psResp->au8Data[i] = ResponseByte(&sRecord, i);
    }
    // Byte 0 of the answer is the count the BMC accepted. Sending 10 bytes and getting back 6
    // fails even though the transport succeeded.
    if (ResponseByte(&sRecord, 0) != psReq->u8DataLength) {
        Print(REDIRECT_DEBUG, "   Response data length does not equal to 0x%02X\n",
              psReq->u8DataLength);
        return RC_FAILED;
    }
    return RC_SUCCESS;
}

eReturnCodeTag GetExtendedConfiguration(const sGetExtConfigCmdReqTag* psReq,
                                        sGetExtConfigCmdRespTag* psResp) {
    // The layout matches the Set header, except that the last byte is the read length instead of
    // the last-piece flag.
    const uint8_t au8Request[GET_REQUEST_LEN] = {
        psReq->u8ReservationId,
        psReq->u8CID,
        psReq->u8AID,
        psReq->u8Index,
        static_cast<uint8_t>(psReq->u16Offset & 0xFF),
        static_cast<uint8_t>(psReq->u16Offset >> 8),
        psReq->u8ReadLength,
    };
    sTraceSecretTag sSecret{};
    // Secret bytes are masked in the answer, where CID, AID, index and length come before the
    // data.
    PlaceSecret(psReq->abSecret, psReq->u8ReadLength, GET_ANSWER_DATA_AT, sSecret.au8Response);
    sIPMIReqRespTag sRecord;
    const eReturnCodeTag eResult =
        RunIPMICommand(CMD_GET_EXT_CONFIG, au8Request, sizeof au8Request, &sRecord, sSecret);
    if (eResult != RC_SUCCESS) {
        return eResult;
    }
    // The data length byte must be matched by data that came back. An answer fits the response
    // buffer, so the copy also stays inside the record's data.
    const uint8_t u8DataLength = ResponseByte(&sRecord, GET_ANSWER_DATA_LENGTH_AT);
    // A length byte of 10 requires at least 14 answer bytes.
    const eReturnCodeTag eHeld =
        RequireResponseBytes(CMD_GET_EXT_CONFIG, &sRecord, GET_ANSWER_DATA_AT + u8DataLength);
    if (eHeld != RC_SUCCESS) {
        return eHeld;
    }
    psResp->u8CompletionCode = sRecord.u8CompletionCode;
    // The response fields are filled before the identity checks, so psResp still holds the answer
    // when a check fails.
    psResp->u8CID = ResponseByte(&sRecord, 0);
    psResp->u8AID = ResponseByte(&sRecord, 1);
    psResp->u8Index = ResponseByte(&sRecord, 2);
    psResp->u8DataLength = u8DataLength;
    for (int i = 0; i < u8DataLength; ++i) {
        psResp->au8Data[i] = ResponseByte(&sRecord, GET_ANSWER_DATA_AT + i);
    }
    if (psResp->u8CID != psReq->u8CID) {
        Print(REDIRECT_DEBUG, "   Response CID does not equal to Request CID\n");
        return RC_FAILED;
    }
    if (psResp->u8AID != psReq->u8AID) {
        Print(REDIRECT_DEBUG, "   Response AID does not equal to Request AID\n");
        return RC_FAILED;
    }
    if (psResp->u8Index != psReq->u8Index) {
        Print(REDIRECT_DEBUG, "   Response Index field does not equal to Request Index field \n");
        return RC_FAILED;
    }
    return RC_SUCCESS;
}

// Each call takes a fresh reservation and writes a single piece at offset 0 that is flagged as
// last. A failed write becomes RC_FAILED, whatever the transport result was.
eReturnCodeTag SetExtConfigByte(eExtConfigAIDTag eAID, uint8_t u8Value) {
    uint8_t u8Reservation = 0;
    const eReturnCodeTag eReserved = ReserveExtendedConfiguration(&u8Reservation);
    if (eReserved != RC_SUCCESS) {
        return eReserved;
    }
    if (WritePiece(u8Reservation, eAID, 0, true, &u8Value, 1) != RC_SUCCESS) {
        return RC_FAILED;
    }
    return RC_SUCCESS;
}

// *pu8Value is written only on success and is left untouched on any failure.
eReturnCodeTag GetExtConfigByte(eExtConfigAIDTag eAID, uint8_t* pu8Value) {
    uint8_t u8Reservation = 0;
    const eReturnCodeTag eReserved = ReserveExtendedConfiguration(&u8Reservation);
    if (eReserved != RC_SUCCESS) {
        return eReserved;
    }
    sGetExtConfigCmdRespTag sResp{};
    const eReturnCodeTag eResult = ReadPiece(u8Reservation, eAID, 0, 1, &sResp);
    if (eResult == RC_SUCCESS) {
        *pu8Value = sResp.au8Data[0];
    }
    return eResult;
}

// Each of these wrappers only fixes the AID for SetExtConfigByte or GetExtConfigByte.
eReturnCodeTag SetRemoteUpdateEnableConfig(uint8_t u8Value) {
    return SetExtConfigByte(EXT_AID_REMOTE_UPDATE_ENABLE, u8Value);
}
eReturnCodeTag GetRemoteUpdateEnableConfig(uint8_t* pu8Value) {
    return GetExtConfigByte(EXT_AID_REMOTE_UPDATE_ENABLE, pu8Value);
}
eReturnCodeTag SetProtocolConfig(uint8_t u8Value) {
    return SetExtConfigByte(EXT_AID_PROTOCOL, u8Value);
}
eReturnCodeTag GetProtocolConfig(uint8_t* pu8Value) {
    return GetExtConfigByte(EXT_AID_PROTOCOL, pu8Value);
}
eReturnCodeTag SetConnectionRetryConfig(uint8_t u8Value) {
    return SetExtConfigByte(EXT_AID_CONNECTION_RETRY, u8Value);
}
eReturnCodeTag GetConnectionRetryConfig(uint8_t* pu8Value) {
    return GetExtConfigByte(EXT_AID_CONNECTION_RETRY, pu8Value);
}
eReturnCodeTag SetRetryIntervalConfig(uint8_t u8Value) {
    return SetExtConfigByte(EXT_AID_RETRY_INTERVAL, u8Value);
}
eReturnCodeTag GetRetryIntervalConfig(uint8_t* pu8Value) {
    return GetExtConfigByte(EXT_AID_RETRY_INTERVAL, pu8Value);
}
eReturnCodeTag SetDelayTimeConfig(uint8_t u8Value) {
    return SetExtConfigByte(EXT_AID_DELAY_TIME, u8Value);
}
eReturnCodeTag GetDelayTimeConfig(uint8_t* pu8Value) {
    return GetExtConfigByte(EXT_AID_DELAY_TIME, pu8Value);
}

tUriSecretsTag UriSecretPositions(const uint8_t* pu8URIRecord) {
    tUriSecretsTag abSecret;
    // Record byte 0 is the URI length and the characters start at byte 1.
    const std::string_view svUri(reinterpret_cast<const char*>(&pu8URIRecord[1]), pu8URIRecord[0]);
    for (const sTextSpanTag& sSpan : FindUriSecrets(svUri)) {
        for (size_t i = 0; i < sSpan.uLength; ++i) {
            // Span positions count from the first character, so they are shifted by one into
            // record positions. A span at 5 of length 3 sets bits 6, 7 and 8.
            abSecret.set(1 + sSpan.uStart + i);
        }
    }
    return abSecret;
}

eReturnCodeTag SetURIConfig(const uint8_t* pu8URIRecord) {
    // The length byte travels as the first byte of the value.
    const int iTotal = pu8URIRecord[0] + 1;
    // The write offsets index the record directly, so they line up with these positions without
    // any shift.
    const tUriSecretsTag abSecret = UriSecretPositions(pu8URIRecord);
    uint8_t u8Reservation = 0;
    const eReturnCodeTag eReserved = ReserveExtendedConfiguration(&u8Reservation);
    if (eReserved != RC_SUCCESS) {
        return eReserved;
    }
    for (int iOffset = 0; iOffset < iTotal;) {
        const uint8_t u8Piece = PieceLength(iOffset, iTotal);
        // Only the final piece carries the last-piece flag.
        const bool bLast = iOffset + u8Piece >= iTotal;
        // A failed piece stops the loop, and pieces written before it stay sent.
        if (WritePiece(u8Reservation, EXT_AID_URI, static_cast<uint16_t>(iOffset), bLast,
                       &pu8URIRecord[iOffset], u8Piece, abSecret) != RC_SUCCESS) {
            return RC_FAILED;
        }
        iOffset += u8Piece;
    }
    return RC_SUCCESS;
}

eReturnCodeTag GetURIConfig(uint8_t* pu8URIRecord, const uint8_t* pu8SentURIRecord) {
    const tUriSecretsTag abSecret =
        pu8SentURIRecord ? UriSecretPositions(pu8SentURIRecord) : tUriSecretsTag();
    uint8_t u8Reservation = 0;
    const eReturnCodeTag eReserved = ReserveExtendedConfiguration(&u8Reservation);
    if (eReserved != RC_SUCCESS) {
        return eReserved;
    }
    sGetExtConfigCmdRespTag sResp{};
    // The length byte is read on its own at offset 0, because its value decides how many
    // characters follow.
    eReturnCodeTag eResult = ReadPiece(u8Reservation, EXT_AID_URI, 0, 1, &sResp, abSecret);
    if (eResult != RC_SUCCESS) {
        return eResult;
    }
    const int iLength = sResp.au8Data[0];
    // pu8URIRecord needs room for 1 + iLength bytes, which is at most 256.
    pu8URIRecord[0] = static_cast<uint8_t>(iLength);
    // A length of 25 is read from offsets 1, 11 and 21 in pieces of 10, 10 and 5. These are record
    // offsets, so the mask from pu8SentURIRecord lines up with them. A length of 0 skips the loop.
    for (int iRead = 0; iRead < iLength;) {
        const uint8_t u8Piece = PieceLength(iRead, iLength);
        // The characters follow the length byte.
        eResult = ReadPiece(u8Reservation, EXT_AID_URI, static_cast<uint16_t>(iRead + 1), u8Piece,
                            &sResp, abSecret);
        if (eResult != RC_SUCCESS) {
            return eResult;
        }
        // ReadPiece has already ensured that at least u8Piece data bytes arrived, so only received
        // bytes are copied.
        memcpy(&pu8URIRecord[1 + iRead], sResp.au8Data, u8Piece);
        iRead += u8Piece;
    }
    return RC_SUCCESS;
}
