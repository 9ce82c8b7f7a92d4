// The levels of a zoomable pyramid of any layout (OutputLayout.h), their tiles, the order in
// which their tiles can be made while the picture's rows arrive, and the tiles' file names.
#pragma once

#include "Imaging/PNGImage/PngImage.h"
#include "Platform/Graphics.h"
#include "TileCutter/Layouts/OutputLayout.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace TileCutter {

// The row filters and compression level a pyramid's tiles are written with unless told
// otherwise (the grid's are Sub alone and 7). The picture's own level holds most of the bytes,
// and an RGB picture's tiles there are RGBA as the cut makes them: under Sub alone their
// constant alpha costs a tenth more than the same pixels without it; choosing among the four
// filters row by row recovers most of it for a little more time. Level 6 then takes a third
// less time than 7 for 1 % more bytes (bench/pyramid-bench.sh, the README's figures).
inline constexpr Imaging::TFilters PyramidFilters{Imaging::TFilter::pfSub, Imaging::TFilter::pfUp,
                                                  Imaging::TFilter::pfAverage, Imaging::TFilter::pfPaeth};
inline constexpr int PyramidCompressionLevel = 6;

// The largest tile side of a pyramid whose files are whole tiles, padded past the picture's
// edge (x/y/z): the layout's default side, or the smallest power of two that holds the picture.
// Past it, level 0's one whole tile would be mostly padding and could take far more memory than
// the picture.
int MaxPaddedTileSize(int width, int height, int defaultSide);

// Size of one level in pixels, and its tiles across and down.
struct TPyramidLevel {
    int Width = 0, Height = 0, Columns = 0, Rows = 0;
};

// One tile of the pyramid.
struct TPyramidTile {
    int Level = 0, Column = 0, Row = 0;
};

// One row of tiles of one level: the level rows Top .. Bottom - 1 its tiles hold, and how many
// rows of the picture (the last level) must have arrived before all of them exist.
struct TPyramidBand {
    int Level = 0, Row = 0;
    int Top = 0, Bottom = 0;
    int ReadyAfter = 0;
    int FirstTile = 0;   // index of its first tile in the pyramid's tile order (from 0)
    int Tiles = 0;       // its tiles, left to right
};

class TPyramidLayout {
public:
    // A pyramid of the layout for a width x height picture (both at least 1) with square tiles
    // of tileSize pixels (at least 1) and the given overlap (0 or more; none where the layout
    // takes none). Levels go from the smallest the depth asks for (the layout's own when none
    // is given) up to the picture, each half the one above, rounded up.
    TPyramidLayout(const TOutputLayout& layout, int width, int height, int tileSize, int overlap,
                   std::optional<TPyramidDepth> depth = std::nullopt);

    const TOutputLayout& Layout() const { return *fLayout; }
    int TileSize() const { return fTileSize; }
    int Overlap() const { return fOverlap; }
    TPyramidDepth Depth() const { return fDepth; }
    // Levels 0 .. LevelCount() - 1; the last one is the picture at its own size.
    int LevelCount() const { return int(fLevels.size()); }
    int FullLevel() const { return LevelCount() - 1; }
    const TPyramidLevel& Level(int level) const { return fLevels[std::size_t(level)]; }
    // The level's number where numbers name files: the number it has in the pyramid of the
    // layout's own depth (level 0 of a shallower pyramid is not that pyramid's level 0).
    int LevelNumber(int level) const { return fFirstNumber + level; }

    // Where the output folder will be served from (--adresse), for descriptors that name
    // themselves by an absolute address (IIIF's id); empty: not said.
    const std::string& Address() const { return fAddress; }
    void SetAddress(std::string address) { fAddress = std::move(address); }

    // The pixels of its level that the tile holds, overlap included; right and bottom exclusive.
    Platform::TRect TileRect(int level, int column, int row) const;
    // Width and height of the tile's file: its rectangle's, or a whole tile where the layout
    // pads edge tiles.
    int FileWidth(const Platform::TRect& rect) const;
    int FileHeight(const Platform::TRect& rect) const;

    // The rows of tiles of every level in the order in which their rows are complete while
    // the picture's rows arrive top-down (at the same moment: the larger level first, then
    // the upper row). The pyramid's tiles are numbered in this order, left to right in a band.
    const std::vector<TPyramidBand>& Bands() const { return fBands; }
    int TileCount() const { return fTileCount; }
    // Tile number index (0 .. TileCount() - 1) and the band that holds it.
    TPyramidTile Tile(int index) const;
    int BandOf(int index) const;

    // The tile's file, relative to the output folder, as its layout names it; name is the
    // picture's name without .png, extension the tile format's.
    std::filesystem::path TilePath(const TPyramidTile& tile, const std::string& name, std::string_view extension) const;
    // Every name the tile is published under, its own first (TOutputLayout::TilePaths).
    std::vector<std::filesystem::path> TilePaths(const TPyramidTile& tile, const std::string& name,
                                                 std::string_view extension) const;

private:
    const TOutputLayout* fLayout;
    int fTileSize;
    int fOverlap;
    TPyramidDepth fDepth;
    int fFirstNumber = 0;
    std::string fAddress;
    std::vector<TPyramidLevel> fLevels;
    std::vector<TPyramidBand> fBands;
    int fTileCount = 0;
};

} // namespace TileCutter
