#pragma once

#include "fakes/fake_transport.h"
#include "fakes/program_fixture.h"

/// The program fixture with a fake transport in place; every scripted answer must be used.
class TTransportFixture : public TProgramFixture {
  protected:
    void TearDown() override {
        EXPECT_EQ(m_Transport.PendingAnswers(), 0u) << "scripted answers left unused";
        TProgramFixture::TearDown();
    }
    /// Shows debug output on the captured standard output.
    void ShowDebug() { G_pOutputMessageHandle->SetOutputMode(OUTPUT_MODE_DEBUG); }
    const std::vector<sFakeRequestTag>& Requests() const { return m_Transport.Requests(); }

    TFakeTransport m_Transport;
};
