// The smaller levels' pixels: the picture's rows as level pixels, their 2 x 2 reduction level
// by level, and tiles made from level rows, against a plain reference computed here from the
// samples libpng decodes.
#include "TileCutter/Layouts/Pyramid.h"
#include "TileCutter/Pixels/PyramidDownsample.h"
#include "TileCutter/TileCutter.h"

#include "Support/TestSupport.h"
#include "PyramidReference.h"
#include "TileReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

using namespace TileCutter;
using TileTests::TRawImage;
using namespace PyramidTests;

namespace {

// Checks the level pixels, the 2 x 2 reducer and tile making against a separate reference.
// ExpectLevelsMatchReference sends each decoded row two ways: straight into the full level, and
// into a TLevelReducer. It collects the rows the reducer hands back for each level and compares
// every level with ReferencePicture, reduced one step at a time by ReferenceReduce. Cases worked
// by hand pin ReduceRows' rounding and opacity weighting, and a five-row run pins when each
// smaller row is released. The tile tests write PNGs to a temporary folder and read them back raw
// to check their size, colour type, samples and transparent padding.
std::filesystem::path PhotoFile()
{
    return TestSupport::FixturePath("photos", "kodim23.png");
}

// Sources made here for what PngSuite lacks: grey of 2 and 8 bits with a transparent grey.
std::filesystem::path GreyWithKey(const std::filesystem::path& folder, int bitDepth, std::uint8_t key)
{
    // Both sides are odd, so the first reduction meets the last odd column and the last odd row.
    const int width = 23, height = 13;
    std::vector<std::uint8_t> rows;
    for (int y = 0; y < height; ++y) {
        // Each row is packed into whole bytes, rounded up: 23 samples of 2 bits take (46 + 7) / 8
        // = 6 bytes, and 23 samples of 8 bits take 23 bytes; the spare low bits of the last byte
        // stay 0.
        std::vector<std::uint8_t> row((std::size_t(width) * std::size_t(bitDepth) + 7) / 8, 0);
        for (int x = 0; x < width; ++x) {
            // The values cycle through every sample the depth allows and shift with the row, so
            // the key turns up on some pixels: at 8 bits, 42 appears at (6, 0) as 7 * 6.
            const int value = (x * 7 + y * 3) % (1 << bitDepth);
            const int bit = x * bitDepth;
            // Samples are packed most significant bits first: at 2 bits, pixel x = 1 starts at bit
            // 2, so it lands in byte 0 shifted left by 8 - 2 - 2 = 4.
            row[std::size_t(bit / 8)] = std::uint8_t(row[std::size_t(bit / 8)] | value << (8 - bitDepth - bit % 8));
        }
        rows.insert(rows.end(), row.begin(), row.end());
    }
    // The name carries the depth, so the two calls in the test write separate files in the same
    // folder.
    const auto path = folder / ("grey" + std::to_string(bitDepth) + "-key.png");
    TestSupport::WriteFileBytes(path, TileTests::MakePng(width, height, bitDepth, 0, rows, {0, key}));
    return path;
}

const std::vector<std::string>& SuiteFiles()
{
    // Built once, on the first call, and handed out by reference after that.
    static const std::vector<std::string> files = {
        // Every colour type and bit depth.
        "basn0g01.png", "basn0g02.png", "basn0g04.png", "basn0g08.png", "basn0g16.png", "basn2c08.png",
        "basn2c16.png", "basn3p01.png", "basn3p02.png", "basn3p04.png", "basn3p08.png", "basn4a08.png",
        "basn4a16.png", "basn6a08.png", "basn6a16.png",
        // Interlaced.
        "basi0g04.png", "basi3p02.png", "basi6a16.png",
        // Transparency chunks: grey, RGB, palettes.
        "tbbn0g04.png", "tbwn0g16.png", "tbrn2c08.png", "tbbn2c16.png", "tbbn3p08.png", "tp1n3p08.png",
        "tm3n3p02.png", "tp0n2c08.png",
        // Gamma: the store's colours.
        "g03n2c08.png", "g25n3p04.png", "g05n0g16.png",
        // Odd sizes.
        "s01n3p01.png", "s03n3p01.png", "s35n3p04.png", "s39i3p04.png",
    };
    return files;
}

// Runs the picture's rows through the level pixels and the reduction, as the pyramid does, and
// compares every level with the reference.
void ExpectLevelsMatchReference(const std::filesystem::path& file)
{
    // One test runs many files, so this puts the file's name on every failure from this call.
    SCOPED_TRACE(file.filename().string());
    const TRawImage source = TileTests::ReadRaw(file);
    Imaging::TPngImage image;
    image.LoadFromFile(file);

    // Only the level sizes and the level count are taken from this layout, to size the expected
    // images, the made images and the reducer.
    const TPyramidLayout layout(LayoutNamed("dzi"), source.Width, source.Height, 254, 1);
    std::vector<TLevelImage> expected(std::size_t(layout.LevelCount()));
    // Each reference level is built from the reference level above it, never from what the code
    // under test made, so a fault is reported at the level where it first appears.
    expected.back() = ReferencePicture(source);
    for (int level = layout.FullLevel(); level > 0; --level)
        expected[std::size_t(level - 1)] = ReferenceReduce(expected[std::size_t(level)]);

    const TLevelPixels pixels(image);
    const TLevelFormat format = pixels.Format();
    EXPECT_EQ(format.Grey, expected.back().Grey);
    // Alpha is asserted because it decides the channel count; with a wrong count, the row sizes
    // and sample comparisons below would not line up.
    ASSERT_EQ(format.Alpha, expected.back().Alpha);
    std::vector<TLevelImage> made(expected.size());
    std::vector<std::array<int, 2>> sizes;
    for (int level = 0; level < layout.LevelCount(); ++level) {
        made[std::size_t(level)].Grey = format.Grey;
        made[std::size_t(level)].Alpha = format.Alpha;
        // The sizes go from level 0, the smallest, upward, which is the order TLevelReducer takes
        // them in.
        made[std::size_t(level)].Resize(layout.Level(level).Width, layout.Level(level).Height);
        sizes.push_back({layout.Level(level).Width, layout.Level(level).Height});
    }
    // Counts the rows each level has received, to check that each level's rows arrive top to
    // bottom with none skipped or repeated.
    std::vector<int> nextRow(expected.size(), 0);
    const auto keep = [&](int level, int y, std::span<const std::uint8_t> row) {
        TLevelImage& into = made[std::size_t(level)];
        EXPECT_EQ(y, nextRow[std::size_t(level)]++) << "level " << level;
        // A row must be exactly the level's width times its channels; a failed ASSERT only returns
        // from this lambda, so the copy is skipped but the test goes on.
        ASSERT_EQ(row.size(), std::size_t(into.Width * into.Channels()));
        for (std::size_t i = 0; i < row.size(); ++i)
            into.Samples[std::size_t(y) * row.size() + i] = row[i];
    };
    TLevelReducer reducer(sizes, format, keep);
    std::vector<std::uint8_t> row(std::size_t(source.Width * format.Channels()));
    for (int y = 0; y < source.Height; ++y) {
        pixels.Convert(image.Header(), y, 0, source.Width, row.data());
        // The full level's rows are kept here directly, because the reducer hands back only the
        // smaller levels (level 3 never shows up in GivesEachSmallerRowAsSoonAsItsRowsAreThere).
        keep(layout.FullLevel(), y, row);
        reducer.Push(y, row);
    }
    // Difference returns an empty string when the images agree, and otherwise names the first
    // differing sample.
    for (int level = layout.FullLevel(); level >= 0; --level)
        EXPECT_EQ(Difference(expected[std::size_t(level)], made[std::size_t(level)]), "") << "level " << level;
}

} // namespace

