// The pyramid's structure: levels, their sizes and tiles, the tiles' rectangles and names, the
// order tiles become ready in while rows arrive, and the Deep Zoom descriptor.
#include "TileCutter/Layouts/Pyramid.h"
#include "TileCutter/Pixels/PyramidDownsample.h"
#include "TileCutter/Encoders/TileFormats.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

using namespace TileCutter;

namespace {

// One row of the level table: a layout kind, the picture's size and tile size, and every level
// expected from the smallest up.
struct TLevelsCase {
    const char* Name;
    // Passed to LayoutNamed, so it must be a name that table knows, here "dzi" or "xyz".
    const char* Kind;   // a layout of the table
    int Width, Height, TileSize;
    // Every level from 0 up: width, height, columns, rows (worked out by hand).
    std::vector<std::array<int, 4>> Levels;
};

// The table is built once, on first call, and the reference stays valid for the whole run. Deep
// Zoom levels halve, rounding up, down to 1 x 1: 1001 gives 501, then 251, 126, 63, 32 and on to
// 1. XYZ levels stop at the first level that fits in one tile: 8007 x 6005 gives 4004, 2002, 1001,
// 501, then 251 x 188 under 256. Columns are the width divided by the tile size, rounded up: 1001
// / 254 gives 4.
const std::vector<TLevelsCase>& LevelsCases()
{
    const char* const pkDzi = "dzi";
    const char* const pkXyz = "xyz";
    static const std::vector<TLevelsCase> cases = {
        {"dzi_1x1", pkDzi, 1, 1, 254, {{1, 1, 1, 1}}},
        {"dzi_2x1", pkDzi, 2, 1, 254, {{1, 1, 1, 1}, {2, 1, 1, 1}}},
        {"dzi_1x300",
         pkDzi,
         1,
         300,
         254,
         {{1, 1, 1, 1},
          {1, 2, 1, 1},
          {1, 3, 1, 1},
          {1, 5, 1, 1},
          {1, 10, 1, 1},
          {1, 19, 1, 1},
          {1, 38, 1, 1},
          {1, 75, 1, 1},
          {1, 150, 1, 1},
          {1, 300, 1, 2}}},
        {"dzi_1001x501_odd",
         pkDzi,
         1001,
         501,
         254,
         {{1, 1, 1, 1},
          {2, 1, 1, 1},
          {4, 2, 1, 1},
          {8, 4, 1, 1},
          {16, 8, 1, 1},
          {32, 16, 1, 1},
          {63, 32, 1, 1},
          {126, 63, 1, 1},
          {251, 126, 1, 1},
          {501, 251, 2, 1},
          {1001, 501, 4, 2}}},
        {"dzi_1024_power_of_two",
         pkDzi,
         1024,
         1024,
         254,
         {{1, 1, 1, 1},
          {2, 2, 1, 1},
          {4, 4, 1, 1},
          {8, 8, 1, 1},
          {16, 16, 1, 1},
          {32, 32, 1, 1},
          {64, 64, 1, 1},
          {128, 128, 1, 1},
          {256, 256, 2, 2},
          {512, 512, 3, 3},
          {1024, 1024, 5, 5}}},
        {"dzi_6x4_tile2",
         pkDzi,
         6,
         4,
         2,
         {{1, 1, 1, 1}, {2, 1, 1, 1}, {3, 2, 2, 1}, {6, 4, 3, 2}}},
        {"xyz_1x1", pkXyz, 1, 1, 256, {{1, 1, 1, 1}}},
        {"xyz_256x256", pkXyz, 256, 256, 256, {{256, 256, 1, 1}}},
        {"xyz_257x1", pkXyz, 257, 1, 256, {{129, 1, 1, 1}, {257, 1, 2, 1}}},
        {"xyz_1024_power_of_two", pkXyz, 1024, 1024, 256, {{256, 256, 1, 1}, {512, 512, 2, 2}, {1024, 1024, 4, 4}}},
        {"xyz_8007x6005",
         pkXyz,
         8007,
         6005,
         256,
         {{251, 188, 1, 1},
          {501, 376, 2, 2},
          {1001, 751, 4, 3},
          {2002, 1502, 8, 6},
          {4004, 3003, 16, 12},
          {8007, 6005, 32, 24}}},
        {"xyz_1x300_tile64", pkXyz, 1, 300, 64, {{1, 38, 1, 1}, {1, 75, 1, 2}, {1, 150, 1, 3}, {1, 300, 1, 5}}},
    };
    return cases;
}

class PyramidLevels : public testing::TestWithParam<TLevelsCase> {};

// The Deep Zoom descriptor of PNG tiles.
std::string DziDescriptor(const TPyramidLayout& layout)
{
    // Descriptors returns a list of files; the Deep Zoom layout's first file holds the XML text.
    return LayoutNamed("dzi").Descriptors(layout, "photo", PngFormat()).at(0).Text;
}

} // namespace

