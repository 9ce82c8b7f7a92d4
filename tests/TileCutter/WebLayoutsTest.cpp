// The geometry and descriptors of the web layouts written beside Deep Zoom and x/y/z: the levels
// a depth gives, IIIF's tile names and info.json (Image API 3.0 and 2.1), Zoomify's tile groups
// and ImageProperties.xml, Google's z/y/x. Expectations are worked out by hand for pictures of
// 1 x 1, 1 x N, odd, even and power-of-two sizes; the IIIF names are also read back and checked
// to cover each level's picture exactly once.
#include "TileCutter/Layouts/GoogleLayout.h"
#include "TileCutter/Layouts/IiifLayout.h"
#include "TileCutter/Layouts/ZoomifyLayout.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

using namespace TileCutter;

namespace {

struct TSize {
    int Width, Height, Columns, Rows;
};

std::vector<TSize> Sizes(const std::vector<TPyramidLevel>& levels)
{
    std::vector<TSize> sizes;
    for (const TPyramidLevel& level : levels)
        sizes.push_back({level.Width, level.Height, level.Columns, level.Rows});
    return sizes;
}

std::string Describe(const std::vector<TSize>& sizes)
{
    std::ostringstream text;
    for (const TSize& size : sizes)
        text << size.Width << "x" << size.Height << " (" << size.Columns << "x" << size.Rows << ") ";
    return text.str();
}

} // namespace

TEST(PyramidDepth, LevelsHalveRoundingUpDownToWhatTheDepthAsks)
{
    const struct {
        int Width, Height, TileSize;
        TPyramidDepth Depth;
        std::vector<TSize> Levels;
    } cases[] = {
        {1, 1, 256, TPyramidDepth::pdPixel, {{1, 1, 1, 1}}},
        {1, 1, 256, TPyramidDepth::pdTile, {{1, 1, 1, 1}}},
        {1, 1, 256, TPyramidDepth::pdOne, {{1, 1, 1, 1}}},
        {1, 1000, 256, TPyramidDepth::pdTile, {{1, 250, 1, 1}, {1, 500, 1, 2}, {1, 1000, 1, 4}}},
        {1, 1000, 256, TPyramidDepth::pdPixel,
         {{1, 1, 1, 1}, {1, 2, 1, 1}, {1, 4, 1, 1}, {1, 8, 1, 1}, {1, 16, 1, 1}, {1, 32, 1, 1}, {1, 63, 1, 1},
          {1, 125, 1, 1}, {1, 250, 1, 1}, {1, 500, 1, 2}, {1, 1000, 1, 4}}},
        {1001, 701, 256, TPyramidDepth::pdTile, {{251, 176, 1, 1}, {501, 351, 2, 2}, {1001, 701, 4, 3}}},
        {1001, 701, 256, TPyramidDepth::pdOne, {{1001, 701, 4, 3}}},
        {1000, 700, 512, TPyramidDepth::pdTile, {{500, 350, 1, 1}, {1000, 700, 2, 2}}},
        {1024, 512, 256, TPyramidDepth::pdTile, {{256, 128, 1, 1}, {512, 256, 2, 1}, {1024, 512, 4, 2}}},
        {1024, 512, 256, TPyramidDepth::pdPixel,
         {{1, 1, 1, 1}, {2, 1, 1, 1}, {4, 2, 1, 1}, {8, 4, 1, 1}, {16, 8, 1, 1}, {32, 16, 1, 1}, {64, 32, 1, 1},
          {128, 64, 1, 1}, {256, 128, 1, 1}, {512, 256, 2, 1}, {1024, 512, 4, 2}}},
        // A picture as large as one tile is its own smallest level.
        {256, 256, 256, TPyramidDepth::pdTile, {{256, 256, 1, 1}}},
    };
    for (const auto& row : cases) {
        const auto levels = Sizes(HalvedLevels(row.Width, row.Height, row.TileSize, row.Depth));
        EXPECT_EQ(Describe(levels), Describe(row.Levels))
            << row.Width << " x " << row.Height << ", tiles of " << row.TileSize << ", depth " << int(row.Depth);
    }
}

