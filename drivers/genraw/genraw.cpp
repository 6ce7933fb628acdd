// Interim: the device access is being written; until then no device opens.
#include <cstdint>

extern "C" {
__attribute__((visibility("default"))) void* RawOpen() {
    return nullptr;
}
__attribute__((visibility("default"))) int RawClose(void*) {
    return 0;
}
__attribute__((visibility("default"))) int RawRequest(void*, uint8_t, uint8_t, uint8_t*, uint8_t,
                                                      uint8_t*, uint8_t*, uint16_t*) {
    return 19;
}
__attribute__((visibility("default"))) int RawIPMBRequest(void*, uint8_t, uint8_t, uint8_t,
                                                          uint8_t*, uint8_t, uint8_t*, uint8_t*,
                                                          uint16_t*) {
    return 19;
}
__attribute__((visibility("default"))) int RawSMS_ATN(void*, uint8_t*) {
    return 19;
}
}
