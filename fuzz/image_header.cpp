// The image header window: the input is the start of an image file, read through a memory FILE.
// The version string taken from it must fit the header record's 16-byte field with its zero.
#include "image/image_header.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fuzz_program.h"
#include "image/image_file_handle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pu8Data, size_t uSize) {
    // fmemopen wants a buffer of its own, and one byte at least.
    std::vector<uint8_t> au8File(pu8Data, pu8Data + uSize);
    if (au8File.empty()) {
        return 0;
    }
    FILE* pFile = fmemopen(au8File.data(), au8File.size(), "r");
    FuzzRequire(pFile != nullptr, "a memory file opens");

    TFuzzProgram sProgram(OUTPUT_MODE_DEBUG);
    FuzzRequire(ImageHandlerConstructor() == 0, "the image handler is made");
    // Exactly the record's field, zeroed as the record is, so that a write past it is caught.
    std::vector<char> achVersion(sizeof(sImageHeaderTag::achFwVersionStr), '\0');
    const eReturnCodeTag eResult =
        G_pImageFileHandle->getFwVersionStrFromImageHeader(pFile, achVersion.data());
    fclose(pFile);
    ImageHandlerDestructor();

    FuzzRequire(eResult == RC_SUCCESS || eResult == RC_ERROR_IN_FILE,
                "the header is taken or refused as a bad file");
    FuzzRequire(achVersion.back() == '\0', "the version string ends inside its field");
    return 0;
}
