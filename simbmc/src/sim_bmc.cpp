/*
 * Simulates a BMC answering IPMI requests. Handle first applies the Cold Reset silence, then the
 * scenario's fault rules, then finds the member handler for the NetFn and command in a fixed table
 * and cuts its answer to the caller's limit. Firmware updates and extended configuration are
 * handed to m_oUpdate and m_oExtConfig, which are built from the same scenario. Reset To Default
 * keeps its own handle and poll counter, and the FRU image is built once at construction.
 */
#include "sim_bmc.h"

#include <algorithm>

#include "fru_image.h"

namespace simbmc {
namespace {

/// Get Device ID answer fields that the scenario does not change.
constexpr std::uint8_t DEVICE_ID = 0x20;
constexpr std::uint8_t DEVICE_REVISION = 0x01;
/// Bit 7 of Firmware Revision 1: the host masks it, so it is set to prove that.
constexpr std::uint8_t FW_REV1_BUSY_BIT = 0x80;
constexpr std::uint8_t IPMI_VERSION_2_0 = 0x02;
constexpr std::uint8_t DEVICE_SUPPORT = 0xBF;  // sensor, SDR, SEL, FRU, IPMB, chassis
/// Read FRU Data: device, offset (16 bits), count; answers carry a count byte.
constexpr std::size_t FRU_READ_REQUEST = 4;
constexpr std::size_t FRU_REPLY_OVERHEAD = 2;  // completion code and count
/// Reset To Default is started with this request byte.
constexpr std::uint8_t RESET_TO_DEFAULT_START = 0xFF;
/// Get Reset To Default Status: 0 busy, 1 done.
constexpr std::uint8_t RESET_TO_DEFAULT_BUSY = 0x00;
constexpr std::uint8_t RESET_TO_DEFAULT_DONE = 0x01;

}  // namespace

// Handle searches this table in order, and any pair not listed gets CC_INVALID_COMMAND.
// StandardCommands reports only the entries outside the firmware and OEM NetFns.
const TSimBmc::sCommandTag TSimBmc::AS_COMMANDS[] = {
    {NETFN_APP, 0x01, &TSimBmc::GetDeviceId},
    {NETFN_APP, 0x02, &TSimBmc::ColdReset},
    {NETFN_STORAGE, 0x10, &TSimBmc::GetFruAreaInfo},
    {NETFN_STORAGE, 0x11, &TSimBmc::ReadFruData},
    {NETFN_FIRMWARE, 0x01, &TSimBmc::UpdateFirmware},
    {NETFN_FIRMWARE, 0x02, &TSimBmc::GetUpdateStatus},
    {NETFN_FIRMWARE, 0x04, &TSimBmc::UpdatePhase},
    {NETFN_OEM, 0x01, &TSimBmc::ReserveExtConfig},
    {NETFN_OEM, 0x02, &TSimBmc::GetExtConfig},
    {NETFN_OEM, 0x03, &TSimBmc::SetExtConfig},
    {NETFN_OEM, 0x04, &TSimBmc::SetResetToDefault},
    {NETFN_OEM, 0x05, &TSimBmc::GetResetToDefaultStatus},
    {NETFN_OEM, 0x12, &TSimBmc::GetFcbVersion},
};

// The helpers receive the member m_sScenario, not the moved-from parameter. The FRU image is built
// here from the product name only once, so later changes to the scenario do not reach it.
TSimBmc::TSimBmc(sScenarioTag sScenario, TClockFn fnClock, std::unique_ptr<TVirtualMedia> pMedia)
    : m_sScenario(std::move(sScenario)),
      m_fnClock(std::move(fnClock)),
      m_oFaults(m_sScenario.asFaults),
      m_oExtConfig(m_sScenario),
      m_oUpdate(m_sScenario, std::move(pMedia)),
      m_au8Fru(BuildFruImage(m_sScenario.strProductName)) {}

std::vector<std::pair<std::uint8_t, std::uint8_t>> TSimBmc::StandardCommands() {
    std::vector<std::pair<std::uint8_t, std::uint8_t>> aPairs;
    // Only entries whose NetFn is neither NETFN_FIRMWARE nor NETFN_OEM are collected, in table
    // order.
    for (const auto& sCommand : AS_COMMANDS) {
        if (sCommand.u8NetFn != NETFN_FIRMWARE && sCommand.u8NetFn != NETFN_OEM) {
            aPairs.emplace_back(sCommand.u8NetFn, sCommand.u8Cmd);
        }
    }
    return aPairs;
}

bool TSimBmc::Silent() const {
    // The deadline is set as clock plus a count of seconds, so the clock is read as seconds.
    return m_fnClock() < m_dSilentUntil;
}

sReplyTag TSimBmc::Handle(std::uint8_t u8NetFn, std::uint8_t u8Cmd,
                          const std::vector<std::uint8_t>& au8Req, std::size_t uMaxReply) {
    // Because this returns before Match, requests that arrive during the silence are never offered
    // to the fault rules.
    if (Silent()) {
        return {false, {}};
    }
    // A faulted request is lost or refused before the BMC acts on it; a short answer is cut
    // after the BMC acted.
    const sFaultRuleTag* psFault = m_oFaults.Match(u8NetFn, u8Cmd);
    if (psFault && psFault->eKind == FAULT_NO_ANSWER) {
        return {false, {}};
    }
    if (psFault && psFault->eKind == FAULT_COMPLETION_CODE) {
        return {true, {psFault->u8CompletionCode}};
    }
    // Only short-answer rules reach this loop, because no-answer and completion-code rules have
    // already returned.
    for (const auto& sCommand : AS_COMMANDS) {
        if (sCommand.u8NetFn == u8NetFn && sCommand.u8Cmd == u8Cmd) {
            sReplyTag sReply = (this->*sCommand.pfnHandler)(au8Req, uMaxReply);
            if (sReply.au8Data.size() > uMaxReply) {
                sReply.au8Data.resize(uMaxReply);
            }
            // A short rule with LEN 2 keeps three bytes, the completion code plus two data bytes.
            // This cut is applied after the uMaxReply cut, so the smaller of the two limits wins.
            if (psFault && sReply.au8Data.size() > 1u + psFault->u8DataLength) {
                sReply.au8Data.resize(1u + psFault->u8DataLength);
            }
            return sReply;
        }
    }
    return {true, {CC_INVALID_COMMAND}};
}

sReplyTag TSimBmc::GetDeviceId(const std::vector<std::uint8_t>&, std::size_t) {
    return {true,
            {CC_OK, DEVICE_ID, DEVICE_REVISION,
             static_cast<std::uint8_t>(FW_REV1_BUSY_BIT | m_sScenario.u8FwMajor),
             m_sScenario.u8FwMinor, IPMI_VERSION_2_0, DEVICE_SUPPORT, 0x00, 0x00,
             0x00,          // manufacturer: none, so no OEM handler of the server applies
             0x01, 0x00}};  // product id
}

sReplyTag TSimBmc::ColdReset(const std::vector<std::uint8_t>&, std::size_t) {
    // The answer goes out first; only then does the "reboot" silence begin.
    m_dSilentUntil = m_fnClock() + m_sScenario.u32ColdResetSilenceSec;
    m_oUpdate.ColdReset();
    m_u32ResetPollsLeft = 0;
    return {true, {CC_OK}};
}

sReplyTag TSimBmc::GetFruAreaInfo(const std::vector<std::uint8_t>& au8Req, std::size_t) {
    if (au8Req.size() != 1) {
        return {true, {CC_REQUEST_LENGTH_INVALID}};
    }
    if (au8Req[0] != 0) {
        return {true, {CC_DATA_NOT_PRESENT}};
    }
    // The FRU size is sent low byte first. A size of 0x0123 gives 0x23, 0x01.
    return {true,
            {CC_OK, static_cast<std::uint8_t>(m_au8Fru.size()),
             static_cast<std::uint8_t>(m_au8Fru.size() >> 8), 0x00 /* byte access */}};
}

sReplyTag TSimBmc::ReadFruData(const std::vector<std::uint8_t>& au8Req, std::size_t uMaxReply) {
    if (au8Req.size() != FRU_READ_REQUEST) {
        return {true, {CC_REQUEST_LENGTH_INVALID}};
    }
    if (au8Req[0] != 0) {
        return {true, {CC_DATA_NOT_PRESENT}};
    }
    // The offset is little-endian: offset bytes 0x10 and 0x01 give offset 0x110 (272).
    std::size_t uOffset = au8Req[1] | (au8Req[2] << 8);
    if (uOffset >= m_au8Fru.size()) {
        return {true, {CC_PARAMETER_OUT_OF_RANGE}};
    }
    // The count is the least of the requested count, the bytes left in the image and the room left
    // after the code and count bytes. With a 100-byte image, offset 90, count 16 and uMaxReply 40,
    // that is min(16, 10, 38) = 10. When uMaxReply is 2 or less, the count is 0.
    std::size_t uCount = std::min<std::size_t>(
        {au8Req[3], m_au8Fru.size() - uOffset,
         uMaxReply > FRU_REPLY_OVERHEAD ? uMaxReply - FRU_REPLY_OVERHEAD : 0});
    sReplyTag sReply{true, {CC_OK, static_cast<std::uint8_t>(uCount)}};
    sReply.au8Data.insert(sReply.au8Data.end(), m_au8Fru.begin() + uOffset,
                          m_au8Fru.begin() + uOffset + uCount);
    return sReply;
}

sReplyTag TSimBmc::UpdateFirmware(const std::vector<std::uint8_t>& au8Req, std::size_t) {
    return m_oUpdate.UpdateFirmware(au8Req, m_oExtConfig);
}

sReplyTag TSimBmc::GetUpdateStatus(const std::vector<std::uint8_t>& au8Req, std::size_t) {
    return m_oUpdate.GetStatus(au8Req, m_fnClock());
}

sReplyTag TSimBmc::UpdatePhase(const std::vector<std::uint8_t>& au8Req, std::size_t) {
    return m_oUpdate.Phase(au8Req);
}

sReplyTag TSimBmc::ReserveExtConfig(const std::vector<std::uint8_t>&, std::size_t) {
    return m_oExtConfig.Reserve();
}

sReplyTag TSimBmc::GetExtConfig(const std::vector<std::uint8_t>& au8Req, std::size_t uMaxReply) {
    return m_oExtConfig.Get(au8Req, uMaxReply);
}

sReplyTag TSimBmc::SetExtConfig(const std::vector<std::uint8_t>& au8Req, std::size_t) {
    return m_oExtConfig.Set(au8Req);
}

sReplyTag TSimBmc::SetResetToDefault(const std::vector<std::uint8_t>& au8Req, std::size_t) {
    if (au8Req.size() != 1 || au8Req[0] != RESET_TO_DEFAULT_START) {
        return {true, {CC_INVALID_DATA_FIELD}};
    }
    // The handle runs 1 to 255 and wraps from 255 back to 1, never to 0. Zero therefore always
    // means no reset has been started, which GetResetToDefaultStatus checks.
    m_u8ResetHandle = static_cast<std::uint8_t>(m_u8ResetHandle == 0xFF ? 1 : m_u8ResetHandle + 1);
    m_u32ResetPollsLeft = m_sScenario.u32ResetToDefaultPolls;
    return {true, {CC_OK, m_u8ResetHandle}};
}

sReplyTag TSimBmc::GetResetToDefaultStatus(const std::vector<std::uint8_t>& au8Req, std::size_t) {
    // Only the most recently issued handle is accepted; an older one is refused.
    if (au8Req.size() != 1 || m_u8ResetHandle == 0 || au8Req[0] != m_u8ResetHandle) {
        return {true, {CC_INVALID_DATA_FIELD}};
    }
    // With reset-to-default-polls 2, the first two status queries answer busy (0), and every query
    // after that answers done (1).
    if (m_u32ResetPollsLeft > 0) {
        --m_u32ResetPollsLeft;
        return {true, {CC_OK, RESET_TO_DEFAULT_BUSY}};
    }
    return {true, {CC_OK, RESET_TO_DEFAULT_DONE}};
}

sReplyTag TSimBmc::GetFcbVersion(const std::vector<std::uint8_t>&, std::size_t) {
    // The version sits in R[3] and R[4]; the bytes before it are not read.
    const std::uint8_t* pu8Fcb = m_oUpdate.FcbVersion();
    // The three zero bytes fill the positions in front of R[3] and R[4].
    return {true, {CC_OK, 0x00, 0x00, 0x00, pu8Fcb[0], pu8Fcb[1]}};
}

}  // namespace simbmc
