// The sizes of a pyramid's levels at a depth (TPyramidDepth, --profondeur): each level half the
// one above, rounded up, from the picture down to the smallest the depth asks for.
#pragma once

#include "TileCutter/Layouts/Pyramid.h"

#include <vector>

namespace TileCutter {

// The levels of a width x height picture (both at least 1) in tiles of tileSize (at least 1),
// smallest first, the last the picture itself: level sizes and their tiles across and down.
std::vector<TPyramidLevel> HalvedLevels(int width, int height, int tileSize, TPyramidDepth depth);

} // namespace TileCutter
