#include "ipmi/transport/lan_target.h"

#include <cstring>

int32_t G_EnableIPMILan = 0;
int32_t G_u8CipherValue = IPMI_CIPHER_NONE;

namespace {

/// The connection values in the sizes the command line allows, each with its terminator.
struct sLanFieldsTag {
    char achHostIP[16];
    char achUserName[40];
    char achPassWord[40];
    char achLanIF[40];
};

sLanFieldsTag G_sLanFields = {{}, {}, {}, {"lan"}};

/// Copies the text into a cleared field of the given size; -1 (field left empty) when it does not
/// fit.
template <size_t N>
int StoreText(char (&achField)[N], const char* pchText) {
    memset(achField, 0, N);
    if (!pchText) {
        return 0;
    }
    const size_t uLength = strlen(pchText);
    if (uLength > N - 1) {
        return -1;
    }
    memcpy(achField, pchText, uLength);
    return 0;
}

}  // namespace

int SetLanHostIP(const char* pchText) {
    return StoreText(G_sLanFields.achHostIP, pchText);
}
int SetLanUserName(const char* pchText) {
    return StoreText(G_sLanFields.achUserName, pchText);
}
int SetLanPassWord(const char* pchText) {
    return StoreText(G_sLanFields.achPassWord, pchText);
}
int SetLanInterface(const char* pchText) {
    return StoreText(G_sLanFields.achLanIF, pchText);
}

const char* GetLanHostIP() {
    return G_sLanFields.achHostIP;
}
const char* GetLanUserName() {
    return G_sLanFields.achUserName;
}
const char* GetLanPassWord() {
    return G_sLanFields.achPassWord;
}
const char* GetLanInterface() {
    return G_sLanFields.achLanIF;
}

sLanTargetTag GetLanTarget() {
    return {G_sLanFields.achLanIF, G_sLanFields.achUserName, G_sLanFields.achPassWord,
            G_sLanFields.achHostIP, G_u8CipherValue};
}

void ResetLanTarget() {
    // The password is wiped, not just forgotten, so no copy of it outlives the run's use.
    explicit_bzero(&G_sLanFields, sizeof G_sLanFields);
    SetLanInterface("lan");
    G_EnableIPMILan = 0;
    G_u8CipherValue = IPMI_CIPHER_NONE;
}
