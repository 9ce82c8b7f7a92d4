// What each tile holds, for every colour type and bit depth: the files written by a cut are
// read back with libpng and compared sample by sample with the source read by libpng.
#include "TileCutter/TileCutter.h"

#include "Support/PngBuilder.h"
#include "Support/TestSupport.h"
#include "TileReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>

using namespace TileCutter;
using TileTests::CompareTile;
using TileTests::TGamma;
using TileTests::TRawImage;

namespace {

// Sources made here for what PngSuite lacks: grey with a transparent grey at 1, 2 and 8 bits.
std::vector<std::uint8_t> GreyWithKey(int bitDepth, std::uint8_t key)
{
    const int width = 21, height = 12;
    const int levels = 1 << bitDepth;
    std::vector<std::uint8_t> rows;
    for (int y = 0; y < height; ++y) {
        std::vector<std::uint8_t> row((std::size_t(width) * std::size_t(bitDepth) + 7) / 8, 0);
        for (int x = 0; x < width; ++x) {
            const int value = (x * 7 + y * 3) % levels;
            const int bit = x * bitDepth;
            row[std::size_t(bit / 8)] = std::uint8_t(row[std::size_t(bit / 8)] | value << (8 - bitDepth - bit % 8));
        }
        rows.insert(rows.end(), row.begin(), row.end());
    }
    return TileTests::MakePng(width, height, bitDepth, 0, rows, {0, key});
}

// 8-bit RGB with a transparent colour and a gAMA chunk before or after the image data: pixels
// whose values the gamma table maps onto the key's stored value (254 and 255 both become 255
// under gamma 1.0; under a late gamma the table is not the store's) next to keyed ones.
std::vector<std::uint8_t> RgbWithKeyAndGamma(std::uint8_t key, std::uint8_t neighbour, bool lateGamma)
{
    using TestSupport::PngBuilder;
    const int width = 12, height = 8;
    const std::uint8_t levels[] = {key, neighbour, 0, 17, 128, 186, 254, 255, 253};
    std::vector<std::uint8_t> rows;
    for (int y = 0; y < height; ++y) {
        rows.push_back(0);   // filter type None
        for (int x = 0; x < width; ++x) {
            const std::uint8_t red = levels[std::size_t(x + y) % std::size(levels)];
            const std::uint8_t green = (x + 2 * y) % 3 == 0 ? red : levels[std::size_t(x * 3 + y) % std::size(levels)];
            rows.insert(rows.end(), {red, green, red});
        }
    }
    const std::vector<std::uint8_t> gamma = TestSupport::BigEndian32(100000);
    PngBuilder builder;
    builder.IHDR(width, height, 8, 2);
    if (!lateGamma)
        builder.Chunk("gAMA", gamma);
    builder.Chunk("tRNS", {0, key, 0, key, 0, key}).IDAT(rows);
    if (lateGamma)
        builder.Chunk("gAMA", gamma);
    return builder.IEND().Bytes();
}

struct TContentCase {
    std::string Name;                                   // a PngSuite file, or the name of a made source
    std::function<std::vector<std::uint8_t>()> Make;   // empty for PngSuite files
    int Columns = 3, Rows = 2;
};

const std::vector<TContentCase>& ContentCases()
{
    static const std::vector<TContentCase> cases = {
        {"basn0g01.png", {}}, {"basn0g02.png", {}}, {"basn0g04.png", {}}, {"basn0g08.png", {}},
        {"basn0g16.png", {}}, {"basn2c08.png", {}}, {"basn2c16.png", {}}, {"basn3p01.png", {}},
        {"basn3p02.png", {}}, {"basn3p04.png", {}}, {"basn3p08.png", {}}, {"basn4a08.png", {}},
        {"basn4a16.png", {}}, {"basn6a08.png", {}}, {"basn6a16.png", {}},
        // Transparency chunks: grey 4 and 16 bits, RGB 8 and 16 bits, palettes.
        {"tbbn0g04.png", {}}, {"tbwn0g16.png", {}}, {"tbrn2c08.png", {}}, {"tbbn2c16.png", {}},
        {"tbbn3p08.png", {}}, {"tp1n3p08.png", {}}, {"tm3n3p02.png", {}},
        // Odd sizes: nibbles and bits that do not start on a byte.
        {"s35n3p04.png", {}, 3, 2}, {"s35n3p04.png", {}, 4, 5}, {"basn0g01.png", {}, 5, 3},
        // Interlaced sources give non-interlaced tiles.
        {"basi0g01.png", {}}, {"basi0g08.png", {}}, {"basi2c16.png", {}}, {"basi3p02.png", {}},
        {"basi4a08.png", {}}, {"basi6a16.png", {}},
        {"grey1-key", [] { return GreyWithKey(1, 1); }},
        {"grey2-key", [] { return GreyWithKey(2, 2); }},
        {"grey8-key", [] { return GreyWithKey(8, 42); }},
        // Gamma 1.0 with a key: 254 and 255 are one stored value, only 255 is keyed.
        {"rgb8-gamma1-key", [] { return RgbWithKeyAndGamma(255, 254, false); }},
        // A gAMA chunk after the image data: the store holds the file's values, and so does the key.
        {"rgb8-late-gamma-key", [] { return RgbWithKeyAndGamma(128, 186, true); }},
        {"tbgn2c16.png", {}},
    };
    return cases;
}

std::string CaseName(const testing::TestParamInfo<TContentCase>& info)
{
    std::string name = info.param.Name.substr(0, info.param.Name.find('.')) + "_" +
                       std::to_string(info.param.Columns) + "x" + std::to_string(info.param.Rows);
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

class TileContent : public testing::TestWithParam<TContentCase> {};

} // namespace

TEST_P(TileContent, TilesHoldTheSourceSamplesInTheTileFormat)
{
    const TContentCase& row = GetParam();
    TestSupport::TempDir folder;
    std::filesystem::path sourceFile;
    if (row.Make) {
        sourceFile = folder / "source.png";
        TestSupport::WriteFileBytes(sourceFile, row.Make());
    } else {
        sourceFile = TileTests::SuiteFile(row.Name);
    }
    const TRawImage source = TileTests::ReadRaw(sourceFile);
    const TGamma gamma = TileTests::StoreTable(source);

    Imaging::TPngImage image;
    image.LoadFromFile(sourceFile);
    TCutOptions options;
    options.Folder = folder / "out";
    CutIntoTiles(image, row.Columns, row.Rows, options, {});

    const TGrid grid = ComputeGrid(source.Width, source.Height, row.Columns, row.Rows);
    const bool indexedGrey = source.ColorType == 0 && source.BitDepth < 8;
    const int tileType = source.ColorType == 0 && !indexedGrey ? 4 : source.ColorType == 2 ? 6 : source.ColorType;
    const int tileDepth = source.BitDepth == 2 ? 4 : source.BitDepth;
    ASSERT_EQ(TileTests::FolderEntries(options.Folder).size(), std::size_t(grid.Count()));

    for (int k = 1; k <= grid.Count(); ++k) {
        SCOPED_TRACE("tile " + std::to_string(k));
        const auto file = options.Folder / (std::to_string(k) + ".png");
        const TRawImage tile = TileTests::ReadRaw(file);
        EXPECT_EQ(tile.Width, grid.TileWidth);
        EXPECT_EQ(tile.Height, grid.TileHeight);
        EXPECT_EQ(tile.ColorType, tileType);
        EXPECT_EQ(tile.BitDepth, tileDepth);
        EXPECT_FALSE(tile.Interlaced);
        if (tile.ColorType != tileType || tile.BitDepth != tileDepth || tile.Width != grid.TileWidth ||
            tile.Height != grid.TileHeight)
            continue;
        const auto position = TilePosition(grid, k);
        EXPECT_EQ(CompareTile(source, tile, position.Column * grid.TileWidth, position.Row * grid.TileHeight, gamma),
                  "");

        // Only the chunks a tile of its type needs: the source's ancillary chunks stay behind.
        const auto names = TileTests::ChunkNames(file);
        std::set<std::string> kinds(names.begin(), names.end());
        kinds.erase("IDAT");
        std::set<std::string> expected{"IHDR", "IEND"};
        if (source.ColorType == 3)
            expected.insert({"PLTE", "tRNS"});
        if (indexedGrey && source.HasKey)
            expected.insert("tRNS");
        EXPECT_EQ(kinds, expected);

        if (source.ColorType == 3) {
            std::vector<std::uint8_t> colours;
            for (std::uint8_t value : source.Palette)
                colours.push_back(gamma[value]);
            EXPECT_EQ(tile.Palette, colours);
            const std::size_t entries = std::min<std::size_t>(std::size_t(1) << tileDepth, source.Palette.size() / 3);
            EXPECT_EQ(tile.PaletteAlpha, source.PaletteAlpha.empty() ? std::vector<std::uint8_t>(entries, 255)
                                                                     : source.PaletteAlpha);
        }
        if (indexedGrey) {
            EXPECT_EQ(tile.HasKey, source.HasKey);
            if (source.HasKey) {
                EXPECT_EQ(tile.KeyGrey, source.KeyGrey * (source.BitDepth == 2 ? 5 : 1));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryColourType, TileContent, testing::ValuesIn(ContentCases()), CaseName);

// MakeTile alone gives the tile image: the window engineer's code may save it elsewhere.
TEST(MakeTile, GivesATileOfTheGridSizeWithoutTouchingTheSource)
{
    Imaging::TPngImage image;
    image.LoadFromFile(TileTests::SuiteFile("basn6a08.png"));
    const auto before = TileTests::StoreSnapshot(image);
    const TGrid grid = ComputeGrid(image.Width(), image.Height(), 4, 4);
    const auto tile = MakeTile(image, grid, 3, 1);
    EXPECT_EQ(tile->Width(), 8);
    EXPECT_EQ(tile->Height(), 8);
    EXPECT_EQ(tile->Header().ColorType(), Imaging::COLOR_RGBALPHA);
    EXPECT_EQ(tile->InterlaceMethod(), Imaging::TInterlaceMethod::imNone);
    for (int y = 0; y < 8; ++y) {
        EXPECT_EQ(0, std::memcmp(tile->Scanline(y), image.Scanline(8 + y) + 3 * 24, 3 * 8)) << "row " << y;
        EXPECT_EQ(0, std::memcmp(tile->AlphaScanline(y), image.AlphaScanline(8 + y) + 24, 8)) << "row " << y;
    }
    EXPECT_EQ(TileTests::StoreSnapshot(image), before);
}
