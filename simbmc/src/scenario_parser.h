// Reads a scenario file: the identity, versions, status sequences and faults
// the simulated BMC plays.
#pragma once

#include <string>

#include "sim_types.h"

namespace simbmc {

/// Parses scenario text into sScenario (which keeps its defaults for lines
/// not given); false with a message naming the line on the first error.
bool ParseScenario(const std::string& strText, sScenarioTag& sScenario, std::string& strError);

/// Reads and parses a scenario file; false with a message on error.
bool LoadScenarioFile(const std::string& strPath, sScenarioTag& sScenario, std::string& strError);

}  // namespace simbmc
