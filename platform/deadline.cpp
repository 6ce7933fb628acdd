/*
 * Measures one bounded wait in whole seconds through the replaceable clock, so a test's fake clock
 * decides when Expired turns true.
 */
#include "platform/deadline.h"

#include "platform/clock.h"
#include "platform/interrupt.h"

TDeadline::TDeadline() {
    Restart();
}

void TDeadline::Restart() {
    m_tStart = GetClock().Now();
    m_tStop = m_tStart;
    m_dElapsed = 0;
}

time_t TDeadline::TakeTime() {
    m_tStop = GetClock().Now();
    return m_tStop;
}

double TDeadline::Measure() {
    m_dElapsed = difftime(TakeTime(), m_tStart);
    return m_dElapsed;
}

// The test is strictly greater, so with a bound of 5 Expired stays false at 5 elapsed seconds and
// becomes true at 6.
bool TDeadline::Expired(unsigned int uBoundS) {
    // A stop signal ends every wait at once.
    return Measure() > uBoundS || InterruptSignal() != 0;
}
