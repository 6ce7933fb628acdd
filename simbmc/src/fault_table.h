// Scripted faults keyed by (netfn, cmd): completion codes and lost answers.
#pragma once

#include <cstdint>
#include <vector>

#include "sim_types.h"

namespace simbmc {

/// Counts requests against the scenario's fault rules.
class TFaultTable {
  public:
    /// Takes the rules in file order; the first that applies to a request wins.
    explicit TFaultTable(std::vector<sFaultRuleTag> asRules);

    /// Counts one request of (netfn, cmd) against every matching rule and
    /// returns the rule that applies to it, or nullptr.
    const sFaultRuleTag* Match(std::uint8_t u8NetFn, std::uint8_t u8Cmd);

  private:
    struct sRuleStateTag {
        sFaultRuleTag sRule;
        std::uint32_t u32Seen = 0;  ///< matching requests so far
    };
    std::vector<sRuleStateTag> m_asRules;
};

}  // namespace simbmc
