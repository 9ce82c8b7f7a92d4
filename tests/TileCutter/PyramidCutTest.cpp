// Pyramids of files, as carrelix-cli makes them: every tile of every level read back with
// libpng and compared with a reference worked out here from the source's samples (the picture's
// level as its tiles show it, then the 2 x 2 averages written plainly), for every colour type
// and bit depth and a photograph; the names, the descriptor, overlaps that agree between
// neighbours, the progress, and what a failed reading leaves.
#include "TileCutter/Commands/PyramidCut.h"
#include "TileCutter/TileCutter.h"

#include "PyramidReference.h"
#include "Support/PngBuilder.h"
#include "Support/TestSupport.h"
#include "TileReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

using namespace TileCutter;
using namespace PyramidTests;
using TestSupport::TempDir;
using TileTests::TRawImage;
namespace fs = std::filesystem;
using TileTests::FilesBelow;

namespace {

struct TCase {
    std::string File;   // a PngSuite file, or a path
    std::string Kind = "dzi";   // a layout of the table
    int TileSize = 8, Overlap = 1, Workers = 1;
};

std::string KindName(const std::string& kind)
{
    return kind;
}

// Level sizes worked out here: the picture halved, rounded up, down to 1 x 1 pixel (Deep Zoom)
// or one tile (the others); the smallest first.
std::vector<std::pair<int, int>> LevelSizes(const std::string& kind, int width, int height, int tileSize)
{
    std::vector<std::pair<int, int>> sizes{{width, height}};
    const int smallest = kind == "dzi" ? 1 : tileSize;
    while (std::max(sizes.back().first, sizes.back().second) > smallest)
        sizes.push_back({(sizes.back().first + 1) / 2, (sizes.back().second + 1) / 2});
    std::reverse(sizes.begin(), sizes.end());
    return sizes;
}

// The names of a tile, worked out here from each layout's rules: its own first, then the other
// names IIIF clients ask the same pixels by. zoomifyNumber: the tile's number counted from the
// smallest level up, row by row.
std::vector<std::string> TileNames(const std::string& kind, const std::string& name,
                                   const std::vector<std::pair<int, int>>& sizes, int level, int column, int row,
                                   int tileSize, int zoomifyNumber)
{
    const std::string l = std::to_string(level), c = std::to_string(column), r = std::to_string(row);
    if (kind == "dzi")
        return {name + "_files/" + l + "/" + c + "_" + r + ".png"};
    if (kind == "xyz")
        return {l + "/" + c + "/" + r + ".png"};
    if (kind == "google")
        return {name + "/" + l + "/" + r + "/" + c + ".png"};
    if (kind == "zoomify")
        return {name + "/TileGroup" + std::to_string(zoomifyNumber / 256) + "/" + l + "-" + c + "-" + r + ".png"};
    // IIIF: the region of the picture the tile shows, in the picture's pixels, then its size.
    const bool three = kind == "iiif";
    const int full = int(sizes.size()) - 1;
    const auto [width, height] = sizes.back();
    const auto [levelWidth, levelHeight] = sizes[std::size_t(level)];
    const auto size = [&](int w, int h) { return std::to_string(w) + "," + (three ? std::to_string(h) : ""); };
    if (levelWidth <= tileSize && levelHeight <= tileSize) {
        std::vector<std::string> names{name + "/full/" + size(levelWidth, levelHeight) + "/0/default.png",
                                       name + "/0,0," + std::to_string(width) + "," + std::to_string(height) + "/" +
                                           size(levelWidth, levelHeight) + "/0/default.png"};
        if (level == full)
            names.push_back(name + (three ? "/full/max" : "/full/full") + "/0/default.png");
        return names;
    }
    const long long span = (long long)tileSize << (full - level);
    const long long x = column * span, y = row * span;
    const long long w = std::min(span, width - x), h = std::min(span, height - y);
    const int tileWidth = std::min(tileSize, levelWidth - column * tileSize);
    const int tileHeight = std::min(tileSize, levelHeight - row * tileSize);
    const std::string region = name + "/" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) +
                               "," + std::to_string(h) + "/";
    std::vector<std::string> names{region + size(tileWidth, tileHeight) + "/0/default.png"};
    if (!three && level == full && tileWidth == width)
        names.push_back(region + "full/0/default.png");
    return names;
}

// The colour type and depth the cut gives the tiles of a picture of this type and depth.
std::pair<int, int> CutTileType(const TRawImage& source)
{
    const bool packedGrey = source.ColorType == 0 && source.BitDepth < 8;
    const int type = source.ColorType == 0 && !packedGrey ? 4 : source.ColorType == 2 ? 6 : source.ColorType;
    return {type, source.BitDepth == 2 ? 4 : source.BitDepth};
}