namespace {

// A IIIF tile name read back: region x, y, w, h in the picture, size (height -1 when API 2
// leaves it out; -2 for "full", -3 for "max"; Percent for "pct:P", else 0).
struct TIiifName {
    bool Full = false;
    long X = 0, Y = 0, W = 0, H = 0;
    long SizeW = 0, SizeH = 0;
    double Percent = 0;
};

TIiifName ReadName(const std::string& name)
{
    TIiifName read;
    std::istringstream in(name);
    std::string region, size;
    std::getline(in, region, '/');
    std::getline(in, size, '/');
    if (region == "full")
        read.Full = true;
    else {
        char comma = 0;
        std::istringstream(region) >> read.X >> comma >> read.Y >> comma >> read.W >> comma >> read.H;
    }
    if (size.starts_with("pct:")) {
        read.Percent = std::stod(size.substr(4));
    } else if (size == "full" || size == "max") {
        read.SizeW = read.SizeH = size == "full" ? -2 : -3;
    } else {
        const std::size_t comma = size.find(',');
        read.SizeW = std::stol(size.substr(0, comma));
        read.SizeH = comma + 1 < size.size() ? std::stol(size.substr(comma + 1)) : -1;
    }
    return read;
}

} // namespace

TEST(IiifLayout, NamesTheTilesAsALevelZeroClientAsksForThem)
{
    const auto v3 = TIiifVersion::iv3;
    const auto v2 = TIiifVersion::iv2;
    const struct {
        TIiifVersion Version;
        int Width, Height;
        TPyramidDepth Depth;
        int Level, Column, Row;
        std::vector<std::string> Names;
    } cases[] = {
        // Even: levels 500 x 350 (one tile) and 1000 x 700 (2 x 2).
        {v3, 1000, 700, TPyramidDepth::pdTile, 1, 0, 0, {"0,0,512,512/512,512/0/default.png"}},
        {v3, 1000, 700, TPyramidDepth::pdTile, 1, 1, 1, {"512,512,488,188/488,188/0/default.png"}},
        {v3, 1000, 700, TPyramidDepth::pdTile, 0, 0, 0, {"full/500,350/0/default.png", "0,0,1000,700/500,350/0/default.png"}},
        {v2, 1000, 700, TPyramidDepth::pdTile, 1, 1, 1, {"512,512,488,188/488,/0/default.png"}},
        {v2, 1000, 700, TPyramidDepth::pdTile, 0, 0, 0, {"full/500,/0/default.png", "0,0,1000,700/500,/0/default.png"}},
        // Down to one pixel: 11 levels, level 8 is 250 x 175 (scale 4).
        {v3, 1000, 700, TPyramidDepth::pdPixel, 8, 0, 0, {"full/250,175/0/default.png", "0,0,1000,700/250,175/0/default.png"}},
        {v3, 1000, 700, TPyramidDepth::pdPixel, 0, 0, 0, {"full/1,1/0/default.png", "0,0,1000,700/1,1/0/default.png"}},
        // The picture's level alone.
        {v3, 1000, 700, TPyramidDepth::pdOne, 0, 1, 0, {"512,0,488,512/488,512/0/default.png"}},
        // Odd: 501 x 351 and 1001 x 701.
        {v3, 1001, 701, TPyramidDepth::pdTile, 1, 1, 1, {"512,512,489,189/489,189/0/default.png"}},
        {v3, 1001, 701, TPyramidDepth::pdTile, 0, 0, 0, {"full/501,351/0/default.png", "0,0,1001,701/501,351/0/default.png"}},
        // A level in one tile is also asked for as the whole region, and a picture in one tile
        // at its own size by name.
        {v3, 1, 1, TPyramidDepth::pdTile, 0, 0, 0, {"full/1,1/0/default.png", "0,0,1,1/1,1/0/default.png", "full/max/0/default.png"}},
        {v2, 1, 1, TPyramidDepth::pdTile, 0, 0, 0, {"full/1,/0/default.png", "0,0,1,1/1,/0/default.png", "full/full/0/default.png"}},
        {v3, 512, 512, TPyramidDepth::pdTile, 0, 0, 0, {"full/512,512/0/default.png", "0,0,512,512/512,512/0/default.png",
          "full/max/0/default.png"}},
        // Power of two: 2048 x 1024 in 4 x 2, 1024 x 512 in 2 x 1 (scale 2), 512 x 256 (scale 4).
        {v3, 2048, 1024, TPyramidDepth::pdTile, 1, 1, 0, {"1024,0,1024,1024/512,512/0/default.png"}},
        {v3, 2048, 1024, TPyramidDepth::pdTile, 0, 0, 0, {"full/512,256/0/default.png", "0,0,2048,1024/512,256/0/default.png"}},
        // 1 x N, and a picture narrower than a tile: API 2 clients also ask its full-size tiles
        // with the size "full".
        {v3, 1, 2000, TPyramidDepth::pdTile, 2, 0, 3, {"0,1536,1,464/1,464/0/default.png"}},
        {v2, 1, 2000, TPyramidDepth::pdTile, 2, 0, 3,
         {"0,1536,1,464/1,/0/default.png", "0,1536,1,464/full/0/default.png"}},
        {v2, 300, 2000, TPyramidDepth::pdTile, 1, 0, 1, {"0,1024,300,976/150,/0/default.png"}},
        {v3, 300, 2000, TPyramidDepth::pdTile, 1, 0, 1, {"0,1024,300,976/150,488/0/default.png"}},
        // 4097 x 3: levels 257 x 1 (one tile), 513 x 1, 1025 x 1, 2049 x 2 and 4097 x 3, whose
        // last tiles all show the region 4096,0,1,3. API 2 asks each as "1,": the picture's level
        // keeps the name, the others are asked by their scale; API 3 asks "1,3", "1,2", then
        // "1,1" twice: level 2 keeps it.
        {v2, 4097, 3, TPyramidDepth::pdTile, 4, 8, 0, {"4096,0,1,3/1,/0/default.png"}},
        {v2, 4097, 3, TPyramidDepth::pdTile, 3, 4, 0, {"4096,0,1,3/pct:50/0/default.png"}},
        {v2, 4097, 3, TPyramidDepth::pdTile, 1, 1, 0, {"4096,0,1,3/pct:12.5/0/default.png"}},
        {v3, 4097, 3, TPyramidDepth::pdTile, 3, 4, 0, {"4096,0,1,3/1,2/0/default.png"}},
        {v3, 4097, 3, TPyramidDepth::pdTile, 2, 2, 0, {"4096,0,1,3/1,1/0/default.png"}},
        {v3, 4097, 3, TPyramidDepth::pdTile, 1, 1, 0, {"4096,0,1,3/pct:12.5/0/default.png"}},
        // 1 x 1000 down to a pixel: API 2's whole-picture sizes are all "1,"; the largest keeps it.
        {v2, 1, 1000, TPyramidDepth::pdPixel, 9, 0, 0, {"full/1,/0/default.png", "0,0,1,1000/1,/0/default.png"}},
        {v2, 1, 1000, TPyramidDepth::pdPixel, 8, 0, 0, {"full/pct:25/0/default.png"}},
    };
    for (const auto& row : cases) {
        const TIiifLayout layout(row.Version, row.Width, row.Height, IiifTileSize, row.Depth);
        EXPECT_EQ(layout.TileNames(row.Level, row.Column, row.Row, "png"), row.Names)
            << (row.Version == v3 ? "3: " : "2: ") << row.Width << " x " << row.Height << " level " << row.Level
            << " tile " << row.Column << ", " << row.Row;
    }
}

