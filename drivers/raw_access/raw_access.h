#pragma once
// The contract between the program and a raw-access driver library: the five C entry points the
// program looks up by name after loading the library. Every library (the one over the kernel's
// device, the scripted one of the tests) defines them from these declarations, and the program
// takes the types of the pointers it resolves from them, so one signature serves all three.

#include <cstdint>

extern "C" {

/// Opens the device; null when there is none, errno saying why.
__attribute__((visibility("default"))) void* RawOpen();
/// Closes what RawOpen opened; 0, or an errno value.
__attribute__((visibility("default"))) int RawClose(void* pHandle);
/// One request to the BMC over the system interface; 0, or an errno value.
__attribute__((visibility("default"))) int RawRequest(void* pHandle, uint8_t u8NetFnLun,
                                                      uint8_t u8Command, uint8_t* pu8ReqData,
                                                      uint8_t u8ReqLen, uint8_t* pu8CompletionCode,
                                                      uint8_t* pu8RespData, uint16_t* pu16RespLen);
/// One request bridged to an IPMB slave; 0, or an errno value.
__attribute__((visibility("default"))) int RawIPMBRequest(void* pHandle, uint8_t u8SlaveAddress,
                                                          uint8_t u8NetFnLun, uint8_t u8Command,
                                                          uint8_t* pu8ReqData, uint8_t u8ReqLen,
                                                          uint8_t* pu8CompletionCode,
                                                          uint8_t* pu8RespData,
                                                          uint16_t* pu16RespLen);
/// *pu8Flag = 1 when the BMC has something for the host; 0, or an errno value.
__attribute__((visibility("default"))) int RawSMS_ATN(void* pHandle, uint8_t* pu8Flag);
}

/// The pointer types the loader's look-up is cast to.
using PfnRawOpen = decltype(&RawOpen);
using PfnRawClose = decltype(&RawClose);
using PfnRawRequest = decltype(&RawRequest);
using PfnRawIPMBRequest = decltype(&RawIPMBRequest);
using PfnRawSMS_ATN = decltype(&RawSMS_ATN);
