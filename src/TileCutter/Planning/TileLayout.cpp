#include "TileCutter/Planning/TileLayout.h"

#include "TileCutter/TileErrors.h"
#include "TileCutter/TileMessages.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace TileCutter {

namespace {

// Columns or rows of tiles of `tile` pixels across `extent` pixels.
int TilesAcross(int extent, int tile, bool edges)
{
    return edges ? (extent - 1) / tile + 1 : extent / tile;
}

void CheckTileCount(const TGrid& grid)
{
    const std::int64_t count = std::int64_t(grid.Columns) * grid.Rows;
    if (count > MaxTiles)
        throw ETooManyTiles(Messages::TooManyTiles(count, MaxTiles));
}

} // namespace

TGrid ComputeGridBySize(int width, int height, int tileWidth, int tileHeight, bool edges)
{
    if (width <= 0 || height <= 0)
        throw EEmptyImage(std::string(Messages::EmptyImage));
    if (tileWidth < 1 || tileHeight < 1)
        throw EInvalidGrid(Messages::InvalidTileSize(tileWidth, tileHeight));
    TGrid grid;
    grid.TileWidth = tileWidth;
    grid.TileHeight = tileHeight;
    grid.Columns = TilesAcross(width, tileWidth, edges);
    grid.Rows = TilesAcross(height, tileHeight, edges);
    if (grid.Columns == 0 || grid.Rows == 0)
        throw ETileTooLarge(Messages::TileTooLarge(width, height, tileWidth, tileHeight));
    grid.SourceWidth = width;
    grid.SourceHeight = height;
    // The last column (row) reaches the picture's edge: narrower than a tile here, where the
    // count-based grid makes it wider.
    grid.Edges = edges;
    CheckTileCount(grid);
    return grid;
}

TGrid ComputeGrid(int width, int height, const TGridRequest& request)
{
    if (request.BySize)
        return ComputeGridBySize(width, height, request.TileWidth, request.TileHeight, request.Edges);
    TGrid grid = ComputeGrid(width, height, request.Columns, request.Rows);
    grid.Edges = request.Edges;
    CheckTileCount(grid);
    return grid;
}

TTileLayout::TTileLayout(const TGrid& grid, int overlap) : fGrid(grid), fOverlap(overlap) {}

TTileLayout TTileLayout::For(int width, int height, const TGridRequest& request)
{
    if (request.Overlap < 0)
        throw EInvalidGrid(Messages::InvalidOverlap(request.Overlap));
    return TTileLayout(ComputeGrid(width, height, request), request.Overlap);
}

TTilePlace TTileLayout::Place(int k) const
{
    const TTilePosition position = TilePosition(fGrid, k);
    return PlaceAt(position.Column, position.Row);
}

TTilePlace TTileLayout::PlaceAt(int column, int row) const
{
    TTilePlace place;
    place.Number = column * fGrid.Rows + row + 1;
    place.Column = column;
    place.Row = row;
    place.Core = TileRect(fGrid, column, row);
    place.Held = HeldRect(column, row);
    return place;
}

Platform::TRect TTileLayout::HeldRect(int column, int row) const
{
    const Platform::TRect core = TileRect(fGrid, column, row);
    // The tiles' region: the picture with edges, the whole tiles without (the remainders are
    // no tile's neighbour, so no tile takes pixels from them).
    const Platform::TRect last = TileRect(fGrid, fGrid.Columns - 1, fGrid.Rows - 1);
    // In 64 bits: a core near the largest width grown by a large overlap passes INT_MAX.
    const auto grow = [this](int edge, int by, int limit) {
        return int(std::clamp<std::int64_t>(std::int64_t(edge) + by, 0, limit));
    };
    return Platform::Rect(grow(core.Left, -fOverlap, last.Right), grow(core.Top, -fOverlap, last.Bottom),
                          grow(core.Right, fOverlap, last.Right), grow(core.Bottom, fOverlap, last.Bottom));
}

std::vector<TTilePlace> TTileLayout::Places() const
{
    std::vector<TTilePlace> places;
    places.reserve(std::size_t(Count()));
    for (int k = 1; k <= Count(); ++k)
        places.push_back(Place(k));
    return places;
}

TTileLayout::TRows TTileLayout::HeldRows(int row) const
{
    const Platform::TRect held = HeldRect(0, row);
    return {held.Top, held.Bottom};
}

} // namespace TileCutter
