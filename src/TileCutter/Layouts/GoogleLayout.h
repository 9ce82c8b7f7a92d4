// Google's map tiles: IMAGE/z/y/x.EXT. Level 0 is one tile of 256 pixels holding the whole
// picture reduced to fit, each level twice the one before, the last the picture itself; level z
// is a square of 2^z x 2^z tiles with the picture at its top left. Every file is a whole tile,
// fully transparent (or the background colour, in a format without transparency) past the
// picture; tiles that hold none of the picture are not written (a viewer asks for none of
// them: its page keeps to the picture's bounds).
#pragma once

#include "TileCutter/Layouts/PyramidDepth.h"

#include <string>
#include <vector>

namespace TileCutter {

inline constexpr int GoogleTileSize = 256;

class TGoogleLayout {
public:
    // A pyramid of a width x height picture (both at least 1) in square tiles of tileSize;
    // depth pdTile (its own) or pdOne (the picture's level alone, still numbered as the last).
    TGoogleLayout(int width, int height, int tileSize, TPyramidDepth depth);

    // The levels written, smallest first, and the number of the first: 0, or the picture's
    // level alone.
    const std::vector<TPyramidLevel>& Levels() const { return fLevels; }
    int FirstLevelNumber() const { return fFirst; }
    // The tile's file relative to the picture's folder: level (from 0, of Levels()) counted
    // from FirstLevelNumber().
    std::string TileName(int level, int column, int row, const std::string& extension) const;

private:
    std::vector<TPyramidLevel> fLevels;
    int fFirst = 0;
};

} // namespace TileCutter
