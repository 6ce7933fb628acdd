// Entry points through which ipmi_sim loads the simulated BMC ("loadlib"),
// and the hooks that let it answer, refuse or ignore requests.
//
// loadlib options, separated by blanks (values may not contain blanks):
//   scenario=PATH   scenario file (see scenario_parser.cpp)
//   qmp=PATH        QEMU QMP socket for the virtual USB disk; without it no disk
//                   is attached and USB images take the scenario's version
//   workdir=DIR     where disk images are made (default /tmp)
//   usbbus=NAME     USB bus for the disk (default: QEMU's choice)
//   ready=PATH      file written once the simulator serves requests
//
// Preloaded into ipmi_sim as well (LD_PRELOAD, as the launcher does), the
// module also stands in front of ipmi_sim's LAN message entry, to answer the
// one request an IPMI 2.0 client sends outside a session that ipmi_sim drops.
#include <OpenIPMI/lanserv.h>
extern "C" {  // mcserv.h declares C functions without saying so
#include <OpenIPMI/mcserv.h>
}
#include <dlfcn.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include "lan_cipher_suites.h"
#include "scenario_parser.h"
#include "sim_bmc.h"

namespace {

using simbmc::TSimBmc;

/// Decision about the response now on its way out, made by our handler.
enum eVerdictTag { VERDICT_NONE, VERDICT_ANSWER, VERDICT_DROP };

/// The BMC; deliberately never destroyed, since ipmi_sim leaves by exit()
/// and a disk operation may still be running then.
TSimBmc* G_pSimBmc = nullptr;
sys_data_t* G_pSys = nullptr;
std::string G_strReadyFile;
eVerdictTag G_eVerdict = VERDICT_NONE;
/// Each channel's own response sender, which our filter wraps.
std::map<channel_t*, void (*)(channel_t*, msg_t*, rsp_msg_t*)> G_mapReturnRsp;

double MonotonicSeconds() {
    timeval sTime{};
    G_pSys->get_monotonic_time(G_pSys, &sTime);
    return static_cast<double>(sTime.tv_sec) + sTime.tv_usec / 1e6;
}

void OnCommand(lmc_data_t*, msg_t* psMsg, unsigned char* pu8Reply, unsigned int* puReplyLen,
               void*) {
    std::vector<std::uint8_t> au8Req(psMsg->data, psMsg->data + psMsg->len);
    simbmc::sReplyTag sReply = G_pSimBmc->Handle(psMsg->netfn, psMsg->cmd, au8Req, *puReplyLen);
    if (!sReply.bAnswer) {
        G_eVerdict = VERDICT_DROP;
        pu8Reply[0] = simbmc::CC_INVALID_COMMAND;  // never sent
        *puReplyLen = 1;
        return;
    }
    G_eVerdict = VERDICT_ANSWER;
    std::memcpy(pu8Reply, sReply.au8Data.data(), sReply.au8Data.size());
    *puReplyLen = static_cast<unsigned int>(sReply.au8Data.size());
}

/// Every response of the MC passes here: requests we handled follow our
/// verdict, the simulator's own commands fall silent during a "reboot".
void FilterResponse(channel_t* psChan, msg_t* psMsg, rsp_msg_t* psRsp) {
    eVerdictTag eVerdict = G_eVerdict;
    G_eVerdict = VERDICT_NONE;
    bool bSend = eVerdict == VERDICT_ANSWER || (eVerdict == VERDICT_NONE && !G_pSimBmc->Silent());
    if (bSend) {
        G_mapReturnRsp[psChan](psChan, psMsg, psRsp);
    }
}

bool ParseOptions(const char* pszOptions, std::map<std::string, std::string>& mapOptions) {
    std::istringstream oWords(pszOptions != nullptr ? pszOptions : "");
    std::string strWord;
    while (oWords >> strWord) {
        std::size_t uEq = strWord.find('=');
        if (uEq == std::string::npos) {
            std::fprintf(stderr, "simbmc: option without '=': %s\n", strWord.c_str());
            return false;
        }
        mapOptions[strWord.substr(0, uEq)] = strWord.substr(uEq + 1);
    }
    return true;
}

}  // namespace