TEST(LevelReduction, AveragesByHand)
{
    // An empty Below stands for a last odd row with nothing under it; the size of Expected also
    // sets how many bytes ReduceRows may write.
    struct TCase {
        const char* Name;
        TLevelFormat Format;
        int Width;
        std::vector<std::uint8_t> Above, Below, Expected;
    };
    const TLevelFormat grey{true, false}, greyAlpha{true, true}, rgb{false, false}, rgba{false, true};
    // In the odd column case, the first output averages four zeros and the second gives (7 + 8) /
    // 2 = 7.5, rounded to 8. In the rgb case each channel sums to 256, and 256 / 4 = 64. In the
    // transparent neighbour case, opacity (255 + 0) / 2 = 127.5 becomes 128.
    const TCase cases[] = {
        {"grey mean rounds down below a half", grey, 2, {10, 20}, {30, 41}, {25}},   // 101 / 4 = 25.25
        {"grey mean rounds a half up", grey, 2, {1, 2}, {2, 1}, {2}},                // 6 / 4 = 1.5
        {"last odd column averages its two pixels", grey, 3, {0, 0, 7}, {0, 0, 8}, {0, 8}},   // 15 / 2
        {"last odd row averages its two pixels", grey, 2, {9, 10}, {}, {10}},
        {"a single pixel is itself", grey, 1, {77}, {}, {77}},
        {"rgb channels apart", rgb, 2, {255, 0, 0, 0, 255, 0}, {0, 0, 255, 1, 1, 1}, {64, 64, 64}},
        // Colour weighted by opacity: a transparent pixel's colour does not count.
        {"transparent neighbour keeps the colour", rgba, 2, {200, 100, 0, 255, 0, 0, 255, 0}, {},
         {200, 100, 0, 128}},
        // Red at 255 and blue at 85: red 255 * 255 / 340 = 191.25, blue 255 * 85 / 340 = 63.75.
        {"weighted by opacity", rgba, 2, {255, 0, 0, 255, 0, 0, 255, 85}, {}, {191, 0, 64, 170}},
        {"all transparent gives colour 0", greyAlpha, 2, {90, 0, 100, 0}, {30, 0, 50, 0}, {0, 0}},
        {"grey alpha rounds opacity half up", greyAlpha, 2, {100, 1, 100, 0}, {}, {100, 1}},   // 1 / 2
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Filled with 0xEE so that a byte ReduceRows leaves unwritten shows up as a mismatch.
        std::vector<std::uint8_t> out(c.Expected.size(), 0xEE);
        ReduceRows(c.Above, c.Below, c.Width, c.Format, out.data());
        EXPECT_EQ(out, c.Expected);
    }
}

