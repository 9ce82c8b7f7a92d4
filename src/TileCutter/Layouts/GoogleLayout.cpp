#include "TileCutter/Layouts/GoogleLayout.h"

#include <cassert>

namespace TileCutter {

TGoogleLayout::TGoogleLayout(int width, int height, int tileSize, TPyramidDepth depth)
    : fLevels(HalvedLevels(width, height, tileSize, TPyramidDepth::pdTile))
{
    assert(depth != TPyramidDepth::pdPixel);
    if (depth == TPyramidDepth::pdOne) {
        fFirst = int(fLevels.size()) - 1;
        fLevels.erase(fLevels.begin(), fLevels.end() - 1);
    }
}

std::string TGoogleLayout::TileName(int level, int column, int row, const std::string& extension) const
{
    return std::to_string(fFirst + level) + "/" + std::to_string(row) + "/" + std::to_string(column) + "." + extension;
}

} // namespace TileCutter