// Read back, the first name of every tile of a level covers the picture exactly once, tiles
// edge to edge, each region TileSize x scale picture pixels a side but at the right and bottom,
// and the size asked is the region divided by the scale, rounded up.
TEST(IiifLayout, TileRegionsCoverThePictureOnceAtEveryLevel)
{
    const int sizes[][2] = {{1, 1}, {1, 2000}, {2000, 1}, {1001, 701}, {1000, 700}, {2048, 1024}, {4097, 3}};
    for (const auto version : {TIiifVersion::iv2, TIiifVersion::iv3})
        for (const auto& size : sizes)
            for (const auto depth : {TPyramidDepth::pdPixel, TPyramidDepth::pdTile}) {
                const int width = size[0], height = size[1];
                const TIiifLayout layout(version, width, height, IiifTileSize, depth);
                std::set<std::string> every;   // no two tiles of any levels share a name
                for (int level = 0; level <= layout.FullLevel(); ++level) {
                    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height) + " level " +
                                 std::to_string(level));
                    const long scale = layout.ScaleFactor(level);
                    const TPyramidLevel& grid = layout.Levels()[std::size_t(level)];
                    long area = 0;
                    for (int row = 0; row < grid.Rows; ++row)
                        for (int column = 0; column < grid.Columns; ++column) {
                            const auto names = layout.TileNames(level, column, row, "png");
                            for (const std::string& one : names)
                                EXPECT_TRUE(every.insert(one).second) << one << " twice";
                            const TIiifName name = ReadName(names.front());
                            // Named by its scale where a larger level has its name.
                            if (name.Percent != 0) {
                                EXPECT_EQ(name.Percent, 100.0 / double(scale));
                                EXPECT_GT(scale, 1);
                            }
                            if (name.Full) {
                                ASSERT_EQ(grid.Columns * grid.Rows, 1);
                                if (name.Percent == 0) {
                                    EXPECT_EQ(name.SizeW, (width + scale - 1) / scale);
                                }
                                area += long(width) * height;
                                continue;
                            }
                            EXPECT_EQ(name.X, column * IiifTileSize * scale);
                            EXPECT_EQ(name.Y, row * IiifTileSize * scale);
                            EXPECT_EQ(name.W, std::min<long>(IiifTileSize * scale, width - name.X));
                            EXPECT_EQ(name.H, std::min<long>(IiifTileSize * scale, height - name.Y));
                            if (name.Percent == 0) {
                                EXPECT_EQ(name.SizeW, (name.W + scale - 1) / scale);
                                EXPECT_EQ(name.SizeH, version == TIiifVersion::iv3 ? (name.H + scale - 1) / scale : -1);
                            }
                            area += name.W * name.H;
                        }
                    EXPECT_EQ(area, long(width) * height);
                }
            }
}

