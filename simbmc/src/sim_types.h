// Records shared by the simulated BMC's parts: what a scenario file says and
// what one request is answered with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace simbmc {

/// Application network function (request form, not the netfn/LUN byte).
inline constexpr std::uint8_t NETFN_APP = 0x06;
/// Storage network function (FRU inventory).
inline constexpr std::uint8_t NETFN_STORAGE = 0x0A;
/// Vendor firmware-update network function.
inline constexpr std::uint8_t NETFN_FIRMWARE = 0x08;
/// Vendor OEM network function (extended configuration, reset to default, FCB).
inline constexpr std::uint8_t NETFN_OEM = 0x30;

// Standard IPMI completion codes the simulator produces on its own.
inline constexpr std::uint8_t CC_OK = 0x00;                      ///< success
inline constexpr std::uint8_t CC_INVALID_COMMAND = 0xC1;         ///< unknown command
inline constexpr std::uint8_t CC_RESERVATION_CANCELLED = 0xC5;   ///< stale reservation id
inline constexpr std::uint8_t CC_REQUEST_LENGTH_INVALID = 0xC7;  ///< wrong request length
inline constexpr std::uint8_t CC_PARAMETER_OUT_OF_RANGE = 0xC9;  ///< offset past the data
inline constexpr std::uint8_t CC_DATA_NOT_PRESENT = 0xCB;        ///< no such FRU device
inline constexpr std::uint8_t CC_INVALID_DATA_FIELD = 0xCC;      ///< bad field or handle
inline constexpr std::uint8_t CC_NOT_IN_PRESENT_STATE = 0xD5;    ///< not possible right now

// Update status bytes, as Get Update Status reports them.
inline constexpr std::uint8_t STATUS_TRANSMITTING = 0x00;   ///< image coming in
inline constexpr std::uint8_t STATUS_VALIDATING = 0x01;     ///< image being checked
inline constexpr std::uint8_t STATUS_PROGRAMMING = 0x02;    ///< image being flashed
inline constexpr std::uint8_t STATUS_USB_INIT = 0x04;       ///< virtual disk on its way
inline constexpr std::uint8_t STATUS_CONNECTING = 0x05;     ///< reaching the image server
inline constexpr std::uint8_t STATUS_GENERAL_ERROR = 0x80;  ///< any other failure
inline constexpr std::uint8_t STATUS_NO_CONNECTION = 0x81;  ///< server not reached or login refused
inline constexpr std::uint8_t STATUS_PATH_NOT_FOUND = 0x82;      ///< no such file on the server
inline constexpr std::uint8_t STATUS_TRANSMISSION_ABORT = 0x83;  ///< transfer broke off
inline constexpr std::uint8_t STATUS_MEMORY_ERROR = 0x86;     ///< image larger than the BMC holds
inline constexpr std::uint8_t STATUS_INCORRECT_IMAGE = 0x89;  ///< no valid image header
inline constexpr std::uint8_t STATUS_COMPLETED = 0xFF;        ///< flashed

/// Which scripted status sequence Get Update Status follows.
enum eStatusStageTag : std::uint8_t {
    STAGE_USB_PHASE1 = 0,  ///< after phase one, until the host may copy the image
    STAGE_USB_PHASE2 = 1,  ///< after phase two, while the image is flashed
    STAGE_REMOTE = 2,      ///< once a fetched image has been received
    STAGE_COUNT = 3
};

/// One entry of a status sequence: a status byte, an optional percentage and
/// how long it is reported (polls, or seconds of wall time).
struct sStatusStepTag {
    std::uint8_t u8Status = 0;
    std::optional<std::uint8_t> ou8Percent;
    std::uint32_t u32Polls = 1;    ///< answers given with this entry (when u32Seconds is 0)
    std::uint32_t u32Seconds = 0;  ///< if non-zero: reported until this long after it began
};