TEST(LevelReduction, GivesEachSmallerRowAsSoonAsItsRowsAreThere)
{
    // 5 x 5 -> 3 x 3 -> 2 x 2 -> 1 x 1.
    std::vector<std::string> made;
    // Level 3, the 5 x 5 full level, is fed by Push and is never reported back.
    TLevelReducer reducer({{1, 1}, {2, 2}, {3, 3}, {5, 5}}, TLevelFormat{true, false},
                          [&](int level, int y, std::span<const std::uint8_t> row) {
                              made.push_back(std::to_string(level) + ":" + std::to_string(y) + "/" +
                                             std::to_string(row.size()));
                          });
    const std::vector<std::uint8_t> row(5, 0);
    std::vector<std::vector<std::string>> after;
    for (int y = 0; y < 5; ++y) {
        reducer.Push(y, row);
        after.push_back(made);
    }
    EXPECT_EQ(after[0], (std::vector<std::string>{}));
    // Two rows of the 5 x 5 level make the first row of level 2, 3 pixels wide; the third row
    // waits alone for a partner.
    EXPECT_EQ(after[1], (std::vector<std::string>{"2:0/3"}));
    EXPECT_EQ(after[2], (std::vector<std::string>{"2:0/3"}));
    // The fourth row completes level 2's second row, and those two rows together complete level
    // 1's first row, which is reported after them.
    EXPECT_EQ(after[3], (std::vector<std::string>{"2:0/3", "2:1/3", "1:0/2"}));
    // The last odd row goes through every level at once.
    EXPECT_EQ(after[4], (std::vector<std::string>{"2:0/3", "2:1/3", "1:0/2", "2:2/3", "1:1/2", "0:0/1"}));
}

