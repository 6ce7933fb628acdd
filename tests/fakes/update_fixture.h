#pragma once

#include "fakes/fake_bmc.h"
#include "fakes/fake_clock.h"
#include "fakes/transport_fixture.h"
#include "image/image_file_handle.h"
#include "update/firmware_update.h"
#include "update/image_transfer.h"
#include "update/remote_update.h"
#include "update/reset_and_wait.h"
#include "update/status_poll.h"
#include "update/update_settings.h"
#include "update/usb_update.h"
#include "usbmedia/write_firmware.h"

/// The update orchestrator over a fake BMC and a fake clock, with debug output captured.
class TUpdateFixture : public TTransportFixture {
  protected:
    void SetUp() override {
        TTransportFixture::SetUp();
        ShowDebug();
        ASSERT_EQ(FwUpdateConstructor(), 0);
        ASSERT_EQ(ImageHandlerConstructor(), 0);
        ASSERT_EQ(WriteFirmwareConstructor(), 0);
    }
    void TearDown() override {
        WriteFirmwareDestructor();
        ImageHandlerDestructor();
        FwUpdateDestructor();
        TTransportFixture::TearDown();
    }
    /// Hands the (changed) settings down to the commands and the orchestrator, as the program
    /// does once they are final.
    TFirmwareUpdate& Update() {
        HandDownSettings(*Settings(), G_pFirmwareUpdate);
        return *G_pFirmwareUpdate;
    }
    // Each part of an update, given the (changed) settings as the orchestrator hands them on.
    TUsbUpdate Usb() { return TUsbUpdate(Copied(), *G_pWriteFirmware, m_psImage); }
    TRemoteUpdate Remote() { return TRemoteUpdate(Copied(), G_pFirmwareUpdate->GetURI()); }
    TStatusPoll Poller() { return TStatusPoll(Copied()); }
    TResetAndWait Reset() { return TResetAndWait(Copied(), m_psImage); }
    TImageTransfer Transfer() { return TImageTransfer(Copied(), *G_pWriteFirmware); }
    /// Requests with this netfn/LUN byte and command, in order.
    std::vector<sFakeRequestTag> RequestsOf(uint8_t u8NetFnLun, uint8_t u8Command) const {
        std::vector<sFakeRequestTag> asMatching;
        for (const sFakeRequestTag& sRequest : Requests()) {
            if (sRequest.u8NetFnLun == u8NetFnLun && sRequest.u8Command == u8Command) {
                asMatching.push_back(sRequest);
            }
        }
        return asMatching;
    }
    bool OutHas(const std::string& strText) { return Out().find(strText) != std::string::npos; }
    bool ErrHas(const std::string& strText) { return Err().find(strText) != std::string::npos; }

    TFakeBmc m_Bmc{m_Transport, m_Clock};
    /// The image whose version the BMC must run after a reset; none unless a test selects one.
    const sImageHeaderTag* m_psImage = nullptr;

  private:
    const sFwUpdateSettingsTag& Copied() {
        HandDownSettings(*Settings(), G_pFirmwareUpdate);
        m_sCopied = FwUpdateSettingsOf(*Settings());
        return m_sCopied;
    }
    sFwUpdateSettingsTag m_sCopied{};
};
