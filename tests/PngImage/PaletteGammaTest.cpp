// The palette and transparency chunks, and the gamma chunk with the gamma tables.
#include "Imaging/PNGImage/PngImage.h"
#include "Support/PngBuilder.h"
#include "Support/ReferenceDecoder.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace Imaging;
using Platform::RGB;
using TestSupport::BigEndian32;
using TestSupport::PngBuilder;
using TestSupport::TBytes;
using TestSupport::Load;

namespace {

using TChunkList = std::vector<std::pair<std::string, TBytes>>;

// A complete image of width x 1 pixels, all samples zero (or the given rows), with the given
// chunks between the header and the image data.
TBytes File(std::uint8_t colorType, std::uint8_t bitDepth, const TChunkList& chunks, std::uint32_t width = 1,
            TBytes rows = {})
{
    PngBuilder builder;
    builder.IHDR(width, 1, bitDepth, colorType);
    for (const auto& [type, data] : chunks)
        builder.Chunk(type, data);
    // With no rows given, the data is one row of zeros: a leading filter-type byte of 0 followed
    // by as many sample bytes as BytesForPixels reports for the width, colour type and bit depth.
    // The file then decodes without each test spelling out its row.
    if (rows.empty())
        rows.assign(1 + std::size_t(BytesForPixels(std::int32_t(width), colorType, bitDepth)), 0);
    // IDAT is added only after every listed chunk, so PLTE, tRNS and gAMA always come before the
    // image data, in the order the list gives them.
    return builder.IDAT(rows).IEND().Bytes();
}

// The data bytes that a chunk writes.
TBytes SavedData(TChunk& chunk)
{
    Platform::TMemoryStream stream;
    chunk.SaveToStream(stream);
    const TBytes& bytes = stream.Bytes();
    // A saved chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC. Dropping the
    // first 8 and the last 4 bytes leaves the data alone, which relies on the fresh stream holding
    // just this one chunk.
    return TBytes(bytes.begin() + 8, bytes.end() - 4);
}

// Entry i is (i, 255 - i, i / 2), three bytes each, so entry 255 reads back as red 255 and green
// 0.
TBytes Palette(int entries)
{
    TBytes data;
    for (int i = 0; i < entries; ++i) {
        data.push_back(std::uint8_t(i));
        data.push_back(std::uint8_t(255 - i));
        data.push_back(std::uint8_t(i / 2));
    }
    return data;
}

TChunktRNS& Transparency(TPngImage& image)
{
    // Throwing turns a missing chunk into a test failure with a message instead of a null
    // dereference.
    auto* chunk = image.Chunks().FindChunk<TChunktRNS>();
    if (!chunk)
        throw std::runtime_error("no tRNS chunk");
    return *chunk;
}

} // namespace

// Palette ---------------------------------------------------------------------------------------

TEST(TChunkPLTE, AcceptsWholeEntriesUpTo256)
{
    TPngImage image;
    // 256 entries are 768 bytes, the largest whole palette.
    Load(image, File(COLOR_PALETTE, 8, {{"PLTE", Palette(256)}}));
    EXPECT_EQ(image.Chunks().FindChunk<TChunkPLTE>()->Count(), 256);
    EXPECT_EQ(image.Header().BitmapInfo().bmiColors[255].rgbRed, 255);
    EXPECT_EQ(image.Header().BitmapInfo().bmiColors[255].rgbGreen, 0);
    // 771 bytes would be 257 entries, one too many, and 10 bytes is not a multiple of 3; both must
    // be rejected.
    for (const TBytes& data : {TBytes(771, 1), TBytes(10, 1)}) {
        SCOPED_TRACE(data.size());
        TPngImage bad;
        EXPECT_THROW(Load(bad, File(COLOR_PALETTE, 8, {{"PLTE", data}})), EPNGInvalidPalette);
    }
}

TEST(TChunkPLTE, OneBitImageWithTwoEntriesWritesSixBytesAsRead)
{
    // Two three-byte entries for a 1-bit image, whose indices reach only 0 and 1; the chunk must
    // write exactly these six bytes and no padded table.
    const TBytes colours{10, 20, 30, 200, 210, 220};
    TPngImage image;
    Load(image, File(COLOR_PALETTE, 1, {{"PLTE", colours}}));
    EXPECT_EQ(SavedData(*image.Chunks().FindChunk<TChunkPLTE>()), colours);
}

