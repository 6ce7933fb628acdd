#pragma once

#include <cstdint>

/// Capacity of the request and response data arrays.
constexpr uint16_t IPMI_DATA_CAPACITY = 128;
/// Pause after every failed attempt that every caller asks for.
constexpr uint16_t IPMI_RETRY_DELAY_MS = 1000;
/// The BMC's slave address on the system interface.
constexpr uint8_t IPMI_BMC_SLAVE_ADDRESS = 0x20;

/// Data bytes of a request and of its response that no trace may show (a password inside a
/// URI): [start, start + length) of each; a length of 0 hides nothing.
struct sTraceSecretTag {
    uint8_t u8ReqStart;
    uint8_t u8ReqLength;
    uint8_t u8RespStart;
    uint8_t u8RespLength;
};

/// True when byte iIndex lies in the range [u8Start, u8Start + u8Length).
inline bool IsSecretByte(int iIndex, uint8_t u8Start, uint8_t u8Length) {
    return iIndex >= u8Start && iIndex < u8Start + u8Length;
}

/// One IPMI request with its response; built on the caller's stack.
struct sIPMIReqRespTag {
    uint8_t u8CompletionCode;  ///< of the last attempt; 0xFF when it never reached the library
    uint16_t u16RespDataLen;   ///< in: capacity (128); out: response bytes received
    uint16_t u16ReqDataLen;    ///< request bytes in au8ReqData
    uint8_t u8RespDataOffset;  ///< index of response byte 0 in au8RespData
    uint8_t u8RetryCount;      ///< further attempts after the first failed one
    uint16_t u16RetryDelayMs;  ///< pause after each failed attempt
    uint8_t au8RespData[IPMI_DATA_CAPACITY];
    uint8_t au8ReqData[IPMI_DATA_CAPACITY];
    sTraceSecretTag sSecret;  ///< bytes the traces mask
};
