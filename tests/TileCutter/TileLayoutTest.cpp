// Where tiles lie: grids given by a tile size or by a count, with and without edges, and the
// rectangle each tile holds with an overlap. Every expectation below is worked out by hand.
#include "TileCutter/TileErrors.h"
#include "TileCutter/Planning/TileLayout.h"

#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

using namespace TileCutter;

namespace {

std::string Text(const Platform::TRect& r)
{
    std::ostringstream out;
    out << "[" << r.Left << "," << r.Top << "," << r.Right << "," << r.Bottom << ")";
    return out.str();
}

struct TExpectedTile {
    int Number, Column, Row;   // column and row from 0
    Platform::TRect Core, Held;
};

struct TLayoutCase {
    const char* Name;
    int Width, Height;
    TGridRequest Request;
    int Columns, Rows;
    std::vector<TExpectedTile> Tiles;   // some or all tiles
};

Platform::TRect R(int left, int top, int right, int bottom) { return Platform::Rect(left, top, right, bottom); }

const std::vector<TLayoutCase>& LayoutCases()
{
    static const std::vector<TLayoutCase> cases = {
        // 4 x 3 tiles divide 8 x 6: two by two, edges or not.
        {"divides", 8, 6, TGridRequest::Sized(4, 3, false), 2, 2,
         {{1, 0, 0, R(0, 0, 4, 3), R(0, 0, 4, 3)}, {2, 0, 1, R(0, 3, 4, 6), R(0, 3, 4, 6)},
          {3, 1, 0, R(4, 0, 8, 3), R(4, 0, 8, 3)}, {4, 1, 1, R(4, 3, 8, 6), R(4, 3, 8, 6)}}},
        {"divides-edges", 8, 6, TGridRequest::Sized(4, 3, true), 2, 2, {{4, 1, 1, R(4, 3, 8, 6), R(4, 3, 8, 6)}}},
        // 10 x 7 by 4 x 3: 2 whole columns and rows, 2 columns and 1 row of pixels dropped...
        {"remainder-dropped", 10, 7, TGridRequest::Sized(4, 3, false), 2, 2, {{4, 1, 1, R(4, 3, 8, 6), R(4, 3, 8, 6)}}},
        // An overlap takes nothing from the dropped remainders: they are no tile's neighbour.
        {"remainder-dropped-overlap", 10, 7, TGridRequest::Sized(4, 3, false, 1), 2, 2,
         {{1, 0, 0, R(0, 0, 4, 3), R(0, 0, 5, 4)}, {4, 1, 1, R(4, 3, 8, 6), R(3, 2, 8, 6)}}},
        // ... or kept by a last column 2 pixels wide and a last row 1 pixel high.
        {"remainder-edges", 10, 7, TGridRequest::Sized(4, 3, true), 3, 3,
         {{3, 0, 2, R(0, 6, 4, 7), R(0, 6, 4, 7)}, {7, 2, 0, R(8, 0, 10, 3), R(8, 0, 10, 3)},
          {9, 2, 2, R(8, 6, 10, 7), R(8, 6, 10, 7)}}},
        // Square tiles from one number.
        {"square", 9, 9, TGridRequest::Sized(3, 3, false), 3, 3, {{5, 1, 1, R(3, 3, 6, 6), R(3, 3, 6, 6)}}},
        // Overlap 1 on a 3 x 3 grid of 4 x 3 tiles in 12 x 9: corners, edges, the middle.
        {"overlap-1", 12, 9, TGridRequest::Sized(4, 3, false, 1), 3, 3,
         {{1, 0, 0, R(0, 0, 4, 3), R(0, 0, 5, 4)},      // top-left corner: grows right and down only
          {2, 0, 1, R(0, 3, 4, 6), R(0, 2, 5, 7)},      // left edge
          {4, 1, 0, R(4, 0, 8, 3), R(3, 0, 9, 4)},      // top edge
          {5, 1, 1, R(4, 3, 8, 6), R(3, 2, 9, 7)},      // interior: one pixel of each neighbour
          {9, 2, 2, R(8, 6, 12, 9), R(7, 5, 12, 9)}}},  // bottom-right corner
        // Overlap larger than a tile: reaches over several neighbours, clipped to the picture.
        {"overlap-5", 12, 9, TGridRequest::Sized(4, 3, false, 5), 3, 3,
         {{1, 0, 0, R(0, 0, 4, 3), R(0, 0, 9, 8)}, {5, 1, 1, R(4, 3, 8, 6), R(0, 0, 12, 9)},
          {9, 2, 2, R(8, 6, 12, 9), R(3, 1, 12, 9)}}},
        // Overlap with edges: the narrow last column grows left only.
        {"overlap-edges", 10, 7, TGridRequest::Sized(4, 3, true, 2), 3, 3,
         {{7, 2, 0, R(8, 0, 10, 3), R(6, 0, 10, 5)}, {9, 2, 2, R(8, 6, 10, 7), R(6, 4, 10, 7)}}},
        // 1-pixel tiles.
        {"one-pixel", 3, 2, TGridRequest::Sized(1, 1, false), 3, 2,
         {{1, 0, 0, R(0, 0, 1, 1), R(0, 0, 1, 1)}, {4, 1, 1, R(1, 1, 2, 2), R(1, 1, 2, 2)},
          {6, 2, 1, R(2, 1, 3, 2), R(2, 1, 3, 2)}}},
        {"one-pixel-overlap", 3, 2, TGridRequest::Sized(1, 1, false, 1), 3, 2, {{4, 1, 1, R(1, 1, 2, 2), R(0, 0, 3, 2)}}},
        // Tiles larger than the picture: with edges, the picture is one tile.
        {"larger-edges", 5, 4, TGridRequest::Sized(8, 8, true), 1, 1, {{1, 0, 0, R(0, 0, 5, 4), R(0, 0, 5, 4)}}},
        // Wider than the picture only: one column of the picture's width.
        {"wider-edges", 5, 9, TGridRequest::Sized(8, 4, true), 1, 3, {{3, 0, 2, R(0, 8, 5, 9), R(0, 8, 5, 9)}}},
        // Grids by count keep their rules: tiles of width div columns, the last ones wider with
        // edges, and the overlap works the same.
        {"count", 10, 7, TGridRequest::Counted(3, 2, false), 3, 2, {{6, 2, 1, R(6, 3, 9, 6), R(6, 3, 9, 6)}}},
        {"count-edges", 10, 7, TGridRequest::Counted(3, 2, true), 3, 2,
         {{2, 0, 1, R(0, 3, 3, 7), R(0, 3, 3, 7)}, {5, 2, 0, R(6, 0, 10, 3), R(6, 0, 10, 3)},
          {6, 2, 1, R(6, 3, 10, 7), R(6, 3, 10, 7)}}},
        {"count-edges-overlap", 10, 7, TGridRequest::Counted(3, 2, true, 2), 3, 2,
         {{1, 0, 0, R(0, 0, 3, 3), R(0, 0, 5, 5)}, {6, 2, 1, R(6, 3, 10, 7), R(4, 1, 10, 7)}}},
    };
    return cases;
}

} // namespace