TEST(IiifLayout, InfoDescribesTheServiceForEachVersion)
{
    const TIiifLayout three(TIiifVersion::iv3, 1000, 700, IiifTileSize, TPyramidDepth::pdTile);
    EXPECT_EQ(three.Info("https://exemple.org/tuiles/plan", "png"),
              "{\n"
              "  \"@context\": \"http://iiif.io/api/image/3/context.json\",\n"
              "  \"id\": \"https://exemple.org/tuiles/plan\",\n"
              "  \"type\": \"ImageService3\",\n"
              "  \"protocol\": \"http://iiif.io/api/image\",\n"
              "  \"profile\": \"level0\",\n"
              "  \"width\": 1000,\n"
              "  \"height\": 700,\n"
              "  \"sizes\": [ { \"width\": 500, \"height\": 350 } ],\n"
              "  \"tiles\": [ { \"width\": 512, \"height\": 512, \"scaleFactors\": [ 1, 2 ] } ],\n"
              "  \"preferredFormats\": [ \"png\" ],\n"
              "  \"extraFormats\": [ \"png\" ]\n"
              "}\n");
    // JPEG, the format a client asks for unless told otherwise, is not named.
    const std::string jpeg = three.Info("plan", "jpg");
    EXPECT_EQ(jpeg.find("Formats"), std::string::npos);
    EXPECT_NE(jpeg.find("  \"tiles\": [ { \"width\": 512, \"height\": 512, \"scaleFactors\": [ 1, 2 ] } ]\n}"),
              std::string::npos);

    const TIiifLayout two(TIiifVersion::iv2, 1000, 700, IiifTileSize, TPyramidDepth::pdPixel);
    EXPECT_EQ(two.Info("plan \"1\"", "webp"),
              "{\n"
              "  \"@context\": \"http://iiif.io/api/image/2/context.json\",\n"
              "  \"@id\": \"plan \\\"1\\\"\",\n"
              "  \"protocol\": \"http://iiif.io/api/image\",\n"
              "  \"width\": 1000,\n"
              "  \"height\": 700,\n"
              "  \"sizes\": [ { \"width\": 1, \"height\": 1 }, { \"width\": 2, \"height\": 2 }, "
              "{ \"width\": 4, \"height\": 3 }, { \"width\": 8, \"height\": 6 }, { \"width\": 16, \"height\": 11 }, "
              "{ \"width\": 32, \"height\": 22 }, { \"width\": 63, \"height\": 44 }, "
              "{ \"width\": 125, \"height\": 88 }, { \"width\": 250, \"height\": 175 }, "
              "{ \"width\": 500, \"height\": 350 } ],\n"
              "  \"tiles\": [ { \"width\": 512, \"height\": 512, \"scaleFactors\": [ 1, 2, 4, 8, 16, 32, 64, 128, "
              "256, 512, 1024 ] } ],\n"
              "  \"preferredFormats\": [ \"webp\" ],\n"
              "  \"profile\": [ \"http://iiif.io/api/image/2/level0.json\", { \"formats\": [ \"webp\" ], "
              "\"qualities\": [ \"default\" ] } ]\n"
              "}\n");
    // The picture's level alone: no whole-picture size is written.
    const std::string one = TIiifLayout(TIiifVersion::iv3, 1000, 700, 512, TPyramidDepth::pdOne).Info("p", "png");
    EXPECT_EQ(one.find("sizes"), std::string::npos);
    EXPECT_NE(one.find("\"scaleFactors\": [ 1 ]"), std::string::npos);
    // An id that could end the page's script stays inside its string.
    EXPECT_EQ(JsonString("</script>&"), "\"\\u003c/script\\u003e\\u0026\"");
}

