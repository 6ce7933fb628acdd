// The simulated BMC: answers every request the update utility sends, with the
// scenario's identity, status sequences and faults.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "ext_config_store.h"
#include "fault_table.h"
#include "sim_types.h"
#include "update_engine.h"

namespace simbmc {

/// Monotonic time in seconds.
using TClockFn = std::function<double()>;

/// One BMC; not thread-safe, driven by the IPMI server's loop.
class TSimBmc {
  public:
    /// pMedia may be null (no virtual disk).
    TSimBmc(sScenarioTag sScenario, TClockFn fnClock, std::unique_ptr<TVirtualMedia> pMedia);
    // Parts keep references to m_sScenario, so the object stays where it was built.
    TSimBmc(const TSimBmc&) = delete;
    TSimBmc& operator=(const TSimBmc&) = delete;

    /// Answers one request; uMaxReply bounds the answer's length.
    sReplyTag Handle(std::uint8_t u8NetFn, std::uint8_t u8Cmd,
                     const std::vector<std::uint8_t>& au8Req, std::size_t uMaxReply);

    /// True while the BMC is "rebooting" after a cold reset and answers nothing.
    bool Silent() const;

    /// (netfn, cmd) pairs outside the vendor network functions that Handle serves.
    static std::vector<std::pair<std::uint8_t, std::uint8_t>> StandardCommands();

  private:
    using THandlerFn = sReplyTag (TSimBmc::*)(const std::vector<std::uint8_t>&, std::size_t);
    struct sCommandTag {
        std::uint8_t u8NetFn;
        std::uint8_t u8Cmd;
        THandlerFn pfnHandler;
    };
    static const sCommandTag AS_COMMANDS[];

    sReplyTag GetDeviceId(const std::vector<std::uint8_t>& au8Req, std::size_t uMaxReply);
    sReplyTag ColdReset(const std::vector<std::uint8_t>& au8Req, std::size_t uMaxReply);
    sReplyTag GetFruAreaInfo(const std::vector<std::uint8_t>& au8Req, std::size_t uMaxReply);
    sReplyTag ReadFruData(const std::vector<std::uint8_t>& au8Req, std::size_t uMaxReply);
    sReplyTag UpdateFirmware(const std::vector<std::uint8_t>& au8Req, std::size_t uMaxReply);
    sReplyTag GetUpdateStatus(const std::vector<std::uint8_t>& au8Req, std::size_t uMaxReply);
    sReplyTag UpdatePhase(const std::vector<std::uint8_t>& au8Req, std::size_t uMaxReply);
    sReplyTag ReserveExtConfig(const std::vector<std::uint8_t>& au8Req, std::size_t uMaxReply);
    sReplyTag GetExtConfig(const std::vector<std::uint8_t>& au8Req, std::size_t uMaxReply);
    sReplyTag SetExtConfig(const std::vector<std::uint8_t>& au8Req, std::size_t uMaxReply);
    sReplyTag SetResetToDefault(const std::vector<std::uint8_t>& au8Req, std::size_t uMaxReply);
    sReplyTag GetResetToDefaultStatus(const std::vector<std::uint8_t>& au8Req,
                                      std::size_t uMaxReply);
    sReplyTag GetFcbVersion(const std::vector<std::uint8_t>& au8Req, std::size_t uMaxReply);

    sScenarioTag m_sScenario;
    TClockFn m_fnClock;
    TFaultTable m_oFaults;
    TExtConfigStore m_oExtConfig;
    TUpdateEngine m_oUpdate;
    std::vector<std::uint8_t> m_au8Fru;
    double m_dSilentUntil = -1;
    std::uint8_t m_u8ResetHandle = 0;
    std::uint32_t m_u32ResetPollsLeft = 0;
};

}  // namespace simbmc
