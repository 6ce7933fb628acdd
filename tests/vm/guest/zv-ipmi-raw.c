/// Sends one IPMI request through the kernel's /dev/ipmi0 and prints the
/// answer: "NETFN CMD [DATA...]" in hex on the command line, the completion
/// code and the response bytes in hex on standard output. Proves in the test
/// server that KCS requests reach the BMC without the product's own library.

#include <errno.h>
#include <fcntl.h>
#include <linux/ipmi.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

/// The longest request body the KCS interface carries.
#define ZV_MAX_REQUEST 32
/// The kernel truncates longer responses; IPMI keeps them far shorter.
#define ZV_MAX_RESPONSE 256
/// A BMC answers within seconds or not at all.
#define ZV_TIMEOUT_MS 10000

static int ParseByte(const char* pachText, unsigned char* pu8Value) {
    char* pachEnd = NULL;
    unsigned long u32Value = strtoul(pachText, &pachEnd, 16);
    if (pachEnd == pachText || *pachEnd != '\0' || u32Value > 0xFF) {
        fprintf(stderr, "zv-ipmi-raw: not a hex byte: %s\n", pachText);
        return -1;
    }
    *pu8Value = (unsigned char)u32Value;
    return 0;
}

int main(int argc, char** argv) {
    unsigned char au8Request[ZV_MAX_REQUEST];
    unsigned char au8Response[ZV_MAX_RESPONSE];
    unsigned char u8NetFn = 0;
    unsigned char u8Cmd = 0;
    if (argc < 3 || argc - 3 > ZV_MAX_REQUEST) {
        fprintf(stderr, "usage: zv-ipmi-raw NETFN CMD [DATA...]\n");
        return 2;
    }
    if (ParseByte(argv[1], &u8NetFn) || ParseByte(argv[2], &u8Cmd)) {
        return 2;
    }
    for (int i = 3; i < argc; i++) {
        if (ParseByte(argv[i], &au8Request[i - 3])) {
            return 2;
        }
    }

    int fd = open("/dev/ipmi0", O_RDWR);
    if (fd < 0) {
        fprintf(stderr, "zv-ipmi-raw: /dev/ipmi0: %s\n", strerror(errno));
        return 1;
    }

    struct ipmi_system_interface_addr sAddr = {
        .addr_type = IPMI_SYSTEM_INTERFACE_ADDR_TYPE,
        .channel = IPMI_BMC_CHANNEL,
        .lun = 0,
    };
    struct ipmi_req sReq = {
        .addr = (unsigned char*)&sAddr,
        .addr_len = sizeof(sAddr),
        .msgid = 1,
        .msg = {.netfn = u8NetFn,
                .cmd = u8Cmd,
                .data_len = (unsigned short)(argc - 3),
                .data = au8Request},
    };
    if (ioctl(fd, IPMICTL_SEND_COMMAND, &sReq) < 0) {
        fprintf(stderr, "zv-ipmi-raw: send: %s\n", strerror(errno));
        close(fd);
        return 1;
    }

    struct pollfd sPoll = {.fd = fd, .events = POLLIN};
    int iReady = poll(&sPoll, 1, ZV_TIMEOUT_MS);
    if (iReady <= 0) {
        fprintf(stderr, "zv-ipmi-raw: no response\n");
        close(fd);
        return 1;
    }

    struct ipmi_addr sRecvAddr;
    struct ipmi_recv sRecv = {
        .addr = (unsigned char*)&sRecvAddr,
        .addr_len = sizeof(sRecvAddr),
        .msg = {.data = au8Response, .data_len = sizeof(au8Response)},
    };
    if (ioctl(fd, IPMICTL_RECEIVE_MSG_TRUNC, &sRecv) < 0) {
        fprintf(stderr, "zv-ipmi-raw: receive: %s\n", strerror(errno));
        close(fd);
        return 1;
    }
    close(fd);

    for (int i = 0; i < sRecv.msg.data_len; i++) {
        printf(i ? " %02x" : "%02x", au8Response[i]);
    }
    printf("\n");
    return 0;
}
