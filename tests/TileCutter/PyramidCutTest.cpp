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
// or one tile (x/y/z); the smallest first.
std::vector<std::pair<int, int>> LevelSizes(const std::string& kind, int width, int height, int tileSize)
{
    std::vector<std::pair<int, int>> sizes{{width, height}};
    const int smallest = kind == "dzi" ? 1 : tileSize;
    while (std::max(sizes.back().first, sizes.back().second) > smallest)
        sizes.push_back({(sizes.back().first + 1) / 2, (sizes.back().second + 1) / 2});
    std::reverse(sizes.begin(), sizes.end());
    return sizes;
}

// Every file below folder, relative, sorted.
std::set<std::string> FilesBelow(const fs::path& folder)
{
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files.insert(fs::relative(entry.path(), folder).string());
    return files;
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
    struct TTile {
        int Level, Column, Row;
    };
    std::map<std::string, TTile> tiles;
    for (std::size_t level = 0; level < sizes.size(); ++level) {
        const int columns = (sizes[level].first + c.TileSize - 1) / c.TileSize;
        const int rows = (sizes[level].second + c.TileSize - 1) / c.TileSize;
        for (int column = 0; column < columns; ++column)
            for (int row = 0; row < rows; ++row) {
                const std::string file = dzi ? name + "_files/" + std::to_string(level) + "/" + std::to_string(column) +
                                                   "_" + std::to_string(row) + ".png"
                                             : std::to_string(level) + "/" + std::to_string(column) + "/" +
                                                   std::to_string(row) + ".png";
                tiles[file] = {int(level), column, row};
                expectedFiles.insert(file);
            }
    }
    ASSERT_EQ(FilesBelow(options.Folder), expectedFiles);
    EXPECT_EQ(last.Total, int(tiles.size()));
    EXPECT_EQ(published, int(tiles.size()));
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
        const bool padded = !dzi && (right - left < c.TileSize || bottom - top < c.TileSize);
        ASSERT_EQ(raw.Width, dzi ? right - left : c.TileSize);
        ASSERT_EQ(raw.Height, dzi ? bottom - top : c.TileSize);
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
