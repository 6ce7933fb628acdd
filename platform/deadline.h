#pragma once

#include <ctime>

/// The clock of one bounded wait, read through the clock seam: when it started, the last time
/// taken and the seconds elapsed as last computed, which are what its debug lines report.
class TDeadline {
  public:
    /// Starts the wait at the present time.
    TDeadline();

    /// Starts the wait again at the present time.
    void Restart();
    /// Takes the time without computing the elapsed seconds; it becomes the stop time.
    time_t TakeTime();
    /// Takes the time and computes the seconds elapsed since the start; returns them.
    double Measure();
    /// Measures, then true when more than uBoundS seconds have elapsed or a stop signal came.
    bool Expired(unsigned int uBoundS);

    /// When the wait started.
    time_t Start() const { return m_tStart; }
    /// The last time taken; the start until a time is taken.
    time_t Stop() const { return m_tStop; }
    /// The elapsed seconds as last computed; 0 until they are.
    double Elapsed() const { return m_dElapsed; }

  private:
    time_t m_tStart;
    time_t m_tStop;
    double m_dElapsed = 0;
};