void ExpectPyramid(const TCase& c)
{
    const fs::path sourceFile = c.File.find('/') == std::string::npos ? TileTests::SuiteFile(c.File) : fs::path(c.File);
    SCOPED_TRACE(sourceFile.filename().string() + " " + KindName(c.Kind) + " " + std::to_string(c.TileSize) + "/" +
                 std::to_string(c.Overlap) + ", " + std::to_string(c.Workers) + " worker(s)");
    const TRawImage source = TileTests::ReadRaw(sourceFile);
    const bool dzi = c.Kind == "dzi";
    const bool padsTiles = c.Kind == "xyz" || c.Kind == "google";
    const int overlap = dzi ? c.Overlap : 0;
    const std::string name = sourceFile.stem().string();

    TempDir folder;
    TCutOptions options;
    options.Folder = folder / "out";
    options.Workers = c.Workers;
    TPyramidOptions pyramid;
    pyramid.Layout = &LayoutNamed(c.Kind);
    pyramid.TileSize = c.TileSize;
    pyramid.Overlap = c.Overlap;
    TCutStatus last;
    int published = 0;
    CutPyramidFromFile(sourceFile.string(), pyramid, options, [&](const TCutStatus& status) {
        last = status;
        if (status.Published != published) {
            EXPECT_EQ(status.Published, published + 1) << "tiles are published one by one, in order";
            published = status.Published;
        }
    });

    // The reference levels and the names every tile has.
    const auto sizes = LevelSizes(c.Kind, source.Width, source.Height, c.TileSize);
    std::vector<TLevelImage> levels(sizes.size());
    levels.back() = ReferencePicture(source);
    for (std::size_t level = sizes.size() - 1; level > 0; --level)
        levels[level - 1] = ReferenceReduce(levels[level]);
    std::set<std::string> expectedFiles;
    if (dzi)
        expectedFiles.insert(name + ".dzi");
    if (c.Kind == "iiif" || c.Kind == "iiif2")
        expectedFiles.insert(name + "/info.json");
    if (c.Kind == "zoomify")
        expectedFiles.insert(name + "/ImageProperties.xml");
    struct TTile {
        int Level, Column, Row;
    };
    std::map<std::string, TTile> tiles;   // every name of every tile
    int tileCount = 0;
    std::vector<int> firstNumber{0};   // Zoomify's count: the number of each level's first tile
    for (std::size_t level = 0; level < sizes.size(); ++level)
        firstNumber.push_back(firstNumber.back() + ((sizes[level].first + c.TileSize - 1) / c.TileSize) *
                                                       ((sizes[level].second + c.TileSize - 1) / c.TileSize));
    // From the picture's level down: a name a larger level has is its (IIIF clients asking for
    // it get the finer pixels), and a tile left without its own name is asked by its scale.
    for (int level = int(sizes.size()) - 1; level >= 0; --level) {
        const int columns = (sizes[std::size_t(level)].first + c.TileSize - 1) / c.TileSize;
        const int rows = (sizes[std::size_t(level)].second + c.TileSize - 1) / c.TileSize;
        for (int row = 0; row < rows; ++row)
            for (int column = 0; column < columns; ++column, ++tileCount) {
                const auto names = TileNames(c.Kind, name, sizes, level, column, row, c.TileSize,
                                             firstNumber[std::size_t(level)] + row * columns + column);
                for (std::size_t n = 0; n < names.size(); ++n) {
                    std::string file = names[n];
                    if (tiles.contains(file)) {
                        if (n > 0)
                            continue;
                        const std::string scale[] = {"100", "50", "25", "12.5", "6.25", "3.125", "1.5625"};
                        file = file.substr(0, file.find('/', name.size() + 1)) + "/pct:" +
                               scale[sizes.size() - 1 - std::size_t(level)] + "/0/default.png";
                    }
                    EXPECT_TRUE(tiles.emplace(file, TTile{level, column, row}).second) << file << " twice";
                    expectedFiles.insert(file);
                }
            }
    }
    ASSERT_EQ(FilesBelow(options.Folder), expectedFiles);
    EXPECT_EQ(last.Total, tileCount);
    EXPECT_EQ(published, tileCount);
    if (dzi) {
        const auto bytes = TestSupport::ReadFileBytes(options.Folder / (name + ".dzi"));
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<Image xmlns=\"http://schemas.microsoft.com/deepzoom/2008\" Format=\"png\" Overlap=\"" +
                      std::to_string(overlap) + "\" TileSize=\"" + std::to_string(c.TileSize) +
                      "\">\n  <Size Width=\"" + std::to_string(source.Width) + "\" Height=\"" +
                      std::to_string(source.Height) + "\"/>\n</Image>\n");
    }

    const int full = int(sizes.size()) - 1;
    const auto [cutType, cutDepth] = CutTileType(source);
    const bool levelGrey = source.ColorType == 0 || source.ColorType == 4;
    const bool levelAlpha = levels.back().Alpha;
    std::map<std::string, TRawImage> read;
    for (const auto& [file, tile] : tiles) {
        SCOPED_TRACE(file);
        const TRawImage raw = TileTests::ReadRaw(options.Folder / file);
        const auto [levelWidth, levelHeight] = sizes[std::size_t(tile.Level)];
        const int left = std::max(tile.Column * c.TileSize - overlap, 0);
        const int top = std::max(tile.Row * c.TileSize - overlap, 0);
        const int right = std::min((tile.Column + 1) * c.TileSize + overlap, levelWidth);
        const int bottom = std::min((tile.Row + 1) * c.TileSize + overlap, levelHeight);
        const bool padded = padsTiles && (right - left < c.TileSize || bottom - top < c.TileSize);
        ASSERT_EQ(raw.Width, padsTiles ? c.TileSize : right - left);
        ASSERT_EQ(raw.Height, padsTiles ? c.TileSize : bottom - top);
        EXPECT_FALSE(raw.Interlaced);
        // The picture's level as the cut makes its tiles; the smaller ones 8-bit grey or RGB,
        // with alpha when the picture has transparency or the file reaches past the level.
        if (tile.Level == full && (!padded || cutType == 4 || cutType == 6)) {
            EXPECT_EQ(raw.ColorType, cutType);
            EXPECT_EQ(raw.BitDepth, cutDepth);
        } else {
            const bool alpha = levelAlpha || padded;
            EXPECT_EQ(raw.ColorType, levelGrey ? (alpha ? 4 : 0) : (alpha ? 6 : 2));
            EXPECT_EQ(raw.BitDepth, 8);
        }
        // Every pixel as shown, against the reference level; past the level, transparent.
        const TLevelImage shown = ShownPixels(raw);
        const TLevelImage& level = levels[std::size_t(tile.Level)];
        TLevelImage expected;
        expected.Alpha = true;
        expected.Resize(raw.Width, raw.Height);
        for (int y = 0; y < raw.Height; ++y)
            for (int x = 0; x < raw.Width; ++x) {
                const int lx = left + x, ly = top + y;
                if (lx >= right || ly >= bottom) {
                    for (int ch = 0; ch < 4; ++ch)   // colour as shown where transparent: anything
                        expected.At(x, y, ch) = ch < 3 ? shown.At(x, y, ch) : 0;
                    continue;
                }
                for (int ch = 0; ch < 3; ++ch)
                    expected.At(x, y, ch) = level.At(lx, ly, level.Grey ? 0 : ch);
                expected.At(x, y, 3) = level.Alpha ? level.At(lx, ly, level.Channels() - 1) : 255;
            }
        EXPECT_EQ(Difference(expected, shown), "");
        read.emplace(file, raw);
    }

    // Neighbours hold the same samples where they overlap.
    if (dzi && overlap > 0)
        for (const auto& [file, tile] : tiles) {
            for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{0, 1}}) {
                const std::string next = name + "_files/" + std::to_string(tile.Level) + "/" +
                                         std::to_string(tile.Column + dx) + "_" + std::to_string(tile.Row + dy) + ".png";
                if (!tiles.count(next))
                    continue;
                const TRawImage& a = read.at(file);
                const TRawImage& b = read.at(next);
                ASSERT_EQ(a.Channels, b.Channels);
                // b starts 2 x overlap pixels before a ends (or at 0 of a's level when a is first).
                const int aLeft = std::max(tile.Column * c.TileSize - overlap, 0);
                const int aTop = std::max(tile.Row * c.TileSize - overlap, 0);
                const int bLeft = std::max((tile.Column + dx) * c.TileSize - overlap, 0);
                const int bTop = std::max((tile.Row + dy) * c.TileSize - overlap, 0);
                int shared = 0;
                for (int y = std::max(aTop, bTop); y < std::min(aTop + a.Height, bTop + b.Height); ++y)
                    for (int x = std::max(aLeft, bLeft); x < std::min(aLeft + a.Width, bLeft + b.Width); ++x) {
                        for (int ch = 0; ch < a.Channels; ++ch)
                            ASSERT_EQ(a.At(x - aLeft, y - aTop, ch), b.At(x - bLeft, y - bTop, ch))
                                << file << " and " << next << " at " << x << "," << y;
                        ++shared;
                    }
                EXPECT_GT(shared, 0) << file << " and " << next;
            }
        }
}

