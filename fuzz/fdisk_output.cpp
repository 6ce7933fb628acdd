// "fdisk -l" output: the input is the listing before phase one, a NUL byte, and the listing
// after it. Every line is classified, and the devices that appeared are picked out of the two
// name lists, as the search for the virtual stick does.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_program.h"
#include "usbmedia/block_devices.h"
#include "usbmedia/line_reader.h"

namespace {

/// The names of one listing's disks and partitions.
struct sListingTag {
    std::vector<std::string> astrDisks;
    std::vector<std::string> astrPartitions;
};

sListingTag ReadListing(const std::string& strOutput) {
    sListingTag sListing;
    // A read as long as the whole text ends pieces only at line feeds: whole lines, of any length.
    for (const std::string& strLine : SplitIntoReads(strOutput, strOutput.size() + 1)) {
        std::string strName;
        switch (ParseFdiskLine(strLine, &strName)) {
            case FDISK_LINE_DISK:
                FuzzRequire(
                    !strName.empty() && strName[0] == '/' && strName.find(':') == std::string::npos,
                    "a disk is named by a path up to its colon");
                sListing.astrDisks.push_back(strName);
                break;
            case FDISK_LINE_PARTITION:
                FuzzRequire(!strName.empty() && strName[0] == '/' &&
                                strName.find_first_of(" \t\r\n") == std::string::npos,
                            "a partition is named by a path without blanks");
                sListing.astrPartitions.push_back(strName);
                break;
            case FDISK_LINE_OTHER:
                FuzzRequire(strName.empty(), "a line that names nothing gives no name");
                break;
        }
    }
    return sListing;
}

void CheckNewNames(bool bIsDisk, const std::vector<std::string>& astrBefore,
                   const std::vector<std::string>& astrAfter) {
    const std::vector<std::string> astrNew =
        ExtractDiffDiskPartition(bIsDisk, astrBefore, astrAfter);
    // In the order of the later listing, exactly those of its names the earlier one lacks.
    size_t uNext = 0;
    for (const std::string& strName : astrAfter) {
        bool bKnown = false;
        for (const std::string& strOld : astrBefore) {
            bKnown = bKnown || strOld == strName;
        }
        if (!bKnown) {
            FuzzRequire(uNext < astrNew.size() && astrNew[uNext] == strName,
                        "every new name is found, in order");
            ++uNext;
        }
    }
    FuzzRequire(uNext == astrNew.size(), "only new names are found");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pu8Data, size_t uSize) {
    TFuzzProgram sProgram(OUTPUT_MODE_DEBUG);
    TFuzzInput sInput(pu8Data, uSize);
    const sListingTag sBefore = ReadListing(sInput.Until('\0'));
    const sListingTag sAfter = ReadListing(sInput.Rest());
    CheckNewNames(true, sBefore.astrDisks, sAfter.astrDisks);
    CheckNewNames(false, sBefore.astrPartitions, sAfter.astrPartitions);
    return 0;
}