extern "C" {

/// ipmi_sim's LAN entry, reached here first when the module is preloaded.
void ipmi_handle_lan_msg(lanserv_data_t* psLan, unsigned char* pu8Data, int iLen, void* pvFrom,
                         int iFromLen) {
    using TLanEntryFn = void (*)(lanserv_data_t*, unsigned char*, int, void*, int);
    static const auto pfnNext =
        reinterpret_cast<TLanEntryFn>(dlsym(RTLD_NEXT, "ipmi_handle_lan_msg"));
    std::optional<simbmc::sSessionlessRequestTag> osRequest =
        iLen > 0 ? simbmc::ParseSessionlessRmcpPlus(pu8Data, static_cast<std::size_t>(iLen))
                 : std::nullopt;
    if (osRequest && osRequest->u8NetFn == simbmc::NETFN_APP &&
        osRequest->u8Cmd == simbmc::CMD_GET_CHANNEL_CIPHER_SUITES) {
        if (G_pSimBmc != nullptr && G_pSimBmc->Silent()) {
            return;  // a rebooting BMC answers nothing
        }
        simbmc::sReplyTag sReply = simbmc::GetChannelCipherSuites(
            osRequest->au8Data, static_cast<std::uint8_t>(psLan->channel.channel_num));
        std::vector<std::uint8_t> au8Packet =
            simbmc::BuildSessionlessRmcpPlusReply(*osRequest, sReply.au8Data);
        iovec sVec{au8Packet.data(), au8Packet.size()};
        psLan->send_out(psLan, &sVec, 1, pvFrom, iFromLen);
        return;
    }
    if (pfnNext != nullptr) {
        pfnNext(psLan, pu8Data, iLen, pvFrom, iFromLen);
    }
}

/// Printed with ipmi_sim's version option.
int ipmi_sim_module_print_version(sys_data_t*, char*) {
    std::printf("simbmc module 1.0\n");
    return 0;
}

/// Reads the scenario and registers the command handlers.
int ipmi_sim_module_init(sys_data_t* psSys, const char* pszOptions) {
    G_pSys = psSys;
    // The programs the module runs (mkfs.vfat, mcopy) must not load it too.
    unsetenv("LD_PRELOAD");
    std::map<std::string, std::string> mapOptions;
    if (!ParseOptions(pszOptions, mapOptions)) {
        return EINVAL;
    }
    simbmc::sScenarioTag sScenario;
    std::string strError;
    if (mapOptions.count("scenario") != 0) {
        if (!simbmc::LoadScenarioFile(mapOptions["scenario"], sScenario, strError)) {
            std::fprintf(stderr, "simbmc: %s: %s\n", mapOptions["scenario"].c_str(),
                         strError.c_str());
            return EINVAL;
        }
    } else {
        simbmc::ApplyDefaultStatusSequences(sScenario);
    }
    std::unique_ptr<simbmc::TVirtualMedia> pMedia;
    if (mapOptions.count("qmp") != 0) {
        simbmc::sMediaConfigTag sMedia;
        sMedia.strQmpSocket = mapOptions["qmp"];
        sMedia.strWorkDir = mapOptions.count("workdir") != 0 ? mapOptions["workdir"] : "/tmp";
        sMedia.strUsbBus = mapOptions["usbbus"];
        sMedia.eMode = sScenario.eMediaMode;
        sMedia.u32SizeMiB = sScenario.u32MediaMiB;
        pMedia = std::make_unique<simbmc::TVirtualMedia>(sMedia);
    }
    G_strReadyFile = mapOptions["ready"];
    G_pSimBmc = new TSimBmc(std::move(sScenario), MonotonicSeconds, std::move(pMedia));

    // Every command of the vendor network functions is ours, so that a
    // scripted fault can reach any of them.
    for (unsigned int uCmd = 0; uCmd < 256; ++uCmd) {  // all command codes
        for (std::uint8_t u8NetFn : {simbmc::NETFN_FIRMWARE, simbmc::NETFN_OEM}) {
            int iRc = ipmi_emu_register_cmd_handler(u8NetFn, static_cast<unsigned char>(uCmd),
                                                    OnCommand, nullptr);
            if (iRc != 0) {
                std::fprintf(stderr, "simbmc: cannot register netfn 0x%02x: %d\n", u8NetFn, iRc);
                return iRc;
            }
        }
    }
    for (const auto& [u8NetFn, u8Cmd] : TSimBmc::StandardCommands()) {
        int iRc = ipmi_emu_register_cmd_handler(u8NetFn, u8Cmd, OnCommand, nullptr);
        if (iRc != 0) {
            return iRc;
        }
    }
    return 0;
}

/// Channels exist now: wrap their response senders, then report readiness.
void ipmi_sim_module_post_init(sys_data_t* psSys) {
    lmc_data_t* psMc = psSys->ipmb_addrs[psSys->bmc_ipmb];
    channel_t** apChannels = psMc != nullptr ? psSys->mc_get_channelset(psMc) : nullptr;
    for (int i = 0; apChannels != nullptr && i < IPMI_MAX_CHANNELS; ++i) {
        channel_t* psChan = apChannels[i];
        if (psChan != nullptr && psChan->return_rsp != nullptr &&
            G_mapReturnRsp.count(psChan) == 0) {
            G_mapReturnRsp[psChan] = psChan->return_rsp;
            psChan->return_rsp = FilterResponse;
        }
    }
    if (!G_strReadyFile.empty()) {
        std::FILE* pFile = std::fopen(G_strReadyFile.c_str(), "w");
        if (pFile != nullptr) {
            std::fprintf(pFile, "%d\n", static_cast<int>(getpid()));
            std::fclose(pFile);
        }
    }
}

}  // extern "C"
