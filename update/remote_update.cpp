#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "ipmi/commands/ext_config_commands.h"
#include "ipmi/commands/fw_update_commands.h"
#include "output/argument_mask.h"
#include "output/message_output.h"
#include "output/text_escape.h"
#include "platform/clock.h"
#include "platform/deadline.h"
#include "update/firmware_update.h"
#include "update/update_flags.h"

namespace {

/// A URI record (length byte, then that many characters) as the debug trace shows it: the length
/// byte as a number, never as a character, then the characters with the URI's secret parts
/// masked where the sent URI has them (asSecrets), whatever stands there in this record, and
/// every other byte escaped. A BMC's echo is never searched for secrets again: one changed byte
/// would make the search miss them.
std::string ShownUriRecord(const uint8_t* pu8Record, const std::vector<sTextSpanTag>& asSecrets) {
    char achLength[8];
    snprintf(achLength, sizeof achLength, "\\x%02X", pu8Record[0]);
    const std::string_view svText(reinterpret_cast<const char*>(&pu8Record[1]), pu8Record[0]);
    return achLength + EscapeText(MaskSpans(svText, asSecrets));
}

}  // namespace

/// The texts and failure code that tell one configuration item's assignment from another.
struct TFirmwareUpdate::sAssignItemTag {
    const char* pchFirstLine;
    const char* pchProgressLabel;
    const char* pchMismatchLine;
    const char* pchOkDebugLine;
    const char* pchOkProgressLine;
    int iFailureCode;
    eReturnCodeTag (*pfnSet)(uint8_t);
    eReturnCodeTag (*pfnGet)(uint8_t*);
};

eReturnCodeTag TFirmwareUpdate::DoRemoteFwUpdate(const sBMCInformationTag* /*psBMC*/) {
    SetImageHeader(nullptr);
    eReturnCodeTag rc = EnableRemoteFirmwareUpdate(1);
    if (rc == RC_SUCCESS) {
        rc = AssignFirmwareUpdateURI(au8URIRecord);
    }
    // Values that came only from the configuration file are not sent: the flags say
    // whether the command line gave them.
    if (rc == RC_SUCCESS && G_RetryCountFlag == 1) {
        G_RetryCountFlag = 0;
        rc = AssignFirmwareUpdateConnectionRetry(u8ConnectionRetryCount);
    }
    if (rc == RC_SUCCESS && G_RetryIntervalFlag == 1) {
        G_RetryIntervalFlag = 0;
        rc = AssignFirmwareUpdateRetryInterval(u8ConnectionRetryInterval);
    }
    if (rc == RC_SUCCESS && G_DelayTimeFlag == 1) {
        G_DelayTimeFlag = 0;
        rc = AssignFirmwareUpdateDelayTime(u8DelayTime);
    }
    uint8_t u8Handle = 0;
    if (rc == RC_SUCCESS) {
        rc = FirmwareUpdateByNetworking(&u8Handle, G_u8EntityID, u8InstallOptions);
    }
    if (rc == RC_SUCCESS) {
        rc = DoGetRemoteFwUpdateStatus(u8Handle);
    }
    if (rc == RC_SUCCESS && G_u8BMCNeedReboot == 1) {
        rc = DoPostUpdateReset();
    }
    if (rc == RC_SUCCESS) {
        Print(REDIRECT_ERROR, "   Firmware Update Successfully\n");
    }
    return rc;
}

