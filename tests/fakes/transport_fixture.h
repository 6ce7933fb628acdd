#pragma once

#include "fakes/fake_clock.h"
#include "fakes/fake_transport.h"
#include "fakes/program_fixture.h"

/// The program fixture with a fake BMC behind the real retry loop, whose pauses pass on a fake
/// clock; every scripted answer must be used.
class TTransportFixture : public TProgramFixture {
  protected:
    void TearDown() override {
        EXPECT_EQ(m_Transport.PendingAnswers(), 0u) << "scripted answers left unused";
        TProgramFixture::TearDown();
    }
    /// Shows debug output on the captured standard output.
    void ShowDebug() { G_pOutputMessageHandle->SetOutputMode(OUTPUT_MODE_DEBUG); }
    const std::vector<sFakeRequestTag>& Requests() const { return m_Transport.Requests(); }

    TScopedFakeClock m_Clock;
    TFakeTransport m_Transport{m_Clock};
};
