#include "ipmi/transport/ipmi_lan.h"

// The LAN path is being written; until then every LAN request fails.
int DoIPMILanCommand(uint8_t, uint8_t, sIPMIReqRespTag*, bool*) {
    return 1;
}
