// How deep a pyramid goes (--profondeur) and the sizes of its levels: each level half the one
// above, rounded up, from the picture down to the smallest the depth asks for.
#pragma once

#include "TileCutter/Layouts/Pyramid.h"

#include <vector>

namespace TileCutter {

// pdPixel: down to a level of 1 x 1 pixel (Deep Zoom's own); pdTile: down to the first level
// that fits in one tile; pdOne: the picture's own level alone.
enum class TPyramidDepth { pdPixel, pdTile, pdOne };

// The levels of a width x height picture (both at least 1) in tiles of tileSize (at least 1),
// smallest first, the last the picture itself: level sizes and their tiles across and down.
std::vector<TPyramidLevel> HalvedLevels(int width, int height, int tileSize, TPyramidDepth depth);

} // namespace TileCutter
