// A Zoomify pyramid: ImageProperties.xml and TileGroupN/L-C-R.EXT in the picture's folder.
// Its levels ("tiers") go from the first that fits in one tile (0) up to the picture, each half
// the one above rounded up; tiles of TileSize pixels from each level's top left, the last
// column and row holding what is left, without overlap. Tiles are counted from the smallest
// level up, row by row in each, and each folder TileGroupN holds 256 of them in that order.
#pragma once

#include "TileCutter/Layouts/PyramidDepth.h"
#include "TileCutter/Layouts/PyramidOutput.h"

#include <string>
#include <vector>

namespace TileCutter {

// Default tile size of a Zoomify pyramid, and the tiles of one TileGroup folder.
inline constexpr int ZoomifyTileSize = 256;
inline constexpr int ZoomifyTilesPerGroup = 256;

class TZoomifyLayout {
public:
    // A pyramid of a width x height picture (both at least 1) in square tiles of tileSize.
    TZoomifyLayout(int width, int height, int tileSize);

    const std::vector<TPyramidLevel>& Levels() const { return fLevels; }
    int FullLevel() const { return int(fLevels.size()) - 1; }
    int TileCount() const { return fTileCount; }
    // The tile's number in Zoomify's count (from 0), and its file relative to the picture's folder.
    int TileNumber(int level, int column, int row) const;
    std::string TileName(int level, int column, int row, const std::string& extension) const;

    // ImageProperties.xml (it does not name the tiles' format: the viewer is told it).
    std::string Properties() const;

    // What the viewer page shows: the tiles of the folder `folder` (beside the page) in the
    // given format, numbered as above. OpenSeadragon's own Zoomify reader halves the levels
    // rounding down, which names other tiles for some sizes: the page gives it the levels.
    TOpenSeadragonView ViewerSource(const std::string& folder, const std::string& extension) const;

private:
    int fWidth, fHeight, fTileSize;
    std::vector<TPyramidLevel> fLevels;
    std::vector<int> fFirstTile;   // per level: the number of its first tile
    int fTileCount = 0;
};

} // namespace TileCutter
