// The simulated BMC's scenario files: the input is the file's text. A text is taken or refused
// with a message naming its line; a taken one keeps every value in the range the simulator's
// answers can carry.
#include "scenario_parser.h"

#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "sim_types.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pu8Data, size_t uSize) {
    const std::string strText(reinterpret_cast<const char*>(pu8Data), uSize);
    simbmc::sScenarioTag sScenario;
    std::string strError;
    if (!simbmc::ParseScenario(strText, sScenario, strError)) {
        FuzzRequire(strError.rfind("line ", 0) == 0, "a refusal names its line");
        return 0;
    }
    FuzzRequire(strError.empty(), "a text taken gives no message");
    FuzzRequire(sScenario.u8FwMajor <= 0x7F, "the major revision has seven bits");
    FuzzRequire(sScenario.strProductName.size() <= 63, "the product name fits a FRU field");
    FuzzRequire(sScenario.strVersionText.size() <= 14 && sScenario.strUsbImageVersion.size() <= 14,
                "a version text fits the host's field");
    for (const auto& asSteps : sScenario.aasStatus) {
        FuzzRequire(!asSteps.empty(), "every stage has a status sequence");
        for (const simbmc::sStatusStepTag& sStep : asSteps) {
            FuzzRequire(sStep.u32Polls > 0, "a step is reported at least once");
        }
    }
    return 0;
}