TEST(ZoomifyLayout, CountsTilesFromTheSmallestLevelUpInGroupsOf256)
{
    const struct {
        int Width, Height;
        int Tiles;
        int Level, Column, Row;
        std::string Name;
    } cases[] = {
        {1, 1, 1, 0, 0, 0, "TileGroup0/0-0-0.png"},
        // 1 x 1000: levels 1 x 250, 1 x 500 (2 tiles), 1 x 1000 (4).
        {1, 1000, 7, 2, 0, 3, "TileGroup0/2-0-3.png"},
        // 251 x 176, 501 x 351 (2 x 2), 1001 x 701 (4 x 3): the last tile is number 16.
        {1001, 701, 17, 2, 3, 2, "TileGroup0/2-3-2.png"},
        {1001, 701, 17, 1, 1, 0, "TileGroup0/1-1-0.png"},
        // 256 x 256 is one tile, 512 x 512 two levels.
        {256, 256, 1, 0, 0, 0, "TileGroup0/0-0-0.png"},
        {512, 512, 5, 1, 1, 1, "TileGroup0/1-1-1.png"},
        // 4000 x 4000: 1 + 4 + 16 + 64 tiles below the picture's 16 x 16: its tile (10, 10) is
        // number 255, the last of group 0, and (11, 10) the first of group 1.
        {4000, 4000, 341, 4, 10, 10, "TileGroup0/4-10-10.png"},
        {4000, 4000, 341, 4, 11, 10, "TileGroup1/4-11-10.png"},
        {4000, 4000, 341, 4, 15, 15, "TileGroup1/4-15-15.png"},
    };
    for (const auto& row : cases) {
        const TZoomifyLayout layout(row.Width, row.Height, ZoomifyTileSize);
        SCOPED_TRACE(std::to_string(row.Width) + " x " + std::to_string(row.Height));
        EXPECT_EQ(layout.TileCount(), row.Tiles);
        EXPECT_EQ(layout.TileName(row.Level, row.Column, row.Row, "png"), row.Name);
    }
    EXPECT_EQ(TZoomifyLayout(1001, 701, 256).Properties(),
              "<IMAGE_PROPERTIES WIDTH=\"1001\" HEIGHT=\"701\" NUMTILES=\"17\" NUMIMAGES=\"1\" VERSION=\"1.8\" "
              "TILESIZE=\"256\" />\n");
}

TEST(GoogleLayout, NamesLevelRowColumnFromOneTileUp)
{
    // 1000 x 700: levels 250 x 175, 500 x 350 (2 x 2), 1000 x 700 (4 x 3).
    const TGoogleLayout all(1000, 700, GoogleTileSize, TPyramidDepth::pdTile);
    EXPECT_EQ(Describe(Sizes(all.Levels())), "250x175 (1x1) 500x350 (2x2) 1000x700 (4x3) ");
    EXPECT_EQ(all.TileName(2, 3, 1, "png"), "2/1/3.png");
    EXPECT_EQ(all.TileName(0, 0, 0, "jpg"), "0/0/0.jpg");
    // The picture's level alone keeps its number.
    const TGoogleLayout one(1000, 700, GoogleTileSize, TPyramidDepth::pdOne);
    EXPECT_EQ(Describe(Sizes(one.Levels())), "1000x700 (4x3) ");
    EXPECT_EQ(one.TileName(0, 3, 1, "png"), "2/1/3.png");
    const TGoogleLayout single(1, 1, GoogleTileSize, TPyramidDepth::pdTile);
    EXPECT_EQ(single.TileName(0, 0, 0, "png"), "0/0/0.png");
}
