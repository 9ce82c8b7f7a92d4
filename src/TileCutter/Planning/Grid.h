// Grid maths of the cut: tile size, the grid actually written, and where tile k lies.
#pragma once

#include "Platform/Graphics.h"

namespace TileCutter {

// Tile size in pixels and the number of whole tiles across and down.
struct TGrid {
    int TileWidth = 0, TileHeight = 0, Columns = 0, Rows = 0;
    // The source's size. With Edges, the last column and the last row of tiles reach the
    // source's right and bottom edges, so the remainders belong to them and no pixel is lost.
    int SourceWidth = 0, SourceHeight = 0;
    bool Edges = false;
    int Count() const { return Columns * Rows; }
};

// w = width div columns, h = height div rows; the grid written has width div w columns and
// height div h rows (all integer divisions), so it may hold more tiles than asked for and
// the remainders right and below belong to no tile. Raises EEmptyImage for a width or height
// below 1, EInvalidGrid for fewer than 1 column or row, ETileTooSmall when w or h is 0.
TGrid ComputeGrid(int width, int height, int columns, int rows);

// Tiles are numbered from 1, column by column: tile k lies in column (k-1) div Rows and row
// (k-1) mod Rows.
struct TTilePosition {
    int Column = 0, Row = 0;
};
TTilePosition TilePosition(const TGrid& grid, int k);

// The source rectangle of tile (column, row); right and bottom exclusive. TileWidth x
// TileHeight, except with Edges for the last column (wider) and the last row (taller).
Platform::TRect TileRect(const TGrid& grid, int column, int row);

} // namespace TileCutter