eReturnCodeTag TFirmwareUpdate::EnableRemoteFirmwareUpdate(uint8_t u8Value) {
    Print(REDIRECT_DEBUG, "\n   Remote Update Enable : ");
    G_pOutputMessageHandle->ClearOneLine(REDIRECT_PROGRESS);
    Print(REDIRECT_NORMAL, "\n");
    TDeadline sWait;
    int iCounter = SPINNER_START;
    eReturnCodeTag rc = RC_SUCCESS;
    for (;;) {
        G_pOutputMessageHandle->BeautifyDelayPrintout(iCounter--, "  Remote Update Enable ...");
        DelayMS(1000);
        rc = SetRemoteUpdateEnableConfig(u8Value);
        if (rc == RC_SUCCESS) {
            uint8_t u8ReadBack = 0;
            rc = GetRemoteUpdateEnableConfig(&u8ReadBack);
            if (rc == RC_SUCCESS && u8ReadBack == u8Value) {
                break;
            }
            if (rc == RC_SUCCESS) {
                Print(REDIRECT_DEBUG,
                      "\n   Returned remote update enable status does not equal to the set one");
                rc = RC_FAILED;
            }
        }
        if (sWait.Expired(u16PhaseOneWaitingTime)) {
            break;
        }
    }
    Print(REDIRECT_DEBUG, "   Start checking whether remote update is enabled at %s",
          PlatformCtime(sWait.Start()));
    // The stop is when the loop ended; an enable that took hold reports the seconds of the
    // attempt before it.
    Print(REDIRECT_DEBUG, "   Stop checking whether remote update is enabled at %s",
          PlatformCtime(sWait.TakeTime()));
    Print(REDIRECT_DEBUG, "   Elapsed time = %2.0f seconds\n", sWait.Elapsed());
    if (rc != RC_SUCCESS) {
        Print(REDIRECT_DEBUG, "   Remote Update Enable timeout\n");
        Print(REDIRECT_NORMAL, "\n");
        return static_cast<eReturnCodeTag>(RC_REMOTE_ENABLE_FAILED + RC_TIMEOUT_LIMIT);
    }
    Print(REDIRECT_DEBUG, "   Remote Update Enable OK\n");
    G_pOutputMessageHandle->ClearOneLine(REDIRECT_PROGRESS);
    Print(REDIRECT_PROGRESS, "\r   Remote Update Enable OK\n");
    return RC_SUCCESS;
}

template <typename TSetFn, typename TReadBackFn>
eReturnCodeTag TFirmwareUpdate::AssignItem(const sAssignItemTag& sItem, TSetFn fnSet,
                                           TReadBackFn fnReadBackEquals) {
    int iCounter = SPINNER_START;
    eReturnCodeTag rc = RC_FAILED;
    for (int iAttempt = 0; iAttempt <= u8ExtConfigRetryCount; ++iAttempt) {
        Print(REDIRECT_DEBUG, "%s", sItem.pchFirstLine);
        G_pOutputMessageHandle->BeautifyDelayPrintout(iCounter--, sItem.pchProgressLabel);
        rc = fnSet();
        if (rc != RC_SUCCESS) {
            continue;
        }
        bool bEqual = false;
        rc = fnReadBackEquals(&bEqual);
        if (rc == RC_SUCCESS && bEqual) {
            break;
        }
        if (rc == RC_SUCCESS) {
            Print(REDIRECT_DEBUG, "%s", sItem.pchMismatchLine);
            rc = RC_FAILED;
        }
    }
    if (rc != RC_SUCCESS) {
        Print(REDIRECT_NORMAL, "\n");
        return static_cast<eReturnCodeTag>(sItem.iFailureCode + RC_RETRY_LIMIT);
    }
    Print(REDIRECT_DEBUG, "%s", sItem.pchOkDebugLine);
    G_pOutputMessageHandle->ClearOneLine(REDIRECT_PROGRESS);
    Print(REDIRECT_PROGRESS, "%s", sItem.pchOkProgressLine);
    return RC_SUCCESS;
}

eReturnCodeTag TFirmwareUpdate::AssignOneByteItem(const sAssignItemTag& sItem, uint8_t u8Value) {
    return AssignItem(
        sItem, [&] { return sItem.pfnSet(u8Value); },
        [&](bool* pbEqual) {
            uint8_t u8ReadBack = 0;
            const eReturnCodeTag rc = sItem.pfnGet(&u8ReadBack);
            *pbEqual = u8ReadBack == u8Value;
            return rc;
        });
}

