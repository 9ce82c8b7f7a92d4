/*
 * Makes a pyramid's level sizes by halving the picture, rounding up, until the depth's smallest is
 * reached, then reverses them so the smallest comes first.
 */
#include "TileCutter/Layouts/PyramidDepth.h"

#include <algorithm>
#include <cassert>
#include <cstdint>

namespace TileCutter {

namespace {

int CeilDiv(int value, int divisor)
{
    return int((std::int64_t(value) + divisor - 1) / divisor);
}

} // namespace

std::vector<TPyramidLevel> HalvedLevels(int width, int height, int tileSize, TPyramidDepth depth)
{
    assert(width >= 1 && height >= 1 && tileSize >= 1);
    const int smallest = depth == TPyramidDepth::pdPixel ? 1 : tileSize;
    std::vector<TPyramidLevel> levels;
    int w = width, h = height;
    for (;;) {
        levels.push_back({w, h, CeilDiv(w, tileSize), CeilDiv(h, tileSize)});
        // pdOne stops at the picture. Otherwise stop at one tile, or one pixel for pdPixel: 1000 x
        // 600 in 256 tiles gives 250 x 150, 500 x 300 and 1000 x 600.
        if (depth == TPyramidDepth::pdOne || std::max(w, h) <= smallest)
            break;
        w = CeilDiv(w, 2);
        h = CeilDiv(h, 2);
    }
    std::reverse(levels.begin(), levels.end());
    return levels;
}

} // namespace TileCutter