TEST_P(PyramidLevels, HaveTheSizesAndTilesOfTheirKind)
{
    // Each table row builds its layout with the overlap that kind's viewers expect: 1 for Deep
    // Zoom, 0 for XYZ.
    const TLevelsCase& row = GetParam();
    const TPyramidLayout layout(LayoutNamed(row.Kind), row.Width, row.Height, row.TileSize,
                                std::string(row.Kind) == "dzi" ? 1 : 0);
    ASSERT_EQ(layout.LevelCount(), int(row.Levels.size()));
    int tiles = 0;
    for (int level = 0; level < layout.LevelCount(); ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        const TPyramidLevel& size = layout.Level(level);
        const auto& expected = row.Levels[std::size_t(level)];
        EXPECT_EQ((std::array<int, 4>{size.Width, size.Height, size.Columns, size.Rows}), expected);
        // The total is summed from the hand-worked table, not from the layout, so TileCount is
        // checked against independent numbers.
        tiles += expected[2] * expected[3];
    }
    EXPECT_EQ(layout.TileCount(), tiles);
    // The full-size picture is always the last, largest level.
    EXPECT_EQ(layout.FullLevel(), layout.LevelCount() - 1);
}

// Each instance takes its row's name; the names use only letters, digits and underscores, as gtest
// requires.
INSTANTIATE_TEST_SUITE_P(Table, PyramidLevels, testing::ValuesIn(LevelsCases()),
                         [](const testing::TestParamInfo<TLevelsCase>& param) { return std::string(param.param.Name); });

TEST(PyramidLayout, DeepZoomTilesHoldTheirPixelsAndTheOverlapInsideTheLevel)
{
    struct TCase {
        int TileSize, Overlap, Level, Column, Row;
        std::array<int, 4> Rect;   // left, top, right, bottom
    };
    // A 1001 x 501 picture: level 10 is the picture, level 9 is 501 x 251.
    const TCase cases[] = {
        {254, 1, 10, 0, 0, {0, 0, 255, 255}},         // top left: overlap right and below only
        {254, 1, 10, 1, 0, {253, 0, 509, 255}},       // interior column: overlap on both sides
        {254, 1, 10, 3, 1, {761, 253, 1001, 501}},    // bottom right: exactly the pixels left
        {254, 1, 9, 1, 0, {253, 0, 501, 251}},        // a smaller level's edge
        {254, 0, 10, 1, 1, {254, 254, 508, 501}},     // no overlap
        {100, 3, 10, 2, 1, {197, 97, 303, 203}},      // another tile size and overlap
        {254, 300, 10, 1, 0, {0, 0, 808, 501}},       // overlap larger than a tile: inside the level
        {1, 0, 10, 1000, 500, {1000, 500, 1001, 501}},   // 1-pixel tiles
    };
    // Tile rects grow by the overlap on every side and are then clipped to the level. Tile size
    // 254, overlap 1, column 3 row 1: left 762 − 1 = 761, right min(1016 + 1, 1001) = 1001, top
    // 254 − 1 = 253, bottom min(508 + 1, 501) = 501. With overlap 300, column 1 clips to 0 on the
    // left and 808 on the right.
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.TileSize << "/" << c.Overlap << " level " << c.Level << " tile "
                                        << c.Column << "," << c.Row);
        const TPyramidLayout layout(LayoutNamed("dzi"), 1001, 501, c.TileSize, c.Overlap);
        const Platform::TRect rect = layout.TileRect(c.Level, c.Column, c.Row);
        EXPECT_EQ((std::array<int, 4>{rect.Left, rect.Top, rect.Right, rect.Bottom}), c.Rect);
        // Deep Zoom files are exactly as big as their rectangle, with no padding at the edges.
        EXPECT_EQ(layout.FileWidth(rect), rect.Width());
        EXPECT_EQ(layout.FileHeight(rect), rect.Height());
    }
}

