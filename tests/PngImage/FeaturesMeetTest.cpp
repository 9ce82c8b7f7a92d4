// Where two features meet: copies of 16-bit and gamma images, transparent colours at bit depths
// other than 8 and through gamma tables, palettes and headers handled out of the usual order.
// Expectations come from libpng (the reference decoder) or are worked out by hand.
#include "FileChunks.h"
#include "Imaging/PNGImage/PngImage.h"
#include "Support/PngBuilder.h"
#include "Support/ReferenceDecoder.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Imaging;
using Platform::RGB;
using Platform::TColor;
using TestSupport::Load;
using TestSupport::PngBuilder;
using TestSupport::ReferenceDecode;
using TestSupport::ReferenceDecodeFile;
using TestSupport::ReferenceImage;
using TestSupport::Save;
using TestSupport::TBytes;
using FileChunks::ChunkData;

namespace {

std::filesystem::path Suite(const std::string& name)
{
    return TestSupport::FixturePath("pngsuite", name);
}

ReferenceImage Decode(const TBytes& bytes)
{
    ReferenceImage image;
    std::string error;
    EXPECT_TRUE(ReferenceDecode(bytes, image, error)) << error;
    return image;
}

// Filter byte 0 before each row of bytesPerRow bytes.
TBytes Scanlines(const std::vector<TBytes>& rows)
{
    TBytes out;
    for (const TBytes& row : rows) {
        out.push_back(0);
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

} // namespace

// Assign and AssignTo of 16-bit images keep the low bytes: the copy writes what the source
// writes, which for grey is the file's samples (colour samples of these files go through their
// gamma 1.0 table and back, which the differential test checks).
TEST(ImageCopies, SixteenBitCopiesWriteTheSourceSamples)
{
    for (const char* name : {"basn0g16.png", "basn2c16.png", "basn4a16.png", "basn6a16.png"}) {
        SCOPED_TRACE(name);
        TPngImage source;
        source.LoadFromFile(Suite(name));
        const ReferenceImage file = ReferenceDecodeFile(Suite(name));
        const ReferenceImage expected = Decode(Save(source));
        if (file.ColorType == 0) {
            EXPECT_EQ(expected.Samples, file.Samples);
        }
        TPngImage assigned, assignedTo;
        assigned.Assign(&source);
        source.AssignTo(assignedTo);
        for (TPngImage* copy : {&assigned, &assignedTo}) {
            const ReferenceImage written = Decode(Save(*copy));
            ASSERT_EQ(written.Samples.size(), expected.Samples.size());
            const bool alpha = expected.ColorType == 4 || expected.ColorType == 6;
            std::size_t differences = 0;
            for (std::size_t i = 0; i < expected.Samples.size(); ++i) {
                const bool isAlpha = alpha && (i % std::size_t(expected.Channels)) == std::size_t(expected.Channels - 1);
                // The store keeps the high byte of 16-bit alpha only.
                if (isAlpha ? (written.Samples[i] >> 8) != (expected.Samples[i] >> 8)
                            : written.Samples[i] != expected.Samples[i])
                    ++differences;
            }
            EXPECT_EQ(differences, 0u);
        }
    }
}

// A copy of an image read through a gamma table reads its store through the same table: its
// transparent colour and pixels are the source's, and both write the same file.
TEST(ImageCopies, CopiesOfGammaImagesReadAndWriteAsTheSource)
{
    for (const char* name : {"tbrn2c08.png", "g25n2c08.png", "g10n0g16.png", "g03n3p04.png"}) {
        SCOPED_TRACE(name);
        TPngImage source;
        source.LoadFromFile(Suite(name));
        TPngImage copy;
        copy.Assign(&source);
        EXPECT_EQ(copy.GammaTable, source.GammaTable);
        EXPECT_EQ(copy.TransparentColor(), source.TransparentColor());
        EXPECT_EQ(copy.TransparencyMode(), source.TransparencyMode());
        int differences = 0;
        for (int y = 0; y < source.Height(); ++y)
            for (int x = 0; x < source.Width(); ++x)
                differences += copy.Pixels(x, y) != source.Pixels(x, y);
        EXPECT_EQ(differences, 0);
        EXPECT_EQ(Save(copy), Save(source));
    }
}

// A gAMA chunk of 3 bytes says nothing: the reader leaves the tables alone, and a copy must not
// turn it into gamma 1 (which maps every level but 255 to black).
TEST(ImageCopies, GammaChunkWithoutFourBytesIsCopiedUnchanged)
{
    const TBytes file = PngBuilder()
                            .IHDR(2, 1, 8, COLOR_RGB)
                            .Chunk("gAMA", {0x00, 0xB1, 0x8F})
                            .IDAT(Scanlines({{10, 20, 30, 128, 129, 130}}))
                            .IEND()
                            .Bytes();
    TPngImage source;
    Load(source, file);
    TPngImage copy;
    copy.Assign(&source);
    const TBytes written = Save(copy);
    EXPECT_EQ(ChunkData(written, "gAMA"), (TBytes{0x00, 0xB1, 0x8F}));
    TPngImage reloaded;
    Load(reloaded, written);
    EXPECT_EQ(reloaded.Pixels(0, 0), TColor(RGB(10, 20, 30)));
    EXPECT_EQ(reloaded.Pixels(1, 0), TColor(RGB(128, 129, 130)));
}

// A header given another size without its store being prepared again: Assign copies what the
// source's planes hold and no more (AddressSanitizer watches the reads).
TEST(ImageCopies, HeaderAssignReadsNoMoreThanTheSourceStoreHolds)
{
    TPngImage source(COLOR_RGBALPHA, 16, 4, 4);
    const std::size_t planeBytes = std::size_t(source.Header().BytesPerRow()) * 4;
    for (std::size_t i = 0; i < planeBytes; ++i) {
        source.Header().ImageData()[i] = std::uint8_t(1 + i);
        source.Header().ExtraImageData()[i] = std::uint8_t(2 + i);
    }
    for (std::size_t i = 0; i < 16; ++i)
        source.Header().ImageAlpha()[i] = std::uint8_t(3 + i);
    source.Header().SetHeight(9);   // same row size, more rows than the store has

    TPngImage copy(COLOR_GRAYSCALE, 8, 1, 1);
    copy.Header().Assign(source.Header());

    ASSERT_EQ(copy.Height(), 9);
    const TChunkIHDR& header = copy.Header();
    for (std::size_t i = 0; i < std::size_t(header.BytesPerRow()) * 9; ++i) {
        ASSERT_EQ(header.ImageData()[i], i < planeBytes ? std::uint8_t(1 + i) : 0) << i;
        ASSERT_EQ(header.ExtraImageData()[i], i < planeBytes ? std::uint8_t(2 + i) : 0) << i;
    }
    for (std::size_t i = 0; i < 4 * 9; ++i)
        ASSERT_EQ(header.ImageAlpha()[i], i < 16 ? std::uint8_t(3 + i) : 0) << i;
}

// A palette image asked to make a colour transparent that its palette lacks stays opaque: no
// bit transparency, and the same mode after a save and a reload.
TEST(TransparentColours, AColourAbsentFromThePaletteLeavesThePaletteImageOpaque)
{
    TPngImage image;
    image.LoadFromFile(Suite("basn3p04.png"));
    image.SetTransparentColor(TColor(RGB(1, 2, 3)));   // not among its 15 colours
    EXPECT_NE(image.TransparencyMode(), TPNGTransparencyMode::ptmBit);
    const auto* table = image.Chunks().FindChunk<TChunktRNS>();
    ASSERT_NE(table, nullptr);
    for (std::uint32_t i = 0; i < table->DataSize(); ++i)
        EXPECT_EQ(table->PaletteValues[i], 255) << i;
    TPngImage reloaded;
    Load(reloaded, Save(image));
    EXPECT_EQ(reloaded.TransparencyMode(), image.TransparencyMode());
}

// SetTransparentColor takes a colour as the image shows it and names the sample of that level at
// the image's own bit depth: x 257 for 16-bit samples, the ramp level for 1, 2 and 4 bits.
TEST(TransparentColours, ColourIsScaledToTheBitDepth)
{
    const struct {
        const char* Name;
        TBytes File;
        TColor Colour;
        TBytes Data;   // the transparency chunk written
    } cases[] = {
        {"grey 16", PngBuilder().IHDR(3, 1, 16, COLOR_GRAYSCALE).IDAT(Scanlines({{0x80, 0x80, 0x80, 0x81, 0x80, 0xFF}})).IEND().Bytes(),
         TColor(RGB(0x80, 0x80, 0x80)), {0x80, 0x80}},
        {"RGB 16", PngBuilder().IHDR(1, 1, 16, COLOR_RGB).IDAT(Scanlines({{0, 0, 0, 0, 0, 0}})).IEND().Bytes(),
         TColor(RGB(0xFF, 0x10, 0x00)), {0xFF, 0xFF, 0x10, 0x10, 0x00, 0x00}},
        {"grey 4", PngBuilder().IHDR(2, 1, 4, COLOR_GRAYSCALE).IDAT(Scanlines({{0x87}})).IEND().Bytes(),
         TColor(RGB(0x88, 0x88, 0x88)), {0x00, 0x08}},
        {"grey 2", PngBuilder().IHDR(4, 1, 2, COLOR_GRAYSCALE).IDAT(Scanlines({{0x1B}})).IEND().Bytes(),
         TColor(RGB(0xAA, 0xAA, 0xAA)), {0x00, 0x02}},
        {"grey 1", PngBuilder().IHDR(2, 1, 1, COLOR_GRAYSCALE).IDAT(Scanlines({{0x40}})).IEND().Bytes(),
         TColor(RGB(0xFF, 0xFF, 0xFF)), {0x00, 0x01}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Name);
        TPngImage image;
        Load(image, row.File);
        image.SetTransparentColor(row.Colour);
        EXPECT_EQ(image.TransparentColor(), row.Colour);
        const auto* table = image.Chunks().FindChunk<TChunktRNS>();
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(TBytes(table->PaletteValues.begin(), table->PaletteValues.begin() + table->DataSize()), row.Data);
    }
}

// The 16-bit grey key names one full sample: libpng reads the saved file with the key 0x8080,
// which the first pixel has and the two others (0x8081, 0x80FF) have not.
TEST(TransparentColours, SixteenBitKeyNamesOneFullSample)
{
    TPngImage image;
    Load(image, PngBuilder().IHDR(3, 1, 16, COLOR_GRAYSCALE).IDAT(Scanlines({{0x80, 0x80, 0x80, 0x81, 0x80, 0xFF}})).IEND().Bytes());
    image.SetTransparentColor(TColor(RGB(0x80, 0x80, 0x80)));
    const ReferenceImage written = Decode(Save(image));
    ASSERT_TRUE(written.HasTransparentColor);
    EXPECT_EQ(written.TransparentColor[0], 0x8080);
    EXPECT_EQ(written.Samples, (std::vector<std::uint16_t>{0x8080, 0x8081, 0x80FF}));
}

// A 2-bit grey image is written with 4 bits (samples v x 5): its transparent grey follows, in
// the file and in memory.
TEST(TransparentColours, TwoBitGreyKeepsItsTransparentGreyWhenWidened)
{
    const TBytes file =
        PngBuilder().IHDR(4, 1, 2, COLOR_GRAYSCALE).Chunk("tRNS", {0, 2}).IDAT(Scanlines({{0x1B}})).IEND().Bytes();
    TPngImage image;
    Load(image, file);
    const TColor before = image.TransparentColor();
    const ReferenceImage written = Decode(Save(image));
    EXPECT_EQ(written.BitDepth, 4);
    ASSERT_TRUE(written.HasTransparentColor);
    EXPECT_EQ(written.TransparentColor[0], 10);   // level 2 of 0..3 is 10 of 0..15
    EXPECT_EQ(written.Samples, (std::vector<std::uint16_t>{0, 5, 10, 15}));
    EXPECT_EQ(image.TransparentColor(), before);
    EXPECT_EQ(before, TColor(RGB(0xAA, 0xAA, 0xAA)));
}

// No palette at all is no change: the image keeps its colours and writes them.
TEST(Palettes, SettingNoPaletteChangesNothing)
{
    TPngImage image;
    image.LoadFromFile(Suite("basn3p08.png"));
    const TBytes written = ChunkData(Save(image), "PLTE");
    ASSERT_EQ(written.size(), 256u * 3);
    const Platform::HPALETTE palette = image.GetPalette();
    image.SetPalette(nullptr);
    EXPECT_EQ(image.GetPalette(), palette);
    EXPECT_EQ(ChunkData(Save(image), "PLTE"), written);
}

// Gamma 1.0 maps the file's 254 and 255 to one stored value: only the pixels whose own samples
// are the key lose their opacity when the transparent colour becomes alpha.
TEST(TransparentColours, CreateAlphaKeysThePixelsOfTheFileSamples)
{
    const TBytes file = PngBuilder()
                            .IHDR(3, 1, 8, COLOR_RGB)
                            .Chunk("gAMA", TestSupport::BigEndian32(100000))
                            .Chunk("tRNS", {0, 255, 0, 255, 0, 255})
                            .IDAT(Scanlines({{255, 255, 255, 254, 254, 254, 255, 254, 255}}))
                            .IEND()
                            .Bytes();
    TPngImage image;
    Load(image, file);
    EXPECT_EQ(image.Pixels(0, 0), image.Pixels(1, 0)) << "both stored as 255";
    image.CreateAlpha();
    const std::uint8_t* alpha = image.AlphaScanline(0);
    EXPECT_EQ(std::vector<int>(alpha, alpha + 3), (std::vector<int>{0, 255, 255}));
}

// A gAMA chunk after the image data comes too late for the samples: they are stored and written
// back as the file has them.
TEST(GammaTables, GammaAfterTheImageDataLeavesTheSamplesAsRead)
{
    const TBytes file = PngBuilder()
                            .IHDR(2, 1, 8, COLOR_RGB)
                            .IDAT(Scanlines({{1, 128, 200, 21, 186, 254}}))
                            .Chunk("gAMA", TestSupport::BigEndian32(100000))
                            .IEND()
                            .Bytes();
    TPngImage image;
    Load(image, file);
    EXPECT_EQ(image.Pixels(0, 0), TColor(RGB(1, 128, 200)));
    const ReferenceImage written = Decode(Save(image));
    EXPECT_EQ(written.Samples, (std::vector<std::uint16_t>{1, 128, 200, 21, 186, 254}));
}
