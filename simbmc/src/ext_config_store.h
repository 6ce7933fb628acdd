// The extended configuration items of the remote update: reservation, pieced
// writes and reads, and scripted wrong read-backs.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sim_types.h"

namespace simbmc {

/// Stores the remote-update items (CID 0x10, AIDs 1..6, index 0).
class TExtConfigStore {
  public:
    /// Uses the scenario's completion codes and read-back faults.
    explicit TExtConfigStore(const sScenarioTag& sScenario);

    /// Reserve Extended Configuration: a new reservation identifier.
    sReplyTag Reserve();
    /// Set Extended Configuration: one piece of an item's value.
    sReplyTag Set(const std::vector<std::uint8_t>& au8Req);
    /// Get Extended Configuration: up to the requested length of an item from
    /// an offset, answers no longer than uMaxReply bytes.
    sReplyTag Get(const std::vector<std::uint8_t>& au8Req, std::size_t uMaxReply);
    /// The value last written completely to item u8Aid (empty when never).
    const std::vector<std::uint8_t>& Value(std::uint8_t u8Aid) const;

  private:
    static constexpr std::size_t ITEM_COUNT = 7;  ///< AIDs 1..6, index 0 unused

    /// Checks reservation, CID, AID and index; a completion code or CC_OK.
    std::uint8_t CheckAddress(const std::vector<std::uint8_t>& au8Req) const;

    std::uint8_t m_u8SetCompletionCode;
    std::uint8_t m_u8GetCompletionCode;
    std::uint8_t m_u8Reservation = 0;
    std::array<std::vector<std::uint8_t>, ITEM_COUNT> m_aau8Value;    ///< what was written
    std::array<std::vector<std::uint8_t>, ITEM_COUNT> m_aau8Pending;  ///< pieces so far
    std::array<std::vector<std::uint8_t>, ITEM_COUNT> m_aau8Shown;    ///< what reads return
    struct sReadbackStateTag {
        sReadbackFaultTag sFault;
        std::uint32_t u32Used = 0;  ///< writes it has already spoiled
    };
    std::vector<sReadbackStateTag> m_asReadbackFaults;
};

}  // namespace simbmc