TEST(LevelPixels, EveryLevelOfEveryColourTypeMatchesThePlainReference)
{
    for (const std::string& name : SuiteFiles())
        ExpectLevelsMatchReference(TileTests::SuiteFile(name));
    TestSupport::TempDir folder;
    // Both keys fit their depth: 1 is within 0 .. 3 at 2 bits, and 42 appears among the 8-bit
    // samples.
    ExpectLevelsMatchReference(GreyWithKey(folder.Path(), 2, 1));
    ExpectLevelsMatchReference(GreyWithKey(folder.Path(), 8, 42));
}

TEST(LevelPixels, EveryLevelOfAPhotographMatchesThePlainReference)
{
    ExpectLevelsMatchReference(PhotoFile());
}

TEST(LevelTile, HoldsItsRectangleAndPadsWithTransparentPixels)
{
    struct TCase {
        const char* Name;
        TLevelFormat Format;
        int FileWidth, FileHeight;
        int Type;   // the file's colour type
    };
    const TCase cases[] = {
        {"grey exact", {true, false}, 5, 3, 0},    {"rgb exact", {false, false}, 5, 3, 2},
        {"grey alpha exact", {true, true}, 5, 3, 4}, {"rgba exact", {false, true}, 5, 3, 6},
        {"grey padded", {true, false}, 8, 8, 4},   {"rgb padded", {false, false}, 8, 4, 6},
        {"rgba padded", {false, true}, 5, 8, 6},
    };
    TestSupport::TempDir folder;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Level rows 2 .. 7 of a 9 pixels wide level in a band; the tile holds columns 3 .. 7,
        // rows 4 .. 6.
        const int channels = c.Format.Channels();
        // Six level rows of nine pixels. The values i * 37 + 11 wrap modulo 256, so neighbouring
        // samples differ and a shifted or swapped pixel is caught.
        std::vector<std::uint8_t> pixels(std::size_t(9 * 6 * channels));
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = std::uint8_t(i * 37 + 11);
        // Maps level coordinates into this buffer, whose first row is level row 2.
        const auto levelPixel = [&](int x, int y) { return &pixels[std::size_t(((y - 2) * 9 + x) * channels)]; };
        auto band = MakeLevelBand(c.Format, 9, 6);
        for (int y = 0; y < 6; ++y)
            StoreLevelRow(c.Format, std::span<const std::uint8_t>(levelPixel(0, y + 2), std::size_t(9 * channels)), *band,
                          y);
        // Right and bottom are exclusive: columns 3 .. 7 and rows 4 .. 6 give the 5 x 3 of the
        // exact cases, and the larger file sizes leave padding around it.
        const Platform::TRect rect = Platform::Rect(3, 4, 8, 7);
        auto tile = MakeLevelTile(*band, 2, rect, c.FileWidth, c.FileHeight);
        const auto file = folder / (std::string(c.Name) + ".png");
        tile->SaveToFile(file.string());

        const TRawImage read = TileTests::ReadRaw(file);
        ASSERT_EQ(read.Width, c.FileWidth);
        ASSERT_EQ(read.Height, c.FileHeight);
        EXPECT_EQ(read.BitDepth, 8);
        // Exact grey and RGB tiles without alpha stay types 0 and 2. Padding needs transparent
        // pixels, so padded grey comes out as type 4 and padded RGB as type 6.
        ASSERT_EQ(read.ColorType, c.Type);
        const int colours = c.Format.Grey ? 1 : 3;
        for (int y = 0; y < read.Height; ++y)
            for (int x = 0; x < read.Width; ++x) {
                const bool inside = x < rect.Width() && y < rect.Height();
                const std::uint8_t* level = inside ? levelPixel(rect.Left + x, rect.Top + y) : nullptr;
                if (inside) {
                    for (int ch = 0; ch < colours; ++ch)
                        ASSERT_EQ(read.At(x, y, ch), level[ch]) << x << "," << y;
                }
                // Only the alpha of the padding is checked, not its colour. Inside the rectangle,
                // a level without alpha reads as fully opaque 255.
                if (read.Channels > colours) {
                    ASSERT_EQ(read.At(x, y, colours), !inside ? 0 : c.Format.Alpha ? level[colours] : 255)
                        << x << "," << y;
                }
            }
    }
}

