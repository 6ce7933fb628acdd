// The FRU data: the input is the command retry count (one byte), then the BMC's answers to the
// Read FRU Data requests of the product-name read (layout in fuzz_bmc.h). The name taken must
// fit the caller's 32-byte buffer with its zero.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_bmc.h"
#include "fuzz_program.h"
#include "ipmi/commands/version_queries.h"

namespace {

/// The caller's buffer for the product name.
constexpr size_t PRODUCT_NAME_FIELD = 32;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pu8Data, size_t uSize) {
    TFuzzProgram sProgram(OUTPUT_MODE_DEBUG);
    TFuzzInput sInput(pu8Data, uSize);
    TakeRetryCount(&sProgram, &sInput);
    TFuzzBMC sBMC(&sInput);
    // Exactly the caller's buffer, so that a write past it is caught.
    std::vector<char> achName(PRODUCT_NAME_FIELD, 'X');
    if (GetFRUProductName(achName.data()) == RC_SUCCESS) {
        FuzzRequire(memchr(achName.data(), '\0', achName.size()) != nullptr,
                    "the product name ends inside its buffer");
    }
    return 0;
}
