// Get Channel Cipher Suites as an IPMI 2.0 LAN client sends it before it has
// a session: an RMCP+ packet with session id 0. ipmi_sim drops such packets,
// so the simulator reads and answers this one request itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim_types.h"

namespace simbmc {

/// Get Channel Cipher Suites, application network function.
inline constexpr std::uint8_t CMD_GET_CHANNEL_CIPHER_SUITES = 0x54;

/// The IPMI request carried by a session-less RMCP+ packet.
struct sSessionlessRequestTag {
    std::uint8_t u8RsAddr = 0;
    std::uint8_t u8NetFn = 0;
    std::uint8_t u8RsLun = 0;
    std::uint8_t u8RqAddr = 0;
    std::uint8_t u8RqSeq = 0;
    std::uint8_t u8RqLun = 0;
    std::uint8_t u8Cmd = 0;
    std::vector<std::uint8_t> au8Data;
};

/// The request in a whole UDP packet when it is an unauthenticated,
/// unencrypted RMCP+ IPMI message outside a session with valid checksums.
std::optional<sSessionlessRequestTag> ParseSessionlessRmcpPlus(const std::uint8_t* pu8Packet,
                                                               std::size_t uLen);

/// The UDP packet answering sRequest; au8Reply starts with the completion code.
std::vector<std::uint8_t> BuildSessionlessRmcpPlusReply(const sSessionlessRequestTag& sRequest,
                                                        const std::vector<std::uint8_t>& au8Reply);

/// Answer to Get Channel Cipher Suites on the LAN channel u8LanChannel: the
/// suites the simulator's RMCP+ sessions really negotiate.
sReplyTag GetChannelCipherSuites(const std::vector<std::uint8_t>& au8Req,
                                 std::uint8_t u8LanChannel);

}  // namespace simbmc