const std::vector<std::string>& SuiteFiles()
{
    static const std::vector<std::string> files = {
        "basn0g01.png", "basn0g02.png", "basn0g04.png", "basn0g08.png", "basn0g16.png", "basn2c08.png",
        "basn2c16.png", "basn3p01.png", "basn3p02.png", "basn3p04.png", "basn3p08.png", "basn4a08.png",
        "basn4a16.png", "basn6a08.png", "basn6a16.png", "basi0g04.png", "basi3p02.png", "basi6a16.png",
        "tbbn0g04.png", "tbwn0g16.png", "tbrn2c08.png", "tbbn2c16.png", "tbbn3p08.png", "tp1n3p08.png",
        "tm3n3p02.png", "g03n2c08.png", "g25n3p04.png", "s01n3p01.png", "s35n3p04.png", "s39i3p04.png",
    };
    return files;
}

} // namespace

TEST(PyramidCut, EveryTileOfEveryLevelOfEveryColourTypeShowsTheReference)
{
    for (const std::string& file : SuiteFiles()) {
        ExpectPyramid({file, "dzi", 8, 1, 1});
        ExpectPyramid({file, "dzi", 7, 2, 3});
        ExpectPyramid({file, "xyz", 8, 0, 3});
        ExpectPyramid({file, "dzi", 64, 0, 2});   // one tile a level
    }
}

