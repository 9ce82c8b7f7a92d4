/*
 * Works out a grid from a picture size and the column and row counts asked for, then maps a tile
 * number to its column and row, and a column and row to the source rectangle that tile covers.
 */
#include "TileCutter/Planning/Grid.h"

#include "TileCutter/TileErrors.h"
#include "TileCutter/TileMessages.h"

#include <string>

namespace TileCutter {

TGrid ComputeGrid(int width, int height, int columns, int rows)
{
    if (width <= 0 || height <= 0)
        throw EEmptyImage(std::string(Messages::EmptyImage));
    if (columns < 1 || rows < 1)
        throw EInvalidGrid(Messages::InvalidGrid(columns, rows));
    TGrid grid;
    grid.TileWidth = width / columns;
    grid.TileHeight = height / rows;
    if (grid.TileWidth == 0 || grid.TileHeight == 0)
        throw ETileTooSmall(Messages::TileTooSmall(width, height, columns, rows));
    // The counts are worked out again from the tile size, so the grid may grow: width 10 with 4
    // columns gives TileWidth 2 and then 5 columns.
    grid.Columns = width / grid.TileWidth;
    grid.Rows = height / grid.TileHeight;
    grid.SourceWidth = width;
    grid.SourceHeight = height;
    return grid;
}

TTilePosition TilePosition(const TGrid& grid, int k)
{
    // Column by column: with 3 rows, k = 5 gives column 1, row 1.
    return {(k - 1) / grid.Rows, (k - 1) % grid.Rows};
}

Platform::TRect TileRect(const TGrid& grid, int column, int row)
{
    const bool lastColumn = grid.Edges && column == grid.Columns - 1;
    const bool lastRow = grid.Edges && row == grid.Rows - 1;
    return Platform::Rect(column * grid.TileWidth, row * grid.TileHeight,
                          lastColumn ? grid.SourceWidth : (column + 1) * grid.TileWidth,
                          lastRow ? grid.SourceHeight : (row + 1) * grid.TileHeight);
}

} // namespace TileCutter
