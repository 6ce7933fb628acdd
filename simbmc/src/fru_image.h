// Builds the FRU inventory of device 0: common header and product area.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace simbmc {

/// FRU image whose product info area names strProductName (at most 63 characters).
std::vector<std::uint8_t> BuildFruImage(const std::string& strProductName);

}  // namespace simbmc
