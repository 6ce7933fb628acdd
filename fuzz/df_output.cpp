// "df -Th" output: the input is the table. Each line is split into its columns, and the size
// and mount point of every record are read as the search for the mounted stick reads them.
#include <cstdint>
#include <string>

#include "fuzz_program.h"
#include "usbmedia/line_reader.h"
#include "usbmedia/mounted_device.h"

namespace {

/// A column holds one word.
bool IsWord(const std::string& strColumn, size_t uMaxLength) {
    return !strColumn.empty() && strColumn.size() <= uMaxLength &&
           strColumn.find_first_of(" \t\n\v\f\r") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pu8Data, size_t uSize) {
    TFuzzProgram sProgram(OUTPUT_MODE_DEBUG);
    const std::string strOutput(reinterpret_cast<const char*>(pu8Data), uSize);
    // A read as long as the whole text ends pieces only at line feeds: whole lines, of any length.
    for (const std::string& strLine : SplitIntoReads(strOutput, strOutput.size() + 1)) {
        sDfEntryTag sEntry;
        if (!ParseDfRecord(strLine, &sEntry)) {
            continue;
        }
        FuzzRequire(IsWord(sEntry.strFileSystem, 127) && IsWord(sEntry.strType, 31) &&
                        IsWord(sEntry.strSize, 7) && IsWord(sEntry.strMountedOn, 63),
                    "each column is one word that fits its field");
        DfSizeInMegabytes(sEntry.strSize);
        const std::string strLeaf = MountPointLeaf(sEntry.strMountedOn);
        FuzzRequire(strLeaf.size() < sEntry.strMountedOn.size() &&
                        sEntry.strMountedOn.compare(sEntry.strMountedOn.size() - strLeaf.size(),
                                                    strLeaf.size(), strLeaf) == 0,
                    "the leaf is the end of the mount point");
    }
    return 0;
}
