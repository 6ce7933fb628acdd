// /proc/self/mountinfo: the input is the table. Every line is split and its escaped fields
// undone as the check of the stick's mount reads them, and the uppermost mount on each mount
// point is looked up.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_program.h"
#include "platform/mount_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pu8Data, size_t uSize) {
    TFuzzProgram sProgram(OUTPUT_MODE_DEBUG);
    const std::string strText(reinterpret_cast<const char*>(pu8Data), uSize);
    const std::vector<sMountEntryTag> asEntries = ParseMountInfo(strText);
    for (const sMountEntryTag& sEntry : asEntries) {
        // An escape turns four bytes into one, so no field grows when it is undone.
        FuzzRequire(sEntry.strMountPoint.size() <= uSize && sEntry.strRoot.size() <= uSize &&
                        sEntry.strSource.size() <= uSize,
                    "unescaped fields are no longer than the text");
        // Mounts that cover each other (no kernel writes that) leave no top: then nothing counts
        // as mounted there, and the stick is not taken.
        const sMountEntryTag* psTop = TopMountAt(asEntries, sEntry.strMountPoint);
        FuzzRequire(psTop == nullptr || psTop->strMountPoint == sEntry.strMountPoint,
                    "the top mount found is one on that mount point");
    }
    return 0;
}
