// Reads the firmware version string out of a BMC firmware image header.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace simbmc {

/// Version string of a BMC image (three length-prefixed fields from offset 10,
/// the third being the version, at most 15 characters, all within the first
/// 156 bytes), or nothing when the header does not hold one.
std::optional<std::string> ParseBmcImageVersion(const std::vector<std::uint8_t>& au8Image);

}  // namespace simbmc
