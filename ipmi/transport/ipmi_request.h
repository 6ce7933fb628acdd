#pragma once

#include <cstdint>

/// Capacity of the request and response data arrays.
constexpr uint16_t IPMI_DATA_CAPACITY = 128;
/// Pause after every failed attempt that every caller asks for.
constexpr uint16_t IPMI_RETRY_DELAY_MS = 1000;
/// The BMC's slave address on the system interface.
constexpr uint8_t IPMI_BMC_SLAVE_ADDRESS = 0x20;

/// Data bytes of a request and of its response that no trace may show (the secret parts of a
/// URI), one bit per byte; a record cleared to zero hides nothing.
struct sTraceSecretTag {
    uint8_t au8Request[IPMI_DATA_CAPACITY / 8];
    uint8_t au8Response[IPMI_DATA_CAPACITY / 8];
};

/// True when byte iIndex is marked in the mask (au8Request or au8Response of sTraceSecretTag).
inline bool IsSecretByte(const uint8_t (&au8Mask)[IPMI_DATA_CAPACITY / 8], int iIndex) {
    return iIndex >= 0 && iIndex < IPMI_DATA_CAPACITY &&
           (au8Mask[iIndex / 8] & (1u << (iIndex % 8))) != 0;
}

/// Marks byte iIndex in the mask; an index outside the data is ignored.
inline void MarkSecretByte(uint8_t (&au8Mask)[IPMI_DATA_CAPACITY / 8], int iIndex) {
    if (iIndex >= 0 && iIndex < IPMI_DATA_CAPACITY) {
        au8Mask[iIndex / 8] = static_cast<uint8_t>(au8Mask[iIndex / 8] | (1u << (iIndex % 8)));
    }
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
