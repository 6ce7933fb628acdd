#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// The percentages a copy in 1 KiB chunks shows for a file of u64Size bytes, after the 0 it
/// starts with: after each chunk the whole percentage copied, when it grew. Written out chunk by
/// chunk, the plain way, as the reference for copies that move larger blocks.
inline std::vector<int> ChunkedPercentages(uint64_t u64Size) {
    std::vector<int> aiShown{0};
    for (uint64_t u64Copied = 0; u64Copied < u64Size;) {
        u64Copied += u64Size - u64Copied < 1024 ? u64Size - u64Copied : 1024;
        const int iPercent = static_cast<int>(u64Copied * 100 / u64Size);
        if (iPercent > aiShown.back()) {
            aiShown.push_back(iPercent);
        }
    }
    return aiShown;
}

/// What the terminal receives for these percentages: the cleared line, then one redraw each.
inline std::string ProgressLines(const std::vector<int>& aiPercents) {
    std::string strLines = "\r" + std::string(79, ' ') + "\r";
    for (int iPercent : aiPercents) {
        strLines += "\r   Copy file status: " + std::to_string(iPercent) + " %";
    }
    return strLines;
}

/// Sizes around the places where chunks and blocks meet, with the small edge cases and a
/// file of 100 MB.
inline std::vector<uint64_t> SizesAroundBlocks(uint64_t u64Block, int iBlocks) {
    std::vector<uint64_t> au64Sizes{1,          2,
                                    99,         100,
                                    101,        1023,
                                    1024,       1025,
                                    2047,       2048,
                                    2049,       100 * 1024 - 1,
                                    100 * 1024, 100 * 1024 + 1,
                                    100'000'000};
    for (int i = 1; i <= iBlocks; ++i) {
        const uint64_t u64Edge = u64Block * static_cast<uint64_t>(i);
        for (const uint64_t u64Size :
             {u64Edge - 1025, u64Edge - 1024, u64Edge - 1, u64Edge, u64Edge + 1, u64Edge + 1023,
              u64Edge + 1024, u64Edge + 1025}) {
            au64Sizes.push_back(u64Size);
        }
    }
    return au64Sizes;
}