eReturnCodeTag TFirmwareUpdate::AssignFirmwareUpdateConnectionRetry(uint8_t u8Value) {
    static const sAssignItemTag ksItem = {
        "\n   Assign Connection Retry",
        "  Assign Connection Retry ...",
        "\n   Returned connection retry does not equal to the set one",
        "   Assign Connection Retry OK\n",
        "\r   Assign Connection Retry OK\n",
        RC_ASSIGN_CONNECTION_RETRY_FAILED,
        SetConnectionRetryConfig,
        GetConnectionRetryConfig,
    };
    return AssignOneByteItem(ksItem, u8Value);
}

eReturnCodeTag TFirmwareUpdate::AssignFirmwareUpdateRetryInterval(uint8_t u8Value) {
    static const sAssignItemTag ksItem = {
        "\n   Assign Connection Retry Interval",
        "  Assign Connection Retry Interval ...",
        "\n   Returned retry interval does not equal to the set one",
        "   Assign Connection Retry Interval OK\n",
        "\r   Assign Connection Retry Interval OK\n",
        RC_ASSIGN_RETRY_INTERVAL_FAILED,
        SetRetryIntervalConfig,
        GetRetryIntervalConfig,
    };
    return AssignOneByteItem(ksItem, u8Value);
}

eReturnCodeTag TFirmwareUpdate::AssignFirmwareUpdateDelayTime(uint8_t u8Value) {
    static const sAssignItemTag ksItem = {
        "\n   Assign Remote Update Delay Time",
        "  Assign Remote Update Delay Time ...",
        "\n   Returned delay time does not equal to the set one",
        "   Assign Remote Update Delay Time OK\n",
        "\r   Assign Remote Update Delay Time OK\n",
        RC_ASSIGN_DELAY_TIME_FAILED,
        SetDelayTimeConfig,
        GetDelayTimeConfig,
    };
    return AssignOneByteItem(ksItem, u8Value);
}

eReturnCodeTag TFirmwareUpdate::AssignFirmwareUpdateURI(const uint8_t* pu8URIRecord) {
    static const sAssignItemTag ksItem = {
        "\n   Assign Remote Update URI : ",
        "  Assign Remote Update URI ...",
        "\n   Returned URI does not equal to the set one",
        "   Assign Remote Update URI OK\n",
        "\r   Assign Remote Update URI OK\n",
        RC_ASSIGN_URI_FAILED,
        nullptr,
        nullptr,
    };
    uint8_t au8ReadBack[256] = {};
    return AssignItem(
        ksItem, [&] { return SetURIConfig(pu8URIRecord); },
        [&](bool* pbEqual) {
            const eReturnCodeTag rc = GetURIConfig(au8ReadBack, pu8URIRecord);
            if (rc == RC_SUCCESS) {
                // Both records are printed from their length byte on, bounded by the
                // length they carry (a 255-character URI fills the record to the end).
                const std::vector<sTextSpanTag> asSecrets = FindUriSecrets(std::string_view(
                    reinterpret_cast<const char*>(&pu8URIRecord[1]), pu8URIRecord[0]));
                for (const uint8_t* pu8Record :
                     {pu8URIRecord, static_cast<const uint8_t*>(au8ReadBack)}) {
                    Print(REDIRECT_DEBUG, "pai8SetBuffer = %s\n",
                          ShownUriRecord(pu8Record, asSecrets).c_str());
                }
            }
            *pbEqual = memcmp(au8ReadBack, pu8URIRecord, pu8URIRecord[0] + 1u) == 0;
            return rc;
        });
}

eReturnCodeTag TFirmwareUpdate::FirmwareUpdateByNetworking(uint8_t* pu8Handle, uint8_t u8Entity,
                                                           uint8_t u8Options) {
    Print(REDIRECT_DEBUG, "\n   Update Firmware : ");
    const uint8_t u8Flags = UpdateFirmwareFlags(u8Entity);
    return G_UseInstallOptions == 1
               ? UpdateFirmware(UPDATE_OP_NETWORK, u8Flags, u8Options, pu8Handle)
               : UpdateFirmware(UPDATE_OP_NETWORK, u8Flags, pu8Handle);
}