TEST(PyramidLayout, XyzTilesHaveNoOverlapAndWholeFiles)
{
    // 1001 x 751 is level 2 of the 8007 x 6005 picture.
    const TPyramidLayout layout(LayoutNamed("xyz"), 8007, 6005, 256, 5);
    // The overlap of 5 passed in is dropped: XYZ tiles never overlap.
    EXPECT_EQ(layout.Overlap(), 0);
    // Level 2 is 1001 x 751. Column 3 starts at 768 and clips at 1001; row 2 starts at 512 and
    // clips at 751. Yet the files below are a full 256 x 256, so edge tiles are padded.
    const Platform::TRect edge = layout.TileRect(2, 3, 2);
    EXPECT_EQ((std::array<int, 4>{edge.Left, edge.Top, edge.Right, edge.Bottom}), (std::array<int, 4>{768, 512, 1001, 751}));
    EXPECT_EQ(layout.FileWidth(edge), 256);
    EXPECT_EQ(layout.FileHeight(edge), 256);
    const Platform::TRect single = layout.TileRect(0, 0, 0);
    EXPECT_EQ((std::array<int, 4>{single.Left, single.Top, single.Right, single.Bottom}), (std::array<int, 4>{0, 0, 251, 188}));
}

TEST(PyramidLayout, NamesTilesAsEachKindsViewersAskForThem)
{
    const TPyramidLayout dzi(LayoutNamed("dzi"), 1001, 501, 254, 1);
    // Deep Zoom paths are name_files/level/column_row.ext; a space in the name is kept as it is.
    EXPECT_EQ(dzi.TilePath({10, 3, 1}, "photo", "png"), std::filesystem::path("photo_files/10/3_1.png"));
    EXPECT_EQ(dzi.TilePath({0, 0, 0}, "a b", "png"), std::filesystem::path("a b_files/0/0_0.png"));
    const TPyramidLayout xyz(LayoutNamed("xyz"), 1001, 501, 256, 0);
    // XYZ paths are level/column/row.ext and ignore the picture's name.
    EXPECT_EQ(xyz.TilePath({2, 3, 1}, "photo", "png"), std::filesystem::path("2/3/1.png"));
}

