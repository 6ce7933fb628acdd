/*
 * Keeps a copy of the path record, the real paths at start; SetHostPaths copies over it, and null
 * restores them.
 */
#include "platform/host_paths.h"

namespace {

const sHostPathsTag ksRealHostPaths = {"/sys", "/proc/self/mountinfo", ""};
sHostPathsTag G_sHostPaths = ksRealHostPaths;

}  // namespace

const sHostPathsTag& GetHostPaths() {
    return G_sHostPaths;
}

void SetHostPaths(const sHostPathsTag* psPaths) {
    G_sHostPaths = psPaths ? *psPaths : ksRealHostPaths;
}