// Mended: an RGB image's suggested palette never reaches the store, so it used to be written
// back as black entries.
TEST(TChunkPLTE, SuggestedPaletteOfAnRgbImageIsWrittenBackAsRead)
{
    // Three entries given to a truecolour image, whose pixels never index the palette.
    const TBytes colours{1, 2, 3, 4, 5, 6, 250, 251, 252};
    TPngImage image;
    Load(image, File(COLOR_RGB, 8, {{"PLTE", colours}}));
    EXPECT_EQ(SavedData(*image.Chunks().FindChunk<TChunkPLTE>()), colours);
}

TEST(TChunkPLTE, PaletteColoursAreGammaCorrectedAndWrittenBackThroughTheInverse)
{
    const TBytes colours{1, 128, 255, 0, 64, 200};
    TPngImage image;
    // gAMA 100000 is gamma 1.0, and it comes before PLTE so that the palette is corrected as it is
    // read.
    Load(image, File(COLOR_PALETTE, 1, {{"gAMA", BigEndian32(100000)}, {"PLTE", colours}}));
    const auto& entry = image.Header().BitmapInfo().bmiColors[0];
    // Entry 0 was stored as (1, 128, 255) and reads as (21, 186, 255), the gamma table's values
    // for levels 1, 128 and 255 that the worked-table test checks.
    EXPECT_EQ(entry.rgbRed, 21);
    EXPECT_EQ(entry.rgbGreen, 186);
    EXPECT_EQ(entry.rgbBlue, 255);
    // Writing goes back through the inverse table, with inverse[21] = 1, inverse[186] = 128 and
    // inverse[255] = 255, so the written bytes match the file.
    const TBytes written = SavedData(*image.Chunks().FindChunk<TChunkPLTE>());
    EXPECT_EQ(written[0], 1);
    EXPECT_EQ(written[1], 128);
    EXPECT_EQ(written[2], 255);
}

// Transparency ------------------------------------------------------------------------------------

TEST(TChunktRNS, PaletteTableIsBitTransparencyOnlyForOneFullyTransparentEntry)
{
    // Bit transparency needs exactly one entry at 0 and every other entry at 255, as in the first
    // row. Two zeros, a partial value, or no zero at all each give partial transparency.
    const struct {
        const char* Name;
        TBytes Data;
        bool Bit;
        TPNGTransparencyMode Mode;
    } cases[] = {
        {"one transparent entry", {255, 0, 255}, true, TPNGTransparencyMode::ptmBit},
        {"two transparent entries", {0, 0}, false, TPNGTransparencyMode::ptmPartial},
        {"one partial entry", {128}, false, TPNGTransparencyMode::ptmPartial},
        {"all opaque", {255, 255}, false, TPNGTransparencyMode::ptmPartial},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Name);
        TPngImage image;
        // A four-entry palette comes first so that every tRNS table here, at 1 to 3 bytes, stays
        // within its entries.
        Load(image, File(COLOR_PALETTE, 8, {{"PLTE", Palette(4)}, {"tRNS", row.Data}}));
        EXPECT_EQ(Transparency(image).BitTransparency(), row.Bit);
        EXPECT_EQ(image.TransparencyMode(), row.Mode);
    }
}

TEST(TChunktRNS, MoreThan256BytesIsAnInvalidPalette)
{
    TPngImage image;
    // 257 alpha bytes are more than the 256 entries a palette can have.
    EXPECT_THROW(Load(image, File(COLOR_PALETTE, 8, {{"PLTE", Palette(4)}, {"tRNS", TBytes(257, 255)}})),
                 EPNGInvalidPalette);
}

TEST(TChunktRNS, GreyTransparentColourIsTheStoredGreyOfTheSample)
{
    // The grey tRNS value is two big-endian bytes. Which byte becomes the colour depends on the
    // bit depth, and low depths are widened to 0..255 as samples are: 2 × 85 = 170 at 2 bits and 3
    // × 17 = 51 at 4 bits.
    const struct {
        const char* Name;
        std::uint8_t BitDepth;
        TBytes Data;
        int Grey;
    } cases[] = {
        {"8 bits: the low byte", 8, {0x00, 0x40}, 0x40},
        {"16 bits: the high byte, as stored", 16, {0x40, 0x99}, 0x40},
        {"2 bits: widened like the samples", 2, {0x00, 0x02}, 170},
        {"4 bits", 4, {0x00, 0x03}, 51},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Name);
        TPngImage image;
        Load(image, File(COLOR_GRAYSCALE, row.BitDepth, {{"tRNS", row.Data}}));
        // A grey table names one colour, and in each of these cases that is bit transparency.
        EXPECT_TRUE(Transparency(image).BitTransparency());
        const auto grey = std::uint8_t(row.Grey);
        EXPECT_EQ(image.TransparentColor(), Platform::TColor(RGB(grey, grey, grey)));
    }
}

