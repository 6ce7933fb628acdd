#include "fault_table.h"

namespace simbmc {

TFaultTable::TFaultTable(std::vector<sFaultRuleTag> asRules) {
    for (const auto& sRule : asRules) {
        m_asRules.push_back({sRule, 0});
    }
}

const sFaultRuleTag* TFaultTable::Match(std::uint8_t u8NetFn, std::uint8_t u8Cmd) {
    const sFaultRuleTag* psWinner = nullptr;
    for (auto& sState : m_asRules) {
        if (sState.sRule.u8NetFn != u8NetFn || sState.sRule.u8Cmd != u8Cmd) {
            continue;
        }
        // Every rule sees every matching request, so "after SKIP" counts the
        // command's requests, not only those other rules left alone.
        std::uint32_t u32Index = sState.u32Seen++;
        bool bApplies =
            u32Index >= sState.sRule.u32Skip &&
            (sState.sRule.u32Count == 0 || u32Index - sState.sRule.u32Skip < sState.sRule.u32Count);
        if (bApplies && psWinner == nullptr) {
            psWinner = &sState.sRule;
        }
    }
    return psWinner;
}

}  // namespace simbmc
