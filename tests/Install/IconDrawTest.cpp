// carrelix-icon-draw, which draws the theme's icons at build time: each size read back with
// libpng against its hand-computed layout, the window's own icon still the 32 pixel drawing,
// and the scalable SVG made of the same tiles.
#include "Support/ReferenceDecoder.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace TestSupport;

namespace {

int RunDraw(const std::vector<std::string>& arguments)
{
    std::string command = CARRELIX_ICON_DRAW;
    for (const std::string& argument : arguments)
        command += " '" + argument + "'";
    command += " 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// Each size: its tiles (first pixel, side, gap; the same across and down), and a pixel inside
// the sun. 16 pixels: 2 x 2 tiles of 7 with a gap of 1, no margin; larger: 3 x 3 tiles, gap of
// 1/16 of the side, a margin of 1/32.
TEST(IconDraw, TilesSitOnWholePixelsWithClearGapsAtEverySize)
{
    const struct {
        int Size, First, Tile, Gap, Count, SunX, SunY;
    } cases[] = {
        {16, 0, 7, 1, 2, 10, 3},
        {32, 2, 8, 2, 3, 23, 7},
        {48, 1, 13, 3, 3, 34, 10},
        {64, 2, 17, 4, 3, 45, 14},
        {128, 5, 34, 8, 3, 93, 29},
        {256, 8, 69, 16, 3, 185, 58},
    };
    TempDir folder;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Size);
        const auto file = folder / (std::to_string(row.Size) + ".png");
        ASSERT_EQ(RunDraw({std::to_string(row.Size), file.string()}), 0);
        const ReferenceImage icon = ReferenceDecodeFile(file);
        ASSERT_EQ(icon.Width, std::uint32_t(row.Size));
        ASSERT_EQ(icon.Height, std::uint32_t(row.Size));
        ASSERT_EQ(icon.ColorType, 6);
        ASSERT_EQ(icon.BitDepth, 8);
        // Where a pixel belongs along one axis: in a tile, or in a gap or margin.
        const auto inTile = [&](int at) {
            const int from = at - row.First;
            return from >= 0 && from / (row.Tile + row.Gap) < row.Count && from % (row.Tile + row.Gap) < row.Tile;
        };
        int opaque = 0;
        for (int y = 0; y < row.Size; ++y)
            for (int x = 0; x < row.Size; ++x) {
                const auto alpha = icon.Sample(std::uint32_t(x), std::uint32_t(y), 3);
                if (inTile(x) && inTile(y)) {
                    EXPECT_EQ(alpha, 255) << x << ',' << y;
                    ++opaque;
                } else {
                    EXPECT_EQ(alpha, 0) << x << ',' << y;
                }
            }
        EXPECT_EQ(opaque, row.Count * row.Count * row.Tile * row.Tile);
        // The sun is yellow; the top left tile's middle is sky blue, the bottom left tile's
        // middle grass green.
        const auto rgb = [&](int x, int y, int channel) { return icon.Sample(std::uint32_t(x), std::uint32_t(y), channel); };
        EXPECT_GT(rgb(row.SunX, row.SunY, 0), 200);
        EXPECT_GT(rgb(row.SunX, row.SunY, 1), 150);
        EXPECT_LT(rgb(row.SunX, row.SunY, 2), 100);
        const int middle = row.First + row.Tile / 2;
        const int bottom = row.First + (row.Count - 1) * (row.Tile + row.Gap) + row.Tile / 2;
        EXPECT_GT(rgb(middle, middle, 2), rgb(middle, middle, 1));
        EXPECT_GT(rgb(middle, middle, 2), rgb(middle, middle, 0));
        EXPECT_GT(rgb(middle, bottom, 1), rgb(middle, bottom, 0));
        EXPECT_GT(rgb(middle, bottom, 1), rgb(middle, bottom, 2));
        // A tile's border is darker than its middle.
        EXPECT_LT(rgb(row.First, bottom, 1), rgb(middle, bottom, 1));
    }
}

// The window's icon, kept in the sources for the program and its tests, is the 32 pixel drawing.
TEST(IconDraw, TheWindowsIconIsThe32PixelDrawing)
{
    TempDir folder;
    ASSERT_EQ(RunDraw({"32", (folder / "32.png").string()}), 0);
    const ReferenceImage drawn = ReferenceDecodeFile(folder / "32.png");
    const ReferenceImage kept = ReferenceDecodeFile(std::string(CARRELIX_SOURCE_DIR) + "/src/Carrelix/CarrelixIcon.png");
    EXPECT_EQ(kept.Width, drawn.Width);
    EXPECT_EQ(kept.Height, drawn.Height);
    EXPECT_EQ(kept.ColorType, drawn.ColorType);
    EXPECT_TRUE(kept.Samples == drawn.Samples) << "src/Carrelix/CarrelixIcon.png is no longer carrelix-icon-draw 32";
}

TEST(IconDraw, ScalableIconHasTheNineTilesAndTheSun)
{
    TempDir folder;
    ASSERT_EQ(RunDraw({"--svg", (folder / "carrelix.svg").string()}), 0);
    const auto bytes = ReadFileBytes(folder / "carrelix.svg");
    const std::string svg(bytes.begin(), bytes.end());
    EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 256 256\">", 0), 0u);
    // The tiles of the 256 pixel icon clip the scene: first at 8, sides of 69, gaps of 16.
    for (const int x : {8, 93, 178})
        for (const int y : {8, 93, 178}) {
            const std::string tile = "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) +
                                     "\" width=\"69\" height=\"69\"/>";
            EXPECT_NE(svg.find(tile), std::string::npos) << tile;
        }
    EXPECT_NE(svg.find("<circle "), std::string::npos);
    EXPECT_NE(svg.find("clip-path=\"url(#cases)\""), std::string::npos);
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
}

TEST(IconDraw, RefusesWhatItCannotDraw)
{
    TempDir folder;
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"8", (folder / "out.png").string()}, {"2000", (folder / "out.png").string()},
          {"deux", (folder / "out.png").string()}, {"32"}, {"32", (folder / "absent" / "out.png").string()}}) {
        EXPECT_EQ(RunDraw(arguments), 1) << arguments[0];
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "out.png"));
}
