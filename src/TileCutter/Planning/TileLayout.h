// Where every tile of a cut lies: the grid asked for by a count of columns and rows or by a
// tile size in pixels, and the overlap each tile takes from its neighbours.
#pragma once

#include "Platform/Graphics.h"
#include "TileCutter/Planning/Grid.h"

#include <vector>

namespace TileCutter {

// The most tiles one cut of one picture makes, a grid or all the levels of a pyramid: every
// tile has its own file and its own record while the cut runs, and tile numbers must stay
// within an int.
inline constexpr int MaxTiles = 1000000;

// How the grid is asked for: by Columns and Rows (ComputeGrid's rule), or, with BySize, by a
// tile size, as many whole tiles as fit. Edges keeps the remainders (see ComputeGridBySize and
// TGrid::Edges). Overlap: pixels each tile also holds of each neighbour.
struct TGridRequest {
    int Columns = 10, Rows = 8;
    bool BySize = false;
    int TileWidth = 0, TileHeight = 0;
    bool Edges = false;
    int Overlap = 0;

    static TGridRequest Counted(int columns, int rows, bool edges = false, int overlap = 0)
    {
        return {columns, rows, false, 0, 0, edges, overlap};
    }
    static TGridRequest Sized(int tileWidth, int tileHeight, bool edges = false, int overlap = 0)
    {
        return {10, 8, true, tileWidth, tileHeight, edges, overlap};
    }
};

// Tiles of tileWidth x tileHeight pixels: width div tileWidth columns and height div tileHeight
// rows. The remainders right and below belong to no tile, or, with edges, make one more column
// (and row) of narrower (lower) tiles that hold exactly the pixels left. A tile larger than the
// picture is a whole tile nowhere: without edges that is ETileTooLarge (no tile at all would be
// written); with edges the picture's width (height) is one column (row) of its own size.
// Raises EEmptyImage for a picture below 1 pixel, EInvalidGrid for a tile size below 1 and
// ETooManyTiles beyond MaxTiles.
TGrid ComputeGridBySize(int width, int height, int tileWidth, int tileHeight, bool edges);
// The grid of a request, with its Edges set: ComputeGrid or ComputeGridBySize; ETooManyTiles
// beyond MaxTiles either way.
TGrid ComputeGrid(int width, int height, const TGridRequest& request);

// One tile of a layout. Column and Row count from 0; Number from 1, column by column. Core is
// the tile's place in the grid (TileRect); Held the rectangle its file holds: the core grown by
// the overlap on every side, clipped to the tiles' region (the picture with edges; without, the
// whole tiles only: the remainders dropped are no tile's neighbour). Right and bottom exclusive.
struct TTilePlace {
    int Number = 0, Column = 0, Row = 0;
    Platform::TRect Core, Held;
};

// The tiles of a grid with an overlap. An overlap larger than a tile simply reaches over more
// than one neighbour: the held rectangle is always the core grown by Overlap, clipped to the
// tiles' region.
class TTileLayout {
public:
    TTileLayout() = default;
    TTileLayout(const TGrid& grid, int overlap);
    // The layout of a request for a picture of width x height (raises as ComputeGrid does, and
    // EInvalidGrid for a negative overlap).
    static TTileLayout For(int width, int height, const TGridRequest& request);

    const TGrid& Grid() const { return fGrid; }
    int Overlap() const { return fOverlap; }
    int Count() const { return fGrid.Count(); }

    // Tile k, 1 .. Count().
    TTilePlace Place(int k) const;
    TTilePlace PlaceAt(int column, int row) const;
    Platform::TRect HeldRect(int column, int row) const;
    // Every tile, in number order.
    std::vector<TTilePlace> Places() const;

    // The picture rows the tiles of grid row `row` hold, [Top, Bottom): a cut fed in bands
    // must have these rows together to make that row of tiles.
    struct TRows {
        int Top = 0, Bottom = 0;
    };
    TRows HeldRows(int row) const;

private:
    TGrid fGrid;
    int fOverlap = 0;
};

} // namespace TileCutter