TEST(PyramidLayout, NumbersEveryTileOnceBandAfterBandInTheOrderTheirRowsAreComplete)
{
    const std::tuple<const TOutputLayout*, int, int, int, int> shapes[] = {
        {&LayoutNamed("dzi"), 1001, 501, 254, 1}, {&LayoutNamed("dzi"), 37, 83, 8, 2},
        {&LayoutNamed("dzi"), 1, 300, 254, 1},    {&LayoutNamed("xyz"), 700, 301, 64, 0},
        {&LayoutNamed("dzi"), 5, 3, 1, 0},
    };
    for (const auto& [kind, width, height, tileSize, overlap] : shapes) {
        SCOPED_TRACE(testing::Message() << width << "x" << height << " tiles " << tileSize << "/" << overlap);
        const TPyramidLayout layout(*kind, width, height, tileSize, overlap);

        // Every tile of every level exactly once, a band's tiles left to right.
        std::set<std::tuple<int, int, int>> seen;
        for (int index = 0; index < layout.TileCount(); ++index) {
            const TPyramidTile tile = layout.Tile(index);
            EXPECT_TRUE(seen.insert({tile.Level, tile.Column, tile.Row}).second) << "tile " << index;
            const TPyramidBand& band = layout.Bands()[std::size_t(layout.BandOf(index))];
            // Within a band, tiles are numbered in a row: the column is the offset from the band's
            // first tile, so each band starts at column 0.
            EXPECT_EQ(tile.Column, index - band.FirstTile);
        }
        std::size_t all = 0;
        for (int level = 0; level < layout.LevelCount(); ++level)
            all += std::size_t(layout.Level(level).Columns) * std::size_t(layout.Level(level).Rows);
        // Each insert was unique, and the count equals the sum of columns times rows, so every
        // tile appears exactly once.
        EXPECT_EQ(seen.size(), all);

        // When each row of each level exists, as the reduction makes them: feed the picture's
        // rows one by one and note how many had arrived.
        std::vector<std::array<int, 2>> sizes;
        for (int level = 0; level < layout.LevelCount(); ++level)
            sizes.push_back({layout.Level(level).Width, layout.Level(level).Height});
        // Records, for each produced row, how many picture rows had been pushed at the moment it
        // appeared.
        std::map<std::pair<int, int>, int> madeAfter;   // (level, row) -> picture rows pushed
        int pushed = 0;
        const TLevelFormat grey{true, false};
        // The reducer calls back whenever a smaller level's row is complete; only the timing is
        // kept, not the pixels.
        TLevelReducer reducer(sizes, grey, [&](int level, int y, std::span<const std::uint8_t>) {
            madeAfter[{level, y}] = pushed;
        });
        // One zero byte per pixel. The values don't matter here, only when each row becomes ready.
        const std::vector<std::uint8_t> row(std::size_t(width), 0);
        for (int y = 0; y < height; ++y) {
            // pushed is incremented before Push, so a full-level row counts itself, and any
            // reduced rows it completes during Push record the same count.
            madeAfter[{layout.FullLevel(), y}] = ++pushed;
            reducer.Push(y, row);
        }
        int previous = 0;
        for (const TPyramidBand& band : layout.Bands()) {
            SCOPED_TRACE(testing::Message() << "level " << band.Level << " band " << band.Row);
            // Bands come in the order they become ready, so ReadyAfter never goes down.
            EXPECT_GE(band.ReadyAfter, previous);
            previous = band.ReadyAfter;
            // A band spans the rows of its tiles, overlap included; column 0 has the same top and
            // bottom as every other column.
            const Platform::TRect rect = layout.TileRect(band.Level, 0, band.Row);
            EXPECT_EQ(band.Top, rect.Top);
            EXPECT_EQ(band.Bottom, rect.Bottom);
            // A band is ready once its last row, Bottom − 1, exists. The assertion fails if the
            // reducer never produced that row.
            const auto made = madeAfter.find({band.Level, band.Bottom - 1});
            ASSERT_NE(made, madeAfter.end());
            EXPECT_EQ(band.ReadyAfter, made->second);
        }
    }
}

TEST(PyramidLayout, DescribesItselfInTheDeepZoomDescriptor)
{
    // Format, Overlap and TileSize come from the layout and encoder; Size is the full picture, not
    // a level.
    EXPECT_EQ(DziDescriptor(TPyramidLayout(LayoutNamed("dzi"), 1, 1, 254, 1)),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<Image xmlns=\"http://schemas.microsoft.com/deepzoom/2008\" Format=\"png\" Overlap=\"1\" "
              "TileSize=\"254\">\n"
              "  <Size Width=\"1\" Height=\"1\"/>\n"
              "</Image>\n");
    EXPECT_EQ(DziDescriptor(TPyramidLayout(LayoutNamed("dzi"), 8007, 6005, 512, 0)),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<Image xmlns=\"http://schemas.microsoft.com/deepzoom/2008\" Format=\"png\" Overlap=\"0\" "
              "TileSize=\"512\">\n"
              "  <Size Width=\"8007\" Height=\"6005\"/>\n"
              "</Image>\n");
}