TEST(TileLayout, PlacesEveryTileOfTheTable)
{
    for (const auto& c : LayoutCases()) {
        SCOPED_TRACE(c.Name);
        const TTileLayout layout = TTileLayout::For(c.Width, c.Height, c.Request);
        EXPECT_EQ(layout.Grid().Columns, c.Columns);
        EXPECT_EQ(layout.Grid().Rows, c.Rows);
        EXPECT_EQ(layout.Count(), c.Columns * c.Rows);
        for (const auto& tile : c.Tiles) {
            SCOPED_TRACE("tile " + std::to_string(tile.Number));
            const TTilePlace place = layout.Place(tile.Number);
            EXPECT_EQ(place.Number, tile.Number);
            EXPECT_EQ(place.Column, tile.Column);
            EXPECT_EQ(place.Row, tile.Row);
            EXPECT_EQ(Text(place.Core), Text(tile.Core));
            EXPECT_EQ(Text(place.Held), Text(tile.Held));
        }
    }
}

TEST(TileLayout, NumbersColumnByColumnAndCoversThePictureWithEdges)
{
    const TTileLayout layout = TTileLayout::For(10, 7, TGridRequest::Sized(4, 3, true, 1));
    const auto places = layout.Places();
    ASSERT_EQ(places.size(), 9u);
    const int expected[][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1}, {2, 2}};
    std::vector<int> covered(10 * 7, 0);
    for (std::size_t i = 0; i < places.size(); ++i) {
        EXPECT_EQ(places[i].Number, int(i) + 1);
        EXPECT_EQ(places[i].Column, expected[i][0]);
        EXPECT_EQ(places[i].Row, expected[i][1]);
        for (int y = places[i].Core.Top; y < places[i].Core.Bottom; ++y)
            for (int x = places[i].Core.Left; x < places[i].Core.Right; ++x)
                ++covered[std::size_t(y * 10 + x)];
    }
    // The cores partition the picture: every pixel in exactly one tile's place.
    EXPECT_EQ(std::count(covered.begin(), covered.end(), 1), 70);
}

