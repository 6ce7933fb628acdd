// Plays one scripted sequence of update status answers over polls and time.
#pragma once

#include <vector>

#include "sim_types.h"

namespace simbmc {

/// Steps through a status sequence; the last step repeats for ever.
class TStatusScript {
  public:
    /// Starts the sequence; the first step begins at the first poll.
    void Start(const std::vector<sStatusStepTag>& asSteps);

    /// True once Start was called with a non-empty sequence.
    bool Started() const { return !m_asSteps.empty(); }

    /// The answer to one poll at time dNow (seconds), advancing the script.
    sStatusStepTag Next(double dNow);

  private:
    std::vector<sStatusStepTag> m_asSteps;
    std::size_t m_uIndex = 0;
    std::uint32_t m_u32Answered = 0;  ///< polls answered with the current step
    double m_dBegin = 0;              ///< time of the current step's first poll
};

}  // namespace simbmc
