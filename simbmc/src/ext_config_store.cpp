/*
 * Stores the remote-update configuration items and serves the Reserve, Set and Get requests for
 * them. Set and Get first pass CheckAddress, which asks for the latest reservation and a valid
 * item address. Set collects pieces in m_aau8Pending and commits them on the last piece. A commit
 * goes to m_aau8Value, which Value returns, and to m_aau8Shown, which Get reads. A scripted
 * read-back fault may replace the shown copy, so Get can return bytes other than those written
 * while Value keeps the written ones.
 */
#include "ext_config_store.h"

#include <algorithm>

namespace simbmc {
namespace {

/// The configuration class of the remote-update items.
constexpr std::uint8_t CID_REMOTE_UPDATE = 0x10;
/// Request layout shared by Set and Get: reservation, CID, AID, index, offset.
constexpr std::size_t POS_RESERVATION = 0;
constexpr std::size_t POS_CID = 1;
constexpr std::size_t POS_AID = 2;
constexpr std::size_t POS_INDEX = 3;
constexpr std::size_t POS_OFFSET = 4;  ///< 16 bits, least significant byte first
/// Set: last-piece flag, then the data.
constexpr std::size_t POS_LAST_PIECE = 6;
constexpr std::size_t SET_HEADER = 7;
/// Get: the read length closes the request.
constexpr std::size_t POS_READ_LENGTH = 6;
constexpr std::size_t GET_REQUEST = 7;
/// Get answer before the data: completion code, CID, AID, index, length.
constexpr std::size_t GET_REPLY_HEADER = 5;

// The offset is stored low byte first, so the bytes 0x34 then 0x12 give 0x1234.
std::size_t Offset(const std::vector<std::uint8_t>& au8Req) {
    return au8Req[POS_OFFSET] | (au8Req[POS_OFFSET + 1] << 8);
}

}  // namespace

TExtConfigStore::TExtConfigStore(const sScenarioTag& sScenario)
    : m_u8SetCompletionCode(sScenario.u8ExtSetCompletionCode),
      m_u8GetCompletionCode(sScenario.u8ExtGetCompletionCode) {
    for (const auto& sFault : sScenario.asReadbackFaults) {
        m_asReadbackFaults.push_back({sFault, 0});
    }
}

sReplyTag TExtConfigStore::Reserve() {
    // Identifiers run 1..255; 0 would look like "no reservation".
    m_u8Reservation = static_cast<std::uint8_t>(m_u8Reservation == 0xFF ? 1 : m_u8Reservation + 1);
    // Only the newest identifier is accepted by CheckAddress, so each call makes the one before it
    // stale.
    return {true, {CC_OK, m_u8Reservation}};
}

std::uint8_t TExtConfigStore::CheckAddress(const std::vector<std::uint8_t>& au8Req) const {
    // Before any Reserve the identifier is still 0, so every Set and Get is refused until a
    // reservation exists.
    if (m_u8Reservation == 0 || au8Req[POS_RESERVATION] != m_u8Reservation) {
        return CC_RESERVATION_CANCELLED;
    }
    // Only AIDs 1..6 at index 0 of the remote-update class are accepted.
    if (au8Req[POS_CID] != CID_REMOTE_UPDATE || au8Req[POS_AID] == 0 ||
        au8Req[POS_AID] >= ITEM_COUNT || au8Req[POS_INDEX] != 0) {
        return CC_INVALID_DATA_FIELD;
    }
    return CC_OK;
}

sReplyTag TExtConfigStore::Set(const std::vector<std::uint8_t>& au8Req) {
    if (au8Req.size() < SET_HEADER) {
        return {true, {CC_REQUEST_LENGTH_INVALID}};
    }
    std::uint8_t u8Check = CheckAddress(au8Req);
    if (u8Check != CC_OK) {
        return {true, {u8Check}};
    }
    std::uint8_t u8Aid = au8Req[POS_AID];
    std::size_t uOffset = Offset(au8Req);
    // A 12-byte request carries 12 - 7 = 5 data bytes.
    std::size_t uCount = au8Req.size() - SET_HEADER;
    auto& au8Pending = m_aau8Pending[u8Aid];
    // Offset 0 starts a new value. Later pieces extend it.
    if (uOffset == 0) {
        au8Pending.clear();
    }
    // The buffer is cut or grown so that it ends exactly at this piece's last byte.
    au8Pending.resize(uOffset + uCount);
    std::copy(au8Req.begin() + SET_HEADER, au8Req.end(), au8Pending.begin() + uOffset);
    // Only a last-piece flag of exactly 1 commits. Any other value leaves the pieces pending.
    if (au8Req[POS_LAST_PIECE] == 1) {
        m_aau8Value[u8Aid] = au8Pending;
        m_aau8Shown[u8Aid] = au8Pending;
        for (auto& sState : m_asReadbackFaults) {
            const sReadbackFaultTag& sFault = sState.sFault;
            // A fault with zero rounds spoils every write to its item. The break means each write
            // is spoiled by at most the first fault that still has rounds left.
            if (sFault.u8Aid == u8Aid &&
                (sFault.u32Rounds == 0 || sState.u32Used < sFault.u32Rounds)) {
                ++sState.u32Used;
                m_aau8Shown[u8Aid] = sFault.au8Value;
                break;
            }
        }
    }
    // The count byte echoes the data bytes this piece carried, truncated to 8 bits.
    return {true, {m_u8SetCompletionCode, static_cast<std::uint8_t>(uCount)}};
}

sReplyTag TExtConfigStore::Get(const std::vector<std::uint8_t>& au8Req, std::size_t uMaxReply) {
    if (au8Req.size() != GET_REQUEST) {
        return {true, {CC_REQUEST_LENGTH_INVALID}};
    }
    std::uint8_t u8Check = CheckAddress(au8Req);
    if (u8Check != CC_OK) {
        return {true, {u8Check}};
    }
    const auto& au8Shown = m_aau8Shown[au8Req[POS_AID]];
    std::size_t uOffset = Offset(au8Req);
    // An offset at or past the end leaves nothing to read, and the reply is then only the header.
    std::size_t uAvailable = uOffset < au8Shown.size() ? au8Shown.size() - uOffset : 0;
    // With 10 shown bytes, offset 4, read length 16 and uMaxReply 10: available 6, room 10 - 5 =
    // 5, so 5 bytes are returned.
    std::size_t uCount =
        std::min<std::size_t>({au8Req[POS_READ_LENGTH], uAvailable,
                               uMaxReply > GET_REPLY_HEADER ? uMaxReply - GET_REPLY_HEADER : 0});
    sReplyTag sReply{true,
                     {m_u8GetCompletionCode, au8Req[POS_CID], au8Req[POS_AID], au8Req[POS_INDEX],
                      static_cast<std::uint8_t>(uCount)}};
    if (uCount > 0) {
        sReply.au8Data.insert(sReply.au8Data.end(), au8Shown.begin() + uOffset,
                              au8Shown.begin() + uOffset + uCount);
    }
    return sReply;
}

const std::vector<std::uint8_t>& TExtConfigStore::Value(std::uint8_t u8Aid) const {
    static const std::vector<std::uint8_t> au8None;
    // Out-of-range AIDs get a shared empty vector, so the returned reference stays valid.
    return u8Aid < ITEM_COUNT ? m_aau8Value[u8Aid] : au8None;
}

}  // namespace simbmc
