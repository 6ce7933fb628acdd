#include "lan_cipher_suites.h"

#include <algorithm>

namespace simbmc {
namespace {

/// RMCP header of an IPMI message: version 6, reserved, no ack, class IPMI.
constexpr std::uint8_t RMCP_HEADER[] = {0x06, 0x00, 0xFF, 0x07};
/// Authentication type that marks the RMCP+ session header.
constexpr std::uint8_t AUTHTYPE_RMCP_PLUS = 0x06;
/// Payload type IPMI with the encrypted and authenticated bits clear.
constexpr std::uint8_t PAYLOAD_IPMI_PLAIN = 0x00;
/// RMCP header, auth type, payload type, session id, sequence, length (LE16).
constexpr std::size_t SESSION_HEADER = 4 + 1 + 1 + 4 + 4 + 2;
/// rsAddr, netFn/rsLUN, checksum, rqAddr, rqSeq/rqLUN, cmd, checksum.
constexpr std::size_t IPMI_OVERHEAD = 7;

/// Request bytes: channel, payload type, list index.
constexpr std::size_t REQUEST_LENGTH = 3;
constexpr std::uint8_t CHANNEL_MASK = 0x0F;
constexpr std::uint8_t CHANNEL_CURRENT = 0x0E;
constexpr std::uint8_t PAYLOAD_TYPE_MASK = 0x3F;
constexpr std::uint8_t PAYLOAD_TYPE_SOL = 0x01;  ///< the highest type that uses the suites
constexpr std::uint8_t LIST_BY_SUITE = 0x80;     ///< else: the algorithms alone
constexpr std::uint8_t LIST_INDEX_MASK = 0x3F;
constexpr std::size_t BYTES_PER_INDEX = 16;
/// Record tags: a standard suite follows, and the algorithm kinds.
constexpr std::uint8_t RECORD_STANDARD_SUITE = 0xC0;
constexpr std::uint8_t TAG_INTEGRITY = 0x40;
constexpr std::uint8_t TAG_CONFIDENTIALITY = 0x80;

/// One standard cipher suite by its algorithm numbers.
struct sCipherSuiteTag {
    std::uint8_t u8Id;
    std::uint8_t u8Auth;   ///< 0 none, 1 RAKP-HMAC-SHA1, 2 RAKP-HMAC-MD5
    std::uint8_t u8Integ;  ///< 0 none, 1 HMAC-SHA1-96
    std::uint8_t u8Conf;   ///< 0 none, 1 AES-CBC-128
};

// The standard suites with which ipmi_sim's RMCP+ sessions really come up
// against ipmitool, in the order of their numbers. It lists more in a session
// (xRC4, HMAC-MD5-128 and MD5-128 integrity), but none of those suites opens
// one, and it has no SHA-256 at all; a client that picked them would fail.
constexpr sCipherSuiteTag AS_SUITES[] = {
    {0, 0, 0, 0}, {1, 1, 0, 0}, {2, 1, 1, 0}, {3, 1, 1, 1}, {6, 2, 0, 0},
};

std::uint8_t Checksum(const std::uint8_t* pu8, std::size_t uLen) {
    std::uint8_t u8Sum = 0;
    for (std::size_t i = 0; i < uLen; ++i) {
        u8Sum = static_cast<std::uint8_t>(u8Sum + pu8[i]);
    }
    return static_cast<std::uint8_t>(-u8Sum);
}

std::uint32_t Le32(const std::uint8_t* pu8) {
    return pu8[0] | (pu8[1] << 8) | (pu8[2] << 16) | (static_cast<std::uint32_t>(pu8[3]) << 24);
}

/// The records of every suite, or each algorithm once, as the list index asks.
std::vector<std::uint8_t> CipherSuiteList(bool bBySuite) {
    std::vector<std::uint8_t> au8List;
    auto AddOnce = [&au8List](std::uint8_t u8Tag) {
        if (std::find(au8List.begin(), au8List.end(), u8Tag) == au8List.end()) {
            au8List.push_back(u8Tag);
        }
    };
    for (const auto& sSuite : AS_SUITES) {
        std::uint8_t au8Algorithms[] = {
            sSuite.u8Auth, static_cast<std::uint8_t>(TAG_INTEGRITY | sSuite.u8Integ),
            static_cast<std::uint8_t>(TAG_CONFIDENTIALITY | sSuite.u8Conf)};
        if (bBySuite) {
            au8List.push_back(RECORD_STANDARD_SUITE);
            au8List.push_back(sSuite.u8Id);
            au8List.insert(au8List.end(), std::begin(au8Algorithms), std::end(au8Algorithms));
        } else {
            for (std::uint8_t u8Tag : au8Algorithms) {
                AddOnce(u8Tag);
            }
        }
    }
    return au8List;
}

}  // namespace

std::optional<sSessionlessRequestTag> ParseSessionlessRmcpPlus(const std::uint8_t* pu8Packet,
                                                               std::size_t uLen) {
    if (uLen < SESSION_HEADER + IPMI_OVERHEAD ||
        !std::equal(std::begin(RMCP_HEADER), std::end(RMCP_HEADER), pu8Packet) ||
        pu8Packet[4] != AUTHTYPE_RMCP_PLUS || pu8Packet[5] != PAYLOAD_IPMI_PLAIN ||
        Le32(pu8Packet + 6) != 0 || Le32(pu8Packet + 10) != 0) {
        return std::nullopt;
    }
    std::size_t uPayload = pu8Packet[14] | (pu8Packet[15] << 8);
    const std::uint8_t* pu8Msg = pu8Packet + SESSION_HEADER;
    if (uPayload < IPMI_OVERHEAD || uPayload > uLen - SESSION_HEADER ||
        Checksum(pu8Msg, 2) != pu8Msg[2] ||
        Checksum(pu8Msg + 3, uPayload - 4) != pu8Msg[uPayload - 1]) {
        return std::nullopt;
    }
    sSessionlessRequestTag sRequest;
    sRequest.u8RsAddr = pu8Msg[0];
    sRequest.u8NetFn = pu8Msg[1] >> 2;
    sRequest.u8RsLun = pu8Msg[1] & 0x03;
    sRequest.u8RqAddr = pu8Msg[3];
    sRequest.u8RqSeq = pu8Msg[4] >> 2;
    sRequest.u8RqLun = pu8Msg[4] & 0x03;
    sRequest.u8Cmd = pu8Msg[5];
    sRequest.au8Data.assign(pu8Msg + 6, pu8Msg + uPayload - 1);
    return sRequest;
}

std::vector<std::uint8_t> BuildSessionlessRmcpPlusReply(const sSessionlessRequestTag& sRequest,
                                                        const std::vector<std::uint8_t>& au8Reply) {
    std::vector<std::uint8_t> au8Msg = {
        sRequest.u8RqAddr,
        static_cast<std::uint8_t>(((sRequest.u8NetFn | 1) << 2) | sRequest.u8RqLun),
        0,
        sRequest.u8RsAddr,
        static_cast<std::uint8_t>((sRequest.u8RqSeq << 2) | sRequest.u8RsLun),
        sRequest.u8Cmd};
    au8Msg[2] = Checksum(au8Msg.data(), 2);
    au8Msg.insert(au8Msg.end(), au8Reply.begin(), au8Reply.end());
    au8Msg.push_back(Checksum(au8Msg.data() + 3, au8Msg.size() - 3));

    std::vector<std::uint8_t> au8Packet(std::begin(RMCP_HEADER), std::end(RMCP_HEADER));
    au8Packet.push_back(AUTHTYPE_RMCP_PLUS);
    au8Packet.push_back(PAYLOAD_IPMI_PLAIN);
    au8Packet.insert(au8Packet.end(), 8, 0);  // session id and sequence: outside a session
    au8Packet.push_back(static_cast<std::uint8_t>(au8Msg.size()));
    au8Packet.push_back(static_cast<std::uint8_t>(au8Msg.size() >> 8));
    au8Packet.insert(au8Packet.end(), au8Msg.begin(), au8Msg.end());
    return au8Packet;
}

sReplyTag GetChannelCipherSuites(const std::vector<std::uint8_t>& au8Req,
                                 std::uint8_t u8LanChannel) {
    if (au8Req.size() != REQUEST_LENGTH) {
        return {true, {CC_REQUEST_LENGTH_INVALID}};
    }
    std::uint8_t u8Channel = au8Req[0] & CHANNEL_MASK;
    if ((u8Channel != CHANNEL_CURRENT && u8Channel != u8LanChannel) ||
        (au8Req[1] & PAYLOAD_TYPE_MASK) > PAYLOAD_TYPE_SOL) {
        return {true, {CC_INVALID_DATA_FIELD}};
    }
    std::vector<std::uint8_t> au8List = CipherSuiteList((au8Req[2] & LIST_BY_SUITE) != 0);
    std::size_t uStart = (au8Req[2] & LIST_INDEX_MASK) * BYTES_PER_INDEX;
    sReplyTag sReply{true, {CC_OK, u8LanChannel}};
    if (uStart < au8List.size()) {
        // A piece shorter than 16 bytes tells the client the list has ended.
        std::size_t uCount = std::min(BYTES_PER_INDEX, au8List.size() - uStart);
        sReply.au8Data.insert(sReply.au8Data.end(), au8List.begin() + uStart,
                              au8List.begin() + uStart + uCount);
    }
    return sReply;
}

}  // namespace simbmc