// The other layouts cut the same levels, named their own ways, some tiles under several names:
// packed grey, a palette, interlaced 16-bit RGBA and RGB with a transparent colour, a picture of
// 32 x 32 in tiles of 8, 7 (odd edges) and 32 (one tile).
TEST(PyramidCut, EveryTileOfTheWebLayoutsShowsTheReference)
{
    for (const std::string file : {"basn0g02.png", "basn3p04.png", "basi6a16.png", "tbrn2c08.png"})
        for (const std::string kind : {"iiif", "iiif2", "zoomify", "google"}) {
            ExpectPyramid({file, kind, 8, 0, 2});
            ExpectPyramid({file, kind, 7, 0, 1});
        }
    for (const std::string kind : {"iiif", "iiif2", "zoomify", "google"})
        ExpectPyramid({"basn6a08.png", kind, 32, 0, 1});
}

TEST(PyramidCut, EveryTileOfAPhotographShowsTheReference)
{
    const std::string photo = TestSupport::FixturePath("photos", "kodim23.png").string();
    ExpectPyramid({photo, "dzi", LayoutNamed("dzi").DefaultTileSize(), LayoutNamed("dzi").DefaultOverlap(), 2});
    ExpectPyramid({photo, "xyz", LayoutNamed("xyz").DefaultTileSize(), 0, 2});
    ExpectPyramid({photo, "dzi", 100, 3, 3});
}

TEST(PyramidCut, APictureOfOnePixelIsAOneTilePyramid)
{
    TempDir folder;
    const auto file = folder / "dot.png";
    TestSupport::WriteFileBytes(file, TileTests::MakePng(1, 1, 8, 6, {10, 20, 30, 40}));
    ExpectPyramid({file.string(), "dzi", LayoutNamed("dzi").DefaultTileSize(), LayoutNamed("dzi").DefaultOverlap(), 2});
    ExpectPyramid({file.string(), "xyz", LayoutNamed("xyz").DefaultTileSize(), 0, 1});
    const auto column = folder / "column.png";
    std::vector<std::uint8_t> rows(300);
    for (std::size_t y = 0; y < rows.size(); ++y)
        rows[y] = std::uint8_t(y * 7);
    TestSupport::WriteFileBytes(column, TileTests::MakePng(1, 300, 8, 0, rows));
    ExpectPyramid({column.string(), "dzi", LayoutNamed("dzi").DefaultTileSize(), LayoutNamed("dzi").DefaultOverlap(), 2});
    ExpectPyramid({column.string(), "xyz", 64, 0, 2});
    // A picture narrower than a tile: IIIF 2's full-width tiles are also asked as {region}/full.
    for (const std::string kind : {"iiif", "iiif2", "zoomify", "google"}) {
        ExpectPyramid({file.string(), kind, 16, 0, 1});
        ExpectPyramid({column.string(), kind, 64, 0, 2});
    }
}

// A file whose image data end early: nothing of the pyramid is left, not even its folders.
TEST(PyramidCut, AFileThatFailsToReadLeavesNothing)
{
    TempDir folder;
    auto bytes = TestSupport::ReadFileBytes(TestSupport::FixturePath("photos", "kodim23.png"));
    bytes.resize(bytes.size() / 2);
    const auto file = folder / "cut.png";
    TestSupport::WriteFileBytes(file, bytes);
    for (const std::string kind : {"dzi", "xyz"})
        for (const int workers : {1, 3}) {
            SCOPED_TRACE(KindName(kind) + " " + std::to_string(workers));
            TCutOptions options;
            options.Folder = folder / "out";
            options.Workers = workers;
            TPyramidOptions pyramid;
            pyramid.Layout = &LayoutNamed(kind);
            EXPECT_THROW(CutPyramidFromFile(file.string(), pyramid, options, {}), Platform::Exception);
            EXPECT_FALSE(fs::exists(options.Folder));
        }
}