TEST(LevelTile, PadsACutTileInItsOwnTypeOrAsLevelPixels)
{
    struct TCase {
        const char* File;
        int Type, Depth;   // of the padded file
    };
    // The 16-bit grey alpha and 8-bit RGBA sources keep their own type. 16-bit RGB becomes type 6
    // at 16 bits, and the other sources come back as 8-bit level pixels with alpha.
    const TCase cases[] = {
        {"basn4a16.png", 4, 16}, {"basn6a08.png", 6, 8}, {"basn0g08.png", 4, 8},   // grey tiles have alpha
        {"basn2c16.png", 6, 16}, {"basn3p04.png", 6, 8}, {"tbbn3p08.png", 6, 8},   // palettes: level pixels
        {"basn0g02.png", 4, 8},  {"tbbn0g04.png", 4, 8},                            // packed grey: level pixels
    };
    TestSupport::TempDir folder;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.File);
        const auto sourceFile = TileTests::SuiteFile(c.File);
        Imaging::TPngImage source;
        source.LoadFromFile(sourceFile);
        const TRawImage raw = TileTests::ReadRaw(sourceFile);
        const TLevelImage picture = ReferencePicture(raw);
        // The bottom right tile of a 3 x 3 grid of a 32 x 32 picture: 10 x 10 at (20, 20).
        const TGrid grid = ComputeGrid(32, 32, 3, 3);
        const auto cut = MakeTile(source, grid, 2, 2);
        const auto padded = PadTile(*cut, TLevelPixels(source), 16, 12);
        const auto file = folder / c.File;
        padded->SaveToFile(file.string());
        const auto cutFile = folder / (std::string("cut-") + c.File);
        // The cut tile is saved too, so the padded file's colour type can be compared with the cut
        // tile's own.
        cut->SaveToFile(cutFile.string());

        const TRawImage read = TileTests::ReadRaw(file);
        const TRawImage tile = TileTests::ReadRaw(cutFile);
        ASSERT_EQ(read.Width, 16);
        ASSERT_EQ(read.Height, 12);
        ASSERT_EQ(read.ColorType, c.Type);
        ASSERT_EQ(read.BitDepth, c.Depth);
        const int alphaChannel = read.Channels - 1;
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 16; ++x) {
                // Pixels outside the 10 x 10 cut, which is 6 columns and 2 rows short of 16 x 12,
                // must be fully transparent.
                if (x >= 10 || y >= 10) {
                    ASSERT_EQ(read.At(x, y, alphaChannel), 0) << x << "," << y;
                    continue;
                }
                // A changed type means the padding went through level pixels, so inside the cut
                // the samples must equal the reference picture at the cut's offset (20, 20), and
                // be opaque where the picture has no alpha.
                if (read.ColorType == tile.ColorType) {
                    // In its own type: the cut tile's samples unchanged.
                    for (int ch = 0; ch < read.Channels; ++ch)
                        ASSERT_EQ(read.At(x, y, ch), tile.At(x, y, ch)) << x << "," << y;
                } else {
                    for (int ch = 0; ch < picture.Channels(); ++ch)
                        ASSERT_EQ(read.At(x, y, ch), picture.At(20 + x, 20 + y, ch)) << x << "," << y;
                    if (!picture.Alpha) {
                        ASSERT_EQ(read.At(x, y, alphaChannel), 255) << x << "," << y;
                    }
                }
            }
    }
}
