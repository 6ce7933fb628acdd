#include "image_version.h"

namespace simbmc {
namespace {

/// The first field's length byte sits after a ten-byte preamble.
constexpr std::size_t FIRST_LENGTH_OFFSET = 10;
/// Only this much of an image is read for its header.
constexpr std::size_t HEADER_WINDOW = 156;
/// The host keeps the version in a 16-byte field with a terminator.
constexpr std::size_t MAX_VERSION = 15;

}  // namespace

std::optional<std::string> ParseBmcImageVersion(const std::vector<std::uint8_t>& au8Image) {
    // An image shorter than the window has no header to trust, as the utility
    // decides for its own files.
    if (au8Image.size() < HEADER_WINDOW) {
        return std::nullopt;
    }
    const std::size_t uLimit = HEADER_WINDOW;
    std::size_t uPos = FIRST_LENGTH_OFFSET;
    for (int iSkipped = 0; iSkipped < 2; ++iSkipped) {  // two fields before the version
        if (uPos >= uLimit) {
            return std::nullopt;
        }
        uPos += 1 + au8Image[uPos];
    }
    if (uPos >= uLimit || au8Image[uPos] > MAX_VERSION || uPos + 1 + au8Image[uPos] > uLimit) {
        return std::nullopt;
    }
    return std::string(au8Image.begin() + uPos + 1, au8Image.begin() + uPos + 1 + au8Image[uPos]);
}

}  // namespace simbmc
