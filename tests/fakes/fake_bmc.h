#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fakes/fake_clock.h"
#include "fakes/fake_transport.h"

/// A BMC behind the fake transport that keeps the state an update flow sees:
/// update status over time, the extended-configuration store, the restore to
/// default, the cold reset with a silent period, and the version text.
class TFakeBmc {
  public:
    struct sStatusTag {
        uint8_t u8Status;
        int iPercentage;  ///< -1: the answer carries no percentage
    };

    TFakeBmc(TFakeTransport& rTransport, TFakeClock& rClock) : m_rClock(rClock) {
        rTransport.SetResponder(
            [this](const sFakeRequestTag& sRequest) { return Respond(sRequest); });
    }

    /// Statuses answered in turn; the last one repeats.
    std::deque<sStatusTag> asStatuses{{0xFF, -1}};
    /// Get Update Status fails (at the retry limit) this many times first.
    int iStatusFailures = 0;
    /// The version text after the BMC comes back.
    std::string strVersion = "1.05";
    /// Get Device ID goes unanswered until the clock passes this time (ms).
    uint64_t u64SilentUntilMs = 0;
    /// Seconds of silence after a cold reset.
    int iResetSilenceS = 0;
    /// Cold Reset itself fails this many times.
    int iColdResetFailures = 0;
    /// Read-back of the enable item, when set, instead of what was written.
    int iEnableReadBack = -1;
    /// Added to the URI's length byte when it is read back.
    uint8_t u8UriLengthSkew = 0;
    /// Bytes of the URI item (its length byte at 0) that read back otherwise, by position.
    std::map<size_t, uint8_t> mUriEchoChanges;
    /// Polls of the restore to default before it reports done (-1: never).
    int iResetToDefPolls = 1;

    /// Request times (ms on the fake clock) of every Get Device ID.
    std::vector<uint64_t> au64DeviceIdTimes;
    /// The extended-configuration items as written, by AID.
    std::map<uint8_t, std::vector<uint8_t>> mItems;

  private:
    sFakeAnswerTag Ok(std::vector<uint8_t> au8Data, uint8_t u8Code = 0) {
        return {FAKE_OK, u8Code, std::move(au8Data), 0};
    }
    sFakeAnswerTag Silent() { return {FAKE_FAILED_AT_LIMIT, 0xFF, {}, 0}; }

    sFakeAnswerTag Respond(const sFakeRequestTag& sRequest) {
        const std::vector<uint8_t>& au8Req = sRequest.au8Data;
        const uint16_t u16Key =
            static_cast<uint16_t>(sRequest.u8NetFnLun << 8 | sRequest.u8Command);
        const bool bSilent = m_rClock.NowMs() < u64SilentUntilMs;
        switch (u16Key) {
            case 0x1801:  // Get Device ID
                au64DeviceIdTimes.push_back(m_rClock.NowMs());
                if (bSilent) {
                    return Silent();
                }
                return Ok({0x20, 0x01, 0x81, 0x05, 0x02});
            case 0x1802:  // Cold Reset
                if (iColdResetFailures > 0) {
                    --iColdResetFailures;
                    return Silent();
                }
                u64SilentUntilMs = m_rClock.NowMs() + static_cast<uint64_t>(iResetSilenceS) * 1000;
                return Ok({});
            case 0x2001:  // Update Firmware, or a query
                if (!au8Req.empty() && au8Req[0] == 0xAA) {
                    std::vector<uint8_t> au8Text{static_cast<uint8_t>(strVersion.size())};
                    au8Text.insert(au8Text.end(), strVersion.begin(), strVersion.end());
                    return Ok(au8Text);
                }
                return Ok({0x05});
            case 0x2004:  // phases
                return Ok({});
            case 0x2002: {  // Get Update Status
                if (iStatusFailures > 0) {
                    --iStatusFailures;
                    return Silent();
                }
                const sStatusTag sStatus = asStatuses.front();
                if (asStatuses.size() > 1) {
                    asStatuses.pop_front();
                }
                if (sStatus.iPercentage < 0) {
                    return Ok({sStatus.u8Status});
                }
                return Ok({sStatus.u8Status, static_cast<uint8_t>(sStatus.iPercentage)});
            }
            case 0xC001:  // Reserve Extended Configuration
                return Ok({0x42});
            case 0xC003: {  // Set Extended Configuration: reservation, CID, AID, index, offset(2),
                            // last
                std::vector<uint8_t>& au8Item = mItems[au8Req[2]];
                const size_t uOffset = static_cast<size_t>(au8Req[4] | au8Req[5] << 8);
                au8Item.resize(std::max(au8Item.size(), uOffset + au8Req.size() - 7));
                std::copy(au8Req.begin() + 7, au8Req.end(),
                          au8Item.begin() + static_cast<long>(uOffset));
                return Ok({static_cast<uint8_t>(au8Req.size() - 7)}, 1);
            }
            case 0xC002: {  // Get Extended Configuration: reservation, CID, AID, index, offset(2),
                            // length
                std::vector<uint8_t> au8Item = mItems[au8Req[2]];
                if (au8Req[2] == 1 && iEnableReadBack >= 0) {
                    au8Item = {static_cast<uint8_t>(iEnableReadBack)};
                }
                if (au8Req[2] == 3 && !au8Item.empty()) {
                    au8Item[0] = static_cast<uint8_t>(au8Item[0] + u8UriLengthSkew);
                    for (const auto& [uAt, u8Byte] : mUriEchoChanges) {
                        au8Item.at(uAt) = u8Byte;
                    }
                }
                const size_t uOffset = static_cast<size_t>(au8Req[4] | au8Req[5] << 8);
                std::vector<uint8_t> au8Answer{au8Req[1], au8Req[2], au8Req[3], 0};
                for (size_t i = uOffset; i < uOffset + au8Req[6] && i < au8Item.size(); ++i) {
                    au8Answer.push_back(au8Item[i]);
                }
                au8Answer[3] = static_cast<uint8_t>(au8Answer.size() - 4);
                return Ok(au8Answer, 1);
            }
            case 0xC004:  // Set Reset To Default
                return Ok({0x07});
            case 0xC005:  // Get Reset To Default Status
                if (iResetToDefPolls < 0 || --iResetToDefPolls > 0) {
                    return Ok({0x00});
                }
                return Ok({0x01});
            case 0xC012:  // FCB version, packed decimal in bytes 3 and 4
                return Ok({0, 0, 0, 0x01, 0x25});
            default:
                ADD_FAILURE() << "the fake BMC does not know netfn/LUN 0x" << std::hex
                              << int(sRequest.u8NetFnLun) << " command 0x"
                              << int(sRequest.u8Command);
                return Silent();
        }
    }

    TFakeClock& m_rClock;
};
