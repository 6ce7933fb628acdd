/*
 * Plays a status sequence one poll at a time and moves on once a step's polls or seconds run out;
 * the last step repeats.
 */
#include "status_script.h"

namespace simbmc {

void TStatusScript::Start(const std::vector<sStatusStepTag>& asSteps) {
    m_asSteps = asSteps;
    m_uIndex = 0;
    m_u32Answered = 0;
    m_dBegin = 0;
}

sStatusStepTag TStatusScript::Next(double dNow) {
    while (true) {
        const sStatusStepTag& sStep = m_asSteps[m_uIndex];
        if (m_u32Answered == 0) {
            m_dBegin = dNow;
        }
        bool bLast = m_uIndex + 1 == m_asSteps.size();
        // A timed step always answers its first poll, even if dNow is already past its span.
        bool bStays = sStep.u32Seconds != 0
                          ? (m_u32Answered == 0 || dNow - m_dBegin < sStep.u32Seconds)
                          : m_u32Answered < sStep.u32Polls;
        if (bLast || bStays) {
            ++m_u32Answered;
            return sStep;
        }
        ++m_uIndex;
        m_u32Answered = 0;
    }
}

}  // namespace simbmc