TEST(TileLayout, GivesTheRowsEachRowOfTilesHolds)
{
    const TTileLayout layout = TTileLayout::For(12, 9, TGridRequest::Sized(4, 3, false, 1));
    EXPECT_EQ(layout.HeldRows(0).Top, 0);
    EXPECT_EQ(layout.HeldRows(0).Bottom, 4);
    EXPECT_EQ(layout.HeldRows(1).Top, 2);
    EXPECT_EQ(layout.HeldRows(1).Bottom, 7);
    EXPECT_EQ(layout.HeldRows(2).Top, 5);
    EXPECT_EQ(layout.HeldRows(2).Bottom, 9);
}

TEST(TileLayout, RefusesTilesLargerThanThePictureWithoutEdges)
{
    // Not one whole tile fits: a cut would write nothing, which is an error rather than an
    // empty folder; with edges the picture is one tile (see the table).
    TestSupport::ExpectThrowWithMessage<ETileTooLarge>(
        [] { TTileLayout::For(5, 4, TGridRequest::Sized(8, 8, false)); },
        "Erreur ! L'image (5 × 4 pixels) est plus petite qu'une case de 8 × 8 pixels : aucune case entière n'y "
        "tient (avec les bords gardés, l'image entière ferait une case).");
    EXPECT_THROW(TTileLayout::For(100, 4, TGridRequest::Sized(8, 8, false)), ETileTooLarge);
}

TEST(TileLayout, RefusesBadSizesAndTooManyTiles)
{
    TestSupport::ExpectThrowWithMessage<EInvalidGrid>(
        [] { TTileLayout::For(5, 4, TGridRequest::Sized(0, 3, false)); },
        "Erreur ! Une case doit mesurer au moins 1 pixel de côté (demandé : 0 × 3).");
    TestSupport::ExpectThrowWithMessage<EInvalidGrid>(
        [] { TTileLayout::For(5, 4, TGridRequest::Sized(2, 2, false, -1)); },
        "Erreur ! Le chevauchement ne peut pas être négatif (demandé : -1).");
    TestSupport::ExpectThrowWithMessage<ETooManyTiles>(
        [] { TTileLayout::For(2000, 1000, TGridRequest::Sized(1, 1, false)); },
        "Erreur ! La grille demandée compte 2000000 cases ; une découpe en fait au plus 1000000.");
    // The largest pictures do not overflow the count.
    EXPECT_THROW(TTileLayout::For(2000000000, 2000000000, TGridRequest::Sized(1, 1, true)), ETooManyTiles);
    EXPECT_THROW(TTileLayout::For(0, 4, TGridRequest::Sized(2, 2, false)), EEmptyImage);
}

TEST(TileLayout, OverlapNearTheLargestSizesStaysInThePicture)
{
    const TTileLayout layout = TTileLayout::For(2000000000, 10, TGridRequest::Sized(1000000000, 10, false, 2000000000));
    EXPECT_EQ(Text(layout.Place(2).Held), Text(R(0, 0, 2000000000, 10)));
}