/// What a fault rule does to the requests it matches.
enum eFaultKindTag : std::uint8_t {
    FAULT_COMPLETION_CODE = 0,  ///< answer with u8CompletionCode and no data
    FAULT_NO_ANSWER = 1,        ///< never answer
    FAULT_SHORT_ANSWER = 2      ///< act, but send only u8DataLength data bytes of the answer
};

/// One fault rule: applies to the u32Count requests of (netfn, cmd) that follow
/// the first u32Skip ones; a count of 0 means every one after the skip.
struct sFaultRuleTag {
    eFaultKindTag eKind = FAULT_COMPLETION_CODE;
    std::uint8_t u8NetFn = 0;
    std::uint8_t u8Cmd = 0;
    std::uint8_t u8CompletionCode = 0;
    std::uint8_t u8DataLength = 0;  ///< FAULT_SHORT_ANSWER: data bytes kept after the code
    std::uint32_t u32Skip = 0;
    std::uint32_t u32Count = 1;
};

/// A scripted wrong read-back: after each of the next u32Rounds complete writes
/// of the item, Get Extended Configuration shows au8Value instead (0 = always).
struct sReadbackFaultTag {
    std::uint8_t u8Aid = 0;
    std::uint32_t u32Rounds = 1;
    std::vector<std::uint8_t> au8Value;
};

/// How the virtual USB disk misbehaves on phase one.
enum eMediaModeTag : std::uint8_t {
    MEDIA_NORMAL = 0,       ///< one FAT disk without partition table
    MEDIA_NEVER = 1,        ///< phase one succeeds but no disk appears
    MEDIA_DOUBLE = 2,       ///< two disks appear
    MEDIA_PARTITIONED = 3,  ///< the disk carries an MBR partition table
    MEDIA_BLANK = 4         ///< the disk holds no file system, so the host cannot mount it
};

/// Everything a scenario file can set; the defaults describe a healthy BMC.
struct sScenarioTag {
    std::uint8_t u8FwMajor = 2;     ///< Get Device ID major revision (bits 6..0)
    std::uint8_t u8FwMinor = 0x10;  ///< Get Device ID minor revision, BCD
    std::string strProductName = "SIMBMC S2U Server";
    std::string strVersionText = "2.10";
    std::uint8_t au8FcbVersion[2] = {0x01, 0x25};
    std::string strUsbImageVersion = "2.11";  ///< when no virtual disk is read
    std::uint8_t au8FlashedFcbVersion[2] = {0x01, 0x26};
    std::uint32_t u32ColdResetSilenceSec = 20;
    std::uint32_t u32ResetToDefaultPolls = 2;  ///< polls answering "busy" before "done"
    std::uint8_t u8ExtSetCompletionCode = 0x01;
    std::uint8_t u8ExtGetCompletionCode = 0x01;
    std::vector<sStatusStepTag> aasStatus[STAGE_COUNT];
    std::vector<sFaultRuleTag> asFaults;
    std::vector<sReadbackFaultTag> asReadbackFaults;
    eMediaModeTag eMediaMode = MEDIA_NORMAL;
    /// Size of each virtual disk: room for a BMC image of several tens of megabytes.
    std::uint32_t u32MediaMiB = 64;
    /// A remote update's image may be this large (it is held in memory) ...
    std::uint32_t u32DownloadMaxBytes = 64 * 1024 * 1024;
    /// ... and its transfer may take this long, connection included.
    std::uint32_t u32DownloadMaxSec = 300;
    /// Certificates trusted for https instead of the system's (empty: the system's).
    std::string strTlsCaFile;
};

/// How one request is answered.
struct sReplyTag {
    bool bAnswer = true;                ///< false: stay silent
    std::vector<std::uint8_t> au8Data;  ///< completion code first
};

/// Fills the status sequences of a scenario that did not script them.
void ApplyDefaultStatusSequences(sScenarioTag& sScenario);

}  // namespace simbmc