TEST(TChunktRNS, RgbTransparentColourUsesTheStoredBytesOfTheSamples)
{
    TPngImage eight;
    // At 8 bits each 16-bit value is 0x00nn, and the low bytes 0x11, 0x22 and 0x33 give the
    // colour.
    Load(eight, File(COLOR_RGB, 8, {{"tRNS", {0, 0x11, 0, 0x22, 0, 0x33}}}));
    EXPECT_EQ(eight.TransparentColor(), Platform::TColor(RGB(0x11, 0x22, 0x33)));

    TPngImage sixteen;
    // At 16 bits only the high bytes 0x12, 0x56 and 0x9A are used, matching the high byte that the
    // samples keep.
    Load(sixteen, File(COLOR_RGB, 16, {{"tRNS", {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}}}));
    EXPECT_EQ(sixteen.TransparentColor(), Platform::TColor(RGB(0x12, 0x56, 0x9A)));
}

TEST(TChunktRNS, SetTransparentColorWritesTheTableOfTheColourType)
{
    TPngImage rgb(COLOR_RGB, 8, 2, 2);
    // For RGB the table is three 16-bit big-endian values with zero high bytes.
    rgb.SetTransparentColor(Platform::TColor(RGB(0x11, 0x22, 0x33)));
    EXPECT_EQ(SavedData(Transparency(rgb)), (TBytes{0x00, 0x11, 0x00, 0x22, 0x00, 0x33}));

    TPngImage grey(COLOR_GRAYSCALE, 8, 2, 2);
    // A grey image takes the red byte 0x80 and ignores green and blue.
    grey.SetTransparentColor(Platform::TColor(RGB(0x80, 0x10, 0x20)));
    EXPECT_EQ(SavedData(Transparency(grey)), (TBytes{0x00, 0x80}));

    TPngImage palette;
    // Entries 2 and 3 are both (10, 20, 30), while entries 0 and 1 differ.
    Load(palette, File(COLOR_PALETTE, 8, {{"PLTE", {1, 1, 1, 2, 2, 2, 10, 20, 30, 10, 20, 30}}}));
    palette.SetTransparentColor(Platform::TColor(RGB(10, 20, 30)));
    // Only the first matching entry, 2, gets alpha 0, and the table stops there. Entry 3, having
    // no table byte, stays opaque under the PNG rule, and that single zero gives bit transparency.
    EXPECT_EQ(SavedData(Transparency(palette)), (TBytes{0xFF, 0xFF, 0x00}));
    EXPECT_EQ(palette.TransparencyMode(), TPNGTransparencyMode::ptmBit);
}

TEST(TChunktRNS, PaletteTransparentColourIsTheFirstFullyTransparentEntry)
{
    TPngImage image;
    // Entry 1 has alpha 0, so its colour (4, 5, 6) is the transparent one; entry 0 is opaque and
    // entry 2 has no table byte.
    Load(image, File(COLOR_PALETTE, 8, {{"PLTE", {1, 2, 3, 4, 5, 6, 7, 8, 9}}, {"tRNS", {0xFF, 0x00}}}));
    EXPECT_EQ(image.TransparentColor(), Platform::TColor(RGB(4, 5, 6)));
}

// Gamma -----------------------------------------------------------------------------------------------

TEST(TChunkgAMA, GammaOfOneGivesTheWorkedTables)
{
    TPngImage image;
    // gAMA 100000 is gamma 1.0.
    Load(image, File(COLOR_RGB, 8, {{"gAMA", BigEndian32(100000)}}));
    const auto& gamma = image.GammaTable;
    const auto& inverse = image.InverseGamma;
    EXPECT_EQ(gamma[0], 0);
    EXPECT_EQ(gamma[1], 21);
    EXPECT_EQ(gamma[2], 28);
    EXPECT_EQ(gamma[127], 186);
    // Levels 127 and 128 both map to 186, so the table is not one-to-one.
    EXPECT_EQ(gamma[128], 186);
    EXPECT_EQ(gamma[129], 187);
    EXPECT_EQ(gamma[254], 255);
    EXPECT_EQ(gamma[255], 255);
    // Where two levels map to one value, the inverse holds the higher level: inverse[186] is 128
    // and not 127, and inverse[255] is 255 and not 254. inverse[254] = 253 means gamma[253] is
    // 254.
    EXPECT_EQ(inverse[21], 1);
    EXPECT_EQ(inverse[186], 128);
    EXPECT_EQ(inverse[255], 255);
    EXPECT_EQ(inverse[254], 253);
    EXPECT_EQ(inverse[1], 1) << "entries no level reaches keep the identity";
}

