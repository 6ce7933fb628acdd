// The extended-configuration answers: the input is the command retry count, a URI record (its
// length byte and that many characters), then a stream in which each operation's selector byte
// is followed by the BMC's answers to it (layout in fuzz_bmc.h). The URI is written first, as the
// remote update does, and the read-back is handed it to mask its secret places; then the operations
// read and write the items as the BMC's answers allow.
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_bmc.h"
#include "fuzz_program.h"
#include "ipmi/commands/command_table.h"
#include "ipmi/commands/ext_config_commands.h"
#include "output/argument_mask.h"

namespace {

/// Operations one input may run after the URI is written.
constexpr int kiMaxOperations = 8;
/// The URI record: the length byte and at most 255 characters.
constexpr size_t URI_RECORD_SIZE = 256;

/// The one-byte items, by the selector's high bits.
const eExtConfigAIDTag kaeByteItems[] = {
    EXT_AID_REMOTE_UPDATE_ENABLE, EXT_AID_PROTOCOL,   EXT_AID_CONNECTION_RETRY,
    EXT_AID_RETRY_INTERVAL,       EXT_AID_DELAY_TIME,
};
constexpr size_t kuByteItems = sizeof kaeByteItems / sizeof kaeByteItems[0];

/// Set request: the item's bytes follow reservation, CID, AID, index, offset (two bytes) and the
/// last-piece flag. Get answer: the data follow CID, AID, index and length.
constexpr int SET_DATA_AT = 7;
constexpr int GET_ANSWER_DATA_AT = 4;

/// The fuzzed BMC, watching that every byte of the URI's secrets that a Set request carries or
/// a Get answer may carry is one the traces mask.
class TSecretWatchBMC : public TFuzzBMC {
  public:
    /// The secrets' places in the URI text; the record's length byte comes before them.
    TSecretWatchBMC(TFuzzInput* pInput, std::vector<sTextSpanTag> asSecrets)
        : TFuzzBMC(pInput), m_asSecrets(std::move(asSecrets)) {}

    eExchangeResultTag Exchange(const sExchangeTargetTag& sTarget, sIPMIReqRespTag* psReqResp,
                                int* piStatus) override {
        const eExchangeResultTag eResult = TFuzzBMC::Exchange(sTarget, psReqResp, piStatus);
        const uint8_t* pu8Req = psReqResp->au8ReqData;
        if (sTarget.u8NetFnLun != NETFN_OEM || psReqResp->u16ReqDataLen < SET_DATA_AT ||
            pu8Req[2] != EXT_AID_URI) {
            return eResult;
        }
        const int iOffset = pu8Req[4] | pu8Req[5] << 8;
        const sTraceSecretTag& sSecret = psReqResp->sSecret;
        if (sTarget.u8Command == G_asIPMICommands[CMD_SET_EXT_CONFIG].u8Command) {
            for (int i = 0; i + SET_DATA_AT < psReqResp->u16ReqDataLen; ++i) {
                FuzzRequire(
                    !InSecret(iOffset + i) || IsSecretByte(sSecret.au8Request, SET_DATA_AT + i),
                    "a password byte written is masked in the request trace");
            }
        } else if (m_bReadingBack &&
                   sTarget.u8Command == G_asIPMICommands[CMD_GET_EXT_CONFIG].u8Command) {
            for (int i = 0; i < pu8Req[6]; ++i) {
                FuzzRequire(!InSecret(iOffset + i) ||
                                IsSecretByte(sSecret.au8Response, GET_ANSWER_DATA_AT + i),
                            "a password byte read is masked in the response trace");
            }
        }
        return eResult;
    }

    /// Whether the reads that follow are the URI's read-back, which knows the URI written and so
    /// its secret places; a bare read of the item is handed no URI and masks nothing.
    void ReadingBack(bool bReadingBack) { m_bReadingBack = bReadingBack; }

  private:
    bool InSecret(int iOffset) const {
        for (const sTextSpanTag& sSpan : m_asSecrets) {
            const int iStart = 1 + static_cast<int>(sSpan.uStart);
            if (iOffset >= iStart && iOffset < iStart + static_cast<int>(sSpan.uLength)) {
                return true;
            }
        }
        return false;
    }

    std::vector<sTextSpanTag> m_asSecrets;
    bool m_bReadingBack = false;
};

/// Reads the URI back as the remote update does: handed the URI written, whose secret places the
/// traces of the answers mask.
void ReadUri(TSecretWatchBMC* pBMC, const uint8_t* pu8Written) {
    std::vector<uint8_t> au8Record(URI_RECORD_SIZE, 0);
    pBMC->ReadingBack(true);
    GetURIConfig(au8Record.data(), pu8Written);
    pBMC->ReadingBack(false);
}

void RunOperation(TFuzzInput* pInput, TSecretWatchBMC* pBMC, const uint8_t* pu8Written) {
    const uint8_t u8Selector = pInput->Byte();
    const eExtConfigAIDTag eItem = kaeByteItems[(u8Selector >> 2) % kuByteItems];
    switch (u8Selector & 0x03) {
        case 0:
            ReadUri(pBMC, pu8Written);
            break;
        case 1: {
            uint8_t u8Value = 0;
            GetExtConfigByte(eItem, &u8Value);
            break;
        }
        case 2:
            SetExtConfigByte(eItem, pInput->Byte());
            break;
        default: {
            // A read of any item, any offset and length, as the command itself allows.
            sGetExtConfigCmdReqTag sReq{};
            sReq.u8ReservationId = pInput->Byte();
            sReq.u8CID = EXT_CONFIG_CID_REMOTE_UPDATE;
            sReq.u8AID = pInput->Byte();
            sReq.u16Offset = pInput->Byte();
            sReq.u8ReadLength = pInput->Byte();
            sGetExtConfigCmdRespTag sResp{};
            if (GetExtendedConfiguration(&sReq, &sResp) == RC_SUCCESS) {
                FuzzRequire(sResp.u8DataLength <= sizeof sResp.au8Data,
                            "the data read fits the response record");
            }
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pu8Data, size_t uSize) {
    TFuzzProgram sProgram(OUTPUT_MODE_DEBUG);
    TFuzzInput sInput(pu8Data, uSize);
    TakeRetryCount(&sProgram, &sInput);
    // Exactly a record's size, so that a read past it is caught.
    std::vector<uint8_t> au8Uri(URI_RECORD_SIZE, 0);
    au8Uri[0] = sInput.Byte();
    const std::string strUri = sInput.Bytes(au8Uri[0]);
    memcpy(&au8Uri[1], strUri.data(), strUri.size());
    au8Uri[0] = static_cast<uint8_t>(strUri.size());

    TSecretWatchBMC sBMC(&sInput, FindUriSecrets(strUri));
    SetURIConfig(au8Uri.data());
    for (int i = 0; i < kiMaxOperations && !sInput.AtEnd(); ++i) {
        RunOperation(&sInput, &sBMC, au8Uri.data());
    }
    return 0;
}
