// Grid maths: tile size, grid written, numbering, and the sizes that are refused.
#include "TileCutter/Planning/Grid.h"
#include "TileCutter/TileErrors.h"
#include "TileCutter/TileMessages.h"

#include "Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace TileCutter;

namespace {

// A grid request (picture size, columns and rows asked) and what ComputeGrid must give back.
struct TGridCase {
    int Width, Height, Columns, Rows;
    int TileWidth, TileHeight, ColumnsWritten, RowsWritten, Count;
};

// The rows show tile size as the picture's side divided by the count asked, rounded down, and the
// count written as the side divided by that tile, rounded down. For example, 100 over 40 columns
// gives tiles of 2, then 100 / 2 = 50 columns. 7 x 3 by 2 x 2 gives tiles of 3 x 1, then 7 / 3 = 2
// columns and 3 / 1 = 3 rows. 65535 / 100 = 655, and 65535 / 655 = 100.
const TGridCase GridCases[] = {
    {1000, 800, 10, 8, 100, 100, 10, 8, 80},
    {1005, 803, 10, 8, 100, 100, 10, 8, 80},   // 5 columns and 3 rows of pixels in no tile
    {95, 40, 10, 8, 9, 5, 10, 8, 80},
    {100, 100, 40, 1, 2, 100, 50, 1, 50},       // more columns than asked: another whole tile fits
    {1, 1, 1, 1, 1, 1, 1, 1, 1},
    {7, 3, 2, 2, 3, 1, 2, 3, 6},
    {65535, 65535, 100, 100, 655, 655, 100, 100, 10000},
};

} // namespace

TEST(TileGrid, ComputesTileSizeAndGridWritten)
{
    for (const auto& row : GridCases) {
        SCOPED_TRACE(std::to_string(row.Width) + "x" + std::to_string(row.Height) + " by " +
                     std::to_string(row.Columns) + "x" + std::to_string(row.Rows));
        const TGrid grid = ComputeGrid(row.Width, row.Height, row.Columns, row.Rows);
        EXPECT_EQ(grid.TileWidth, row.TileWidth);
        EXPECT_EQ(grid.TileHeight, row.TileHeight);
        EXPECT_EQ(grid.Columns, row.ColumnsWritten);
        EXPECT_EQ(grid.Rows, row.RowsWritten);
        EXPECT_EQ(grid.Count(), row.Count);
        // No tile reaches outside the source.
        const auto last = TileRect(grid, grid.Columns - 1, grid.Rows - 1);
        EXPECT_LE(last.Right, row.Width);
        EXPECT_LE(last.Bottom, row.Height);
    }
}

TEST(TileGrid, RefusesTilesNarrowerOrLowerThanOnePixel)
{
    // 5 / 10 columns rounds down to 0 pixels, and 3 / 4 rows does too, so each is refused; the
    // message words the count in the singular for 1 column.
    TestSupport::ExpectThrowWithMessage<ETileTooSmall>(
        [] { ComputeGrid(5, 40, 10, 8); },
        "Erreur ! L'image (5 × 40 pixels) est trop petite pour 10 colonnes et 8 lignes : chaque case doit "
        "mesurer au moins 1 pixel de côté.");
    TestSupport::ExpectThrowWithMessage<ETileTooSmall>(
        [] { ComputeGrid(40, 3, 1, 4); },
        "Erreur ! L'image (40 × 3 pixels) est trop petite pour 1 colonne et 4 lignes : chaque case doit "
        "mesurer au moins 1 pixel de côté.");
}

TEST(TileGrid, RefusesEmptyImagesAndEmptyGrids)
{
    TestSupport::ExpectThrowWithMessage<EEmptyImage>([] { ComputeGrid(0, 40, 1, 1); }, Messages::EmptyImage);
    TestSupport::ExpectThrowWithMessage<EEmptyImage>([] { ComputeGrid(40, 0, 1, 1); }, Messages::EmptyImage);
    TestSupport::ExpectThrowWithMessage<EInvalidGrid>(
        [] { ComputeGrid(40, 40, 0, 1); },
        "Erreur ! Il faut au moins 1 colonne et 1 ligne (demandé : 0 colonne et 1 ligne).");
    // A negative count is refused like zero, checked here by type only.
    EXPECT_THROW(ComputeGrid(40, 40, 3, -2), EInvalidGrid);
}

TEST(TileGrid, NumbersTilesColumnByColumn)
{
    // 30 x 20 by 3 x 2 gives tiles of 10 x 10. Numbers run from 1 down each column first, so tile
    // 3 is column 1, row 0.
    const TGrid grid = ComputeGrid(30, 20, 3, 2);
    const struct {
        int K, Column, Row;
    } expected[] = {{1, 0, 0}, {2, 0, 1}, {3, 1, 0}, {4, 1, 1}, {5, 2, 0}, {6, 2, 1}};
    for (const auto& tile : expected) {
        const auto position = TilePosition(grid, tile.K);
        EXPECT_EQ(position.Column, tile.Column) << "tile " << tile.K;
        EXPECT_EQ(position.Row, tile.Row) << "tile " << tile.K;
    }
    // Right and Bottom lie one past the tile, so the 10-pixel tile at (10, 10) ends at 20.
    const auto rect = TileRect(grid, 1, 1);
    EXPECT_EQ(rect.Left, 10);
    EXPECT_EQ(rect.Top, 10);
    EXPECT_EQ(rect.Right, 20);
    EXPECT_EQ(rect.Bottom, 20);
}