TEST(TChunkgAMA, TablesStayTheIdentityForUsualOrUnusableValues)
{
    // 45455 and 45454 are both treated as the usual value and change nothing, a value of 0 cannot
    // be used, and 3 data bytes cannot hold the 4-byte value. In all four cases the tables stay
    // the identity.
    const struct {
        const char* Name;
        TBytes Data;
    } cases[] = {{"0.45455", BigEndian32(45455)},
                 {"0.45454", BigEndian32(45454)},
                 {"value 0", BigEndian32(0)},
                 {"3 data bytes", {0, 0xB1, 0x8F}}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Name);
        TPngImage image;
        Load(image, File(COLOR_RGB, 8, {{"gAMA", row.Data}}));
        // ASSERT ends the test at the first wrong entry, so a broken table is reported once rather
        // than 256 times.
        for (int i = 0; i < 256; ++i) {
            ASSERT_EQ(image.GammaTable[std::size_t(i)], i) << i;
            ASSERT_EQ(image.InverseGamma[std::size_t(i)], i) << i;
        }
        EXPECT_NE(image.Chunks().FindChunk<TChunkgAMA>(), nullptr) << "the chunk is kept";
    }
}

// A gamma chunk between the palette and the image data comes too late for the palette, which
// was stored through the tables as they were: libpng ignores it (with a warning), and so do
// we, so the palette is written back byte for byte.
TEST(TChunkgAMA, GammaAfterThePaletteLeavesTheTablesAndThePaletteAlone)
{
    // The reference decoder is run on the fixture first to confirm that it also drops the late
    // gamma chunk; otherwise the colour comparison below would measure against the wrong thing.
    const auto path = TestSupport::FixturePath("broken", "gama-between-plte-and-idat.png");
    const TestSupport::ReferenceImage reference = TestSupport::ReferenceDecodeFile(path);
    ASSERT_FALSE(reference.HasGamma) << "libpng takes the gamma chunk after all";
    // The palette bytes as stored in the fixture, which are expected back unchanged after a save.
    const TBytes palette{0x01, 0x80, 0xC8, 0x00, 0x40, 0xFA};

    TPngImage image;
    image.LoadFromFile(path);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(image.GammaTable[std::size_t(i)], i) << i;
        ASSERT_EQ(image.InverseGamma[std::size_t(i)], i) << i;
    }
    // The first two pixels must show the palette colours exactly as the reference decoder reports
    // them, which holds only when no gamma correction was applied.
    for (std::uint32_t x = 0; x < 2; ++x) {
        const std::size_t entry = reference.Sample(x, 0, 0);
        EXPECT_EQ(image.Pixels(int(x), 0), Platform::TColor(RGB(reference.Palette[entry][0], reference.Palette[entry][1],
                                                                reference.Palette[entry][2])))
            << x;
    }
    EXPECT_NE(image.Chunks().FindChunk<TChunkgAMA>(), nullptr) << "the chunk is kept";

    TPngImage saved;
    // Saving and reloading checks what gets written: the palette byte for byte, and the gAMA chunk
    // still carrying 100000.
    Load(saved, TestSupport::Save(image));
    EXPECT_EQ(SavedData(*saved.Chunks().FindChunk<TChunkPLTE>()), palette);
    EXPECT_EQ(SavedData(*saved.Chunks().FindChunk<TChunkgAMA>()), BigEndian32(100000));
}

TEST(TChunkgAMA, GreyFileKeepsItsSamplesAndCorrectsItsRamp)
{
    TPngImage image;
    // The row {0, 128} is filter type 0 followed by a single sample of 128.
    Load(image, File(COLOR_GRAYSCALE, 8, {{"gAMA", BigEndian32(100000)}}, 1, {0, 128}));
    // The sample itself is kept uncorrected.
    EXPECT_EQ(image.Scanline(0)[0], 128);
    // The correction is held in the colour table instead: entry 128 has gamma[128] = 186.
    EXPECT_EQ(image.Header().BitmapInfo().bmiColors[128].rgbRed, 186);
}
