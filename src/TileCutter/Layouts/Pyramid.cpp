/*
 * Plans the levels and tiles of a pyramid cut. The constructor builds the levels for the chosen
 * depth, numbers them as at the layout's own depth, and makes one band per tile row of each level,
 * noting how many picture rows must be read before that band can be made. Bands are sorted by that
 * count and tiles get consecutive indices band by band, so that Tile maps an index back through a
 * binary search over the bands. TilePath and TilePaths hand naming to the layout record.
 */
#include "TileCutter/Layouts/Pyramid.h"

#include "TileCutter/Layouts/PyramidDepth.h"

#include <algorithm>
#include <cassert>
#include <tuple>

namespace TileCutter {

namespace {

// Rows of the last level that make rows 0 .. rows - 1 of a level `halvings` below it: each
// level row averages two rows of the level above, the last odd one a single row.
int PictureRowsFor(int rows, int halvings, int pictureHeight)
{
    // A shift of 31 or more would overflow; the picture's height already bounds it. Example: a
    // band ending at row 256, two levels below the picture, needs 1024 picture rows.
    const std::int64_t needed = halvings >= 31 ? std::int64_t(pictureHeight) : std::int64_t(rows) << halvings;
    return int(std::min<std::int64_t>(needed, pictureHeight));
}

} // namespace

int MaxPaddedTileSize(int width, int height, int defaultSide)
{
    // The smallest power of two at least as large as the longer side, and not below defaultSide:
    // 1000 x 600 with default 256 gives 1024. Computed in 64 bits so the doubling cannot overflow
    // an int.
    std::int64_t side = 1;
    while (side < std::max(width, height))
        side *= 2;
    return int(std::max<std::int64_t>(side, defaultSide));
}

TPyramidLayout::TPyramidLayout(const TOutputLayout& layout, int width, int height, int tileSize, int overlap,
                               std::optional<TPyramidDepth> depth)
    : fLayout(&layout), fTileSize(tileSize), fOverlap(layout.TakesOverlap() ? overlap : 0),
      fDepth(depth.value_or(layout.DefaultDepth()))
{
    assert(width >= 1 && height >= 1 && tileSize >= 1 && overlap >= 0);
    fLevels = HalvedLevels(width, height, tileSize, fDepth);
    // Example: 5 levels at the layout's own depth, 1 kept for pdOne, so the first kept level is
    // numbered 4.
    fFirstNumber = int(HalvedLevels(width, height, tileSize, layout.DefaultDepth()).size()) - LevelCount();

    const int full = FullLevel();
    for (int level = 0; level <= full; ++level)
        for (int row = 0; row < fLevels[std::size_t(level)].Rows; ++row) {
            const Platform::TRect rect = TileRect(level, 0, row);
            TPyramidBand band;
            band.Level = level;
            band.Row = row;
            band.Top = rect.Top;
            band.Bottom = rect.Bottom;
            // rect.Bottom is in this level's pixels, so full - level halvings take it back to
            // picture rows.
            band.ReadyAfter = PictureRowsFor(rect.Bottom, full - level, height);
            band.Tiles = fLevels[std::size_t(level)].Columns;
            fBands.push_back(band);
        }
    // Bands ready after the same picture row put the larger levels first, then lower rows.
    std::stable_sort(fBands.begin(), fBands.end(), [](const TPyramidBand& a, const TPyramidBand& b) {
        return std::make_tuple(a.ReadyAfter, -a.Level, a.Row) < std::make_tuple(b.ReadyAfter, -b.Level, b.Row);
    });
    // FirstTile only grows through the sorted bands, which lets BandOf search them with
    // upper_bound.
    for (TPyramidBand& band : fBands) {
        band.FirstTile = fTileCount;
        fTileCount += band.Tiles;
    }
}

Platform::TRect TPyramidLayout::TileRect(int level, int column, int row) const
{
    const TPyramidLevel& size = Level(level);
    // Overlap widens each side, clamped to the level: tile size 256, overlap 1 and width 600 make
    // column 2 span from 511 to 600.
    const int left = std::max(column * fTileSize - fOverlap, 0);
    const int top = std::max(row * fTileSize - fOverlap, 0);
    const int right = int(std::min<std::int64_t>(std::int64_t(column + 1) * fTileSize + fOverlap, size.Width));
    const int bottom = int(std::min<std::int64_t>(std::int64_t(row + 1) * fTileSize + fOverlap, size.Height));
    return Platform::Rect(left, top, right, bottom);
}

int TPyramidLayout::FileWidth(const Platform::TRect& rect) const
{
    return fLayout->PadsEdgeTiles() ? fTileSize : rect.Width();
}

int TPyramidLayout::FileHeight(const Platform::TRect& rect) const
{
    return fLayout->PadsEdgeTiles() ? fTileSize : rect.Height();
}

int TPyramidLayout::BandOf(int index) const
{
    // The first band starting after index; the one before it holds index. With FirstTile 0, 4 and
    // 7, index 5 gives band 1.
    const auto after = std::upper_bound(fBands.begin(), fBands.end(), index,
                                        [](int i, const TPyramidBand& band) { return i < band.FirstTile; });
    return int(after - fBands.begin()) - 1;
}

TPyramidTile TPyramidLayout::Tile(int index) const
{
    const TPyramidBand& band = fBands[std::size_t(BandOf(index))];
    return {band.Level, index - band.FirstTile, band.Row};
}

std::filesystem::path TPyramidLayout::TilePath(const TPyramidTile& tile, const std::string& name,
                                               std::string_view extension) const
{
    return fLayout->TilePath(*this, tile, name, extension);
}

std::vector<std::filesystem::path> TPyramidLayout::TilePaths(const TPyramidTile& tile, const std::string& name,
                                                             std::string_view extension) const
{
    return fLayout->TilePaths(*this, tile, name, extension);
}

} // namespace TileCutter
