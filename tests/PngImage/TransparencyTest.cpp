// Transparency modes, row access, and the operations that add, remove and set transparency.
#include "FileChunks.h"
#include "Imaging/PNGImage/PngImage.h"
#include "Support/PngBuilder.h"
#include "Support/ReferenceDecoder.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

using namespace Imaging;
using Platform::RGB;
using TestSupport::PngBuilder;
using TestSupport::TBytes;
using TestSupport::Load;

namespace {

// A complete 2 x 1 image of zero samples, with a palette of 4 entries for palette images and
// the transparency data given.
TBytes File(std::uint8_t colorType, std::uint8_t bitDepth, const std::optional<TBytes>& transparency)
{
    // A 2 x 1 picture; palette types get 4 grey entries (12 bytes). The transparency chunk, when
    // given, sits between the palette and the image data. IDAT holds one raw row: filter byte 0
    // and zero samples.
    PngBuilder builder;
    builder.IHDR(2, 1, bitDepth, colorType);
    if (colorType == COLOR_PALETTE)
        builder.Chunk("PLTE", TBytes(12, 0x40));
    if (transparency)
        builder.Chunk("tRNS", *transparency);
    return builder.IDAT(TBytes(1 + std::size_t(BytesForPixels(2, colorType, bitDepth)), 0)).IEND().Bytes();
}

// A saved chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, so only the data is
// left after cutting 8 bytes from the front and 4 from the back.
TBytes SavedData(TChunk& chunk)
{
    Platform::TMemoryStream stream;
    chunk.SaveToStream(stream);
    const TBytes& bytes = stream.Bytes();
    return TBytes(bytes.begin() + 8, bytes.end() - 4);
}

// The vector is empty when there is no alpha plane, so that case is told apart from a plane of
// zeros.
std::vector<std::uint8_t> AlphaRow(const TPngImage& image, int y)
{
    const std::uint8_t* alpha = image.AlphaScanline(y);
    return alpha ? std::vector<std::uint8_t>(alpha, alpha + image.Width()) : std::vector<std::uint8_t>{};
}

struct TPair {
    unsigned ColorType;
    unsigned BitDepth;
};
// The 15 colour type and bit depth pairs that a PNG header allows.
const TPair ValidPairs[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                            {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};

} // namespace

// The expected modes: grey and RGB keys give bit transparency. A palette table with one entry 0
// and one 255 is bit, one with two zero entries is partial. Alpha types are partial, and a stray
// tRNS does not change that.
TEST(TPngImageTransparency, ModeFollowsColourTypeAndTransparencyChunk)
{
    using enum TPNGTransparencyMode;
    const struct {
        const char* Name;
        std::uint8_t ColorType, BitDepth;
        std::optional<TBytes> Transparency;
        TPNGTransparencyMode Mode;
    } cases[] = {
        {"grey", 0, 8, std::nullopt, ptmNone},
        {"grey with tRNS", 0, 8, TBytes{0, 1}, ptmBit},
        {"RGB", 2, 8, std::nullopt, ptmNone},
        {"RGB with tRNS", 2, 8, TBytes{0, 1, 0, 2, 0, 3}, ptmBit},
        {"palette", 3, 8, std::nullopt, ptmNone},
        {"palette, one transparent entry", 3, 8, TBytes{255, 0}, ptmBit},
        {"palette, two transparent entries", 3, 8, TBytes{0, 0}, ptmPartial},
        {"grey with alpha", 4, 8, std::nullopt, ptmPartial},
        {"RGB with alpha", 6, 16, std::nullopt, ptmPartial},
        {"RGB with alpha and a stray tRNS", 6, 8, TBytes{0, 1, 0, 2, 0, 3}, ptmPartial},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Name);
        TPngImage image;
        Load(image, File(row.ColorType, row.BitDepth, row.Transparency));
        EXPECT_EQ(image.TransparencyMode(), row.Mode);
        // GetTransparent holds for every mode except none; partial support only for the partial
        // mode.
        EXPECT_EQ(image.GetTransparent(), row.Mode != ptmNone);
        EXPECT_EQ(image.GetSupportsPartialTransparency(), row.Mode == ptmPartial);
    }
}

TEST(TPngImageTransparency, CreateAlphaGivesEveryColourTypeWhatItCanCarry)
{
    for (const TPair& pair : ValidPairs) {
        SCOPED_TRACE(std::to_string(pair.ColorType) + "/" + std::to_string(pair.BitDepth));
        TPngImage image(pair.ColorType, pair.BitDepth, 3, 2);
        image.CreateAlpha();
        // Each pair is converted and the result is checked against its colour type.
        image.CreateAlpha();   // a second call changes nothing more
        const TChunkIHDR& header = image.Header();
        const unsigned depth = header.BitDepth();
        switch (pair.ColorType) {
        case COLOR_GRAYSCALE:
        case COLOR_RGB:
            if (pair.ColorType == COLOR_GRAYSCALE && depth < 8) {
                // Grey with alpha below 8 bits could not be written: the image stays as it was.
                EXPECT_EQ(header.ColorType(), COLOR_GRAYSCALE);
                EXPECT_EQ(image.AlphaScanline(0), nullptr);
                EXPECT_EQ(image.TransparencyMode(), TPNGTransparencyMode::ptmNone);
                break;
            }
            // Grey becomes grey with alpha and RGB becomes RGBA, with every new alpha byte 255
            // (opaque).
            EXPECT_EQ(header.ColorType(), pair.ColorType == COLOR_GRAYSCALE ? COLOR_GRAYSCALEALPHA : COLOR_RGBALPHA);
            for (int y = 0; y < 2; ++y)
                EXPECT_EQ(AlphaRow(image, y), (std::vector<std::uint8_t>{255, 255, 255}));
            EXPECT_EQ(image.TransparencyMode(), TPNGTransparencyMode::ptmPartial);
            break;
        case COLOR_PALETTE: {
            // A palette image gets no alpha plane but a table of 2^depth opaque entries, for
            // example 16 entries of 255 at 4 bits, which counts as partial and not as bit
            // transparency.
            auto* transparency = image.Chunks().FindChunk<TChunktRNS>();
            ASSERT_NE(transparency, nullptr);
            EXPECT_EQ(SavedData(*transparency), TBytes(std::size_t(1) << depth, 255));
            EXPECT_FALSE(transparency->BitTransparency());
            EXPECT_EQ(image.TransparencyMode(), TPNGTransparencyMode::ptmPartial);
            EXPECT_EQ(image.AlphaScanline(0), nullptr);
            break;
        }
        // Colour types 4 and 6 already have alpha: the type stays and the plane keeps the zeros it
        // was created with.
        default:
            EXPECT_EQ(header.ColorType(), pair.ColorType);
            EXPECT_EQ(AlphaRow(image, 1), (std::vector<std::uint8_t>{0, 0, 0})) << "the plane is left as it was";
            break;
        }
        EXPECT_EQ(header.BitDepth(), depth);
    }
}

TEST(TPngImageTransparency, CreateAlphaTurnsTheTransparentColourIntoAlpha)
{
    const struct {
        const char* Name;
        unsigned ColorType, BitDepth;
        Platform::TColor Transparent;
        // Main plane and extra plane bytes of pixels 0, 1, 2.
        std::vector<TBytes> Main, Extra;
        std::vector<std::uint8_t> Alpha;
    } cases[] = {
        {"8-bit grey", 0, 8, Platform::TColor(RGB(0x80, 0, 0)), {{0x80}, {0x81}, {0x7F}}, {}, {0, 255, 255}},
        // A 16-bit key set from a colour is that level at 16 bits (x 257): 0x4040.
        {"16-bit grey: all 16 bits", 0, 16, Platform::TColor(RGB(0x40, 0x40, 0x40)),
         {{0x40}, {0x40}, {0x40}}, {{0x40}, {0x00}, {0x41}}, {0, 255, 255}},
        {"8-bit RGB", 2, 8, Platform::TColor(RGB(0x11, 0x22, 0x33)),
         {{0x33, 0x22, 0x11}, {0x33, 0x22, 0x12}, {0x11, 0x22, 0x33}}, {}, {0, 255, 255}},
        {"16-bit RGB: all 16 bits", 2, 16, Platform::TColor(RGB(0x11, 0x22, 0x33)),
         {{0x33, 0x22, 0x11}, {0x33, 0x22, 0x11}, {0x33, 0x22, 0x11}},
         {{0x33, 0x22, 0x11}, {0, 0, 0}, {0x33, 0x22, 0x10}}, {0, 255, 255}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Name);
        TPngImage image(row.ColorType, row.BitDepth, 3, 1);
        // Each pixel's bytes go at x times its size in the main plane, and in the extra plane for
        // 16-bit cases.
        for (std::size_t x = 0; x < 3; ++x) {
            const std::size_t width = row.Main[x].size();
            std::copy(row.Main[x].begin(), row.Main[x].end(), image.Scanline(0) + x * width);
            if (!row.Extra.empty())
                std::copy(row.Extra[x].begin(), row.Extra[x].end(), image.ExtraScanline(0) + x * width);
        }
        image.SetTransparentColor(row.Transparent);
        ASSERT_EQ(image.TransparencyMode(), TPNGTransparencyMode::ptmBit);

        // A bit-transparent image becomes partial: pixels equal to the key get alpha 0, all others
        // 255, and the transparency chunk is removed.
        image.CreateAlpha();

        EXPECT_EQ(AlphaRow(image, 0), row.Alpha);
        EXPECT_EQ(image.Chunks().FindChunk<TChunktRNS>(), nullptr);
        EXPECT_EQ(image.TransparencyMode(), TPNGTransparencyMode::ptmPartial);
    }
}

// A palette header of 16 bits gets an 8-bit store; its table can never exceed 256 entries.
TEST(TPngImageTransparency, CreateAlphaOnASixteenBitPaletteHeaderKeepsTheTableValid)
{
    TPngImage image;
    // The header-only file throws for missing image data, yet the image keeps its 16-bit palette
    // header. CreateAlpha then makes 256 entries rather than 2^16.
    EXPECT_THROW(Load(image, PngBuilder().IHDR(2, 2, 16, COLOR_PALETTE).IEND().Bytes()), EPNGNoImageData);
    image.CreateAlpha();
    auto* transparency = image.Chunks().FindChunk<TChunktRNS>();
    ASSERT_NE(transparency, nullptr);
    EXPECT_EQ(transparency->DataSize(), 256u);
    EXPECT_EQ(SavedData(*transparency), TBytes(256, 255));
}

TEST(TPngImageTransparency, RemoveTransparencyDropsAlphaOrThePaletteTable)
{
    // Alpha types drop their alpha plane and lose the alpha from their colour type; 16-bit grey
    // keeps its extra plane of low bytes. A palette loses its table, but a grey image keeps its
    // transparent-colour chunk.
    TPngImage rgba(COLOR_RGBALPHA, 8, 2, 2);
    rgba.RemoveTransparency();
    EXPECT_EQ(rgba.Header().ColorType(), COLOR_RGB);
    EXPECT_EQ(rgba.AlphaScanline(0), nullptr);
    EXPECT_EQ(rgba.TransparencyMode(), TPNGTransparencyMode::ptmNone);

    TPngImage greyAlpha(COLOR_GRAYSCALEALPHA, 16, 2, 2);
    greyAlpha.RemoveTransparency();
    EXPECT_EQ(greyAlpha.Header().ColorType(), COLOR_GRAYSCALE);
    EXPECT_EQ(greyAlpha.AlphaScanline(0), nullptr);
    EXPECT_NE(greyAlpha.ExtraScanline(0), nullptr);

    TPngImage palette(COLOR_PALETTE, 4, 2, 2);
    palette.CreateAlpha();
    palette.RemoveTransparency();
    EXPECT_EQ(palette.Chunks().FindChunk<TChunktRNS>(), nullptr);
    EXPECT_EQ(palette.TransparencyMode(), TPNGTransparencyMode::ptmNone);

    TPngImage grey(COLOR_GRAYSCALE, 8, 2, 2);
    grey.SetTransparentColor(0);
    grey.RemoveTransparency();
    EXPECT_NE(grey.Chunks().FindChunk<TChunktRNS>(), nullptr) << "a grey image keeps its transparent colour";
}

TEST(TPngImageTransparency, ScanlineZeroIsTheTopRowAtTheEndOfTheStore)
{
    // The main and extra planes are stored bottom-up: with 4 rows, row 0 starts 3 rows into the
    // store and row 3 at its start. The alpha plane is top-down with Width bytes per row, so row 3
    // is at 3 x 3 = 9.
    TPngImage image(COLOR_RGBALPHA, 16, 3, 4);
    const TChunkIHDR& header = image.Header();
    EXPECT_EQ(image.Scanline(0), header.ImageData() + 3 * header.BytesPerRow());
    EXPECT_EQ(image.Scanline(3), header.ImageData());
    EXPECT_EQ(image.ExtraScanline(0), header.ExtraImageData() + 3 * header.BytesPerRow());
    EXPECT_EQ(image.AlphaScanline(0), header.ImageAlpha());
    EXPECT_EQ(image.AlphaScanline(3), header.ImageAlpha() + 9) << "the alpha plane is top-down";
    TPngImage grey(COLOR_GRAYSCALE, 8, 3, 4);
    EXPECT_EQ(grey.AlphaScanline(0), nullptr);
    EXPECT_EQ(grey.ExtraScanline(0), nullptr);
}

TEST(TPngImageTransparency, TransparentColourOfAnImageWithoutHeaderIsIgnored)
{
    // Without a header, setting a transparent colour silently does nothing and reads back as 0,
    // while the other calls throw.
    TPngImage image;
    EXPECT_NO_THROW(image.SetTransparentColor(0x123456));
    EXPECT_TRUE(image.Empty());
    EXPECT_EQ(image.TransparentColor(), 0);
    EXPECT_THROW(image.TransparencyMode(), EPNGHeaderNotPresent);
    EXPECT_THROW(image.CreateAlpha(), EPNGHeaderNotPresent);
    EXPECT_THROW(image.RemoveTransparency(), EPNGHeaderNotPresent);
    EXPECT_THROW(image.Scanline(0), EPNGHeaderNotPresent);
}

TEST(TPngImageTransparency, TransparentColourCannotBeSetWithAnAlphaPlane)
{
    // Grey-alpha and RGBA images refuse a transparent colour and add no transparency chunk.
    for (unsigned colorType : {4u, 6u}) {
        SCOPED_TRACE(colorType);
        TPngImage image(colorType, 8, 2, 2);
        EXPECT_THROW(image.SetTransparentColor(0x123456), EPNGCannotChangeTransparent);
        EXPECT_EQ(image.Chunks().FindChunk<TChunktRNS>(), nullptr);
    }
}

TEST(TPngImageTransparency, SettingATransparentColourMakesBitTransparency)
{
    // Setting a key moves an RGB image from none to bit, and the exact colour reads back.
    TPngImage image(COLOR_RGB, 8, 2, 2);
    EXPECT_EQ(image.TransparencyMode(), TPNGTransparencyMode::ptmNone);
    EXPECT_FALSE(image.GetTransparent());
    image.SetTransparentColor(Platform::TColor(RGB(1, 2, 3)));
    EXPECT_EQ(image.TransparencyMode(), TPNGTransparencyMode::ptmBit);
    EXPECT_EQ(image.TransparentColor(), Platform::TColor(RGB(1, 2, 3)));
}

namespace {

// libpng's reading of a PNG stream; fails the test when libpng refuses it.
TestSupport::ReferenceImage ReadWithLibpng(const TBytes& png)
{
    // A refusal by libpng fails the test, but the partly filled result is still returned.
    TestSupport::ReferenceImage decoded;
    std::string error;
    EXPECT_TRUE(TestSupport::ReferenceDecode(png, decoded, error)) << error;
    return decoded;
}

} // namespace

// A transparency chunk after the image data comes too late (it is ignored for the pixels, as
// libpng ignores it). Saved as it is, the picture keeps its pixels and loses the chunk, which a
// PNG cannot hold there; given a transparent colour, it has one transparency chunk, before its
// image data, the colour given. Both files are read by libpng.
TEST(TPngImageTransparency, ATransparencyChunkAfterTheImageDataIsNeverWrittenAgain)
{
    // Each fixture ends with tRNS just before IEND. In the palette case the expected table makes
    // the third entry transparent and the first two opaque.
    const struct {
        const char* Fixture;
        Platform::TColor Colour;              // a colour of the picture, made transparent
        std::array<std::uint16_t, 3> Key;     // the key libpng then reads (RGB)
        std::vector<std::uint8_t> Alphas;     // or the palette's table
    } cases[] = {
        {"rgb-key-after-idat.png", Platform::TColor(RGB(41, 0, 200)), {41, 0, 200}, {}},
        {"palette-alpha-after-idat.png", Platform::TColor(RGB(0, 0, 200)), {}, {255, 255, 0}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.Fixture);
        const TBytes file = TestSupport::ReadFileBytes(TestSupport::FixturePath("after-data", test.Fixture));
        // The fixture checks confirm that the chunk really sits last before IEND and that libpng
        // applies no transparency from it.
        ASSERT_EQ(FileChunks::Types(file).back(), "IEND");
        ASSERT_EQ(FileChunks::Types(file)[FileChunks::Types(file).size() - 2], "tRNS");
        const TestSupport::ReferenceImage original = ReadWithLibpng(file);
        ASSERT_FALSE(original.HasTransparentColor);
        ASSERT_TRUE(original.PaletteAlpha.empty());

        TPngImage image;
        Load(image, file);
        // The late chunk is ignored here as well, and the stored pixels are kept to compare after
        // a reload.
        EXPECT_EQ(image.TransparencyMode(), TPNGTransparencyMode::ptmNone);
        const auto pixels = TestSupport::StoredPixels(image);

        // Saved as loaded: no transparency chunk anywhere, the pixels libpng read before.
        const TBytes saved = TestSupport::Save(image);
        // Saving as loaded writes no tRNS, and libpng reads the same samples as from the fixture.
        const auto savedTypes = FileChunks::Types(saved);
        EXPECT_EQ(std::count(savedTypes.begin(), savedTypes.end(), "tRNS"), 0);
        const TestSupport::ReferenceImage again = ReadWithLibpng(saved);
        EXPECT_FALSE(again.HasTransparentColor);
        EXPECT_TRUE(again.PaletteAlpha.empty());
        EXPECT_EQ(again.Samples, original.Samples);
        TPngImage reloaded;
        Load(reloaded, saved);
        EXPECT_EQ(reloaded.TransparencyMode(), TPNGTransparencyMode::ptmNone);
        EXPECT_EQ(TestSupport::StoredPixels(reloaded), pixels);

        // A transparent colour set: one chunk, before the image data.
        image.SetTransparentColor(test.Colour);
        EXPECT_EQ(image.TransparencyMode(), TPNGTransparencyMode::ptmBit);
        // After a key is set, exactly one tRNS is written and it comes before the first IDAT.
        const TBytes keyed = TestSupport::Save(image);
        const auto keyedTypes = FileChunks::Types(keyed);
        ASSERT_EQ(std::count(keyedTypes.begin(), keyedTypes.end(), "tRNS"), 1);
        EXPECT_LT(std::find(keyedTypes.begin(), keyedTypes.end(), "tRNS"),
                  std::find(keyedTypes.begin(), keyedTypes.end(), "IDAT"));
        const TestSupport::ReferenceImage read = ReadWithLibpng(keyed);
        if (test.Alphas.empty()) {
            EXPECT_TRUE(read.HasTransparentColor);
            EXPECT_EQ(read.TransparentColor, test.Key);
        } else {
            EXPECT_EQ(read.PaletteAlpha, test.Alphas);
        }
        EXPECT_EQ(read.Samples, original.Samples);
        // Reloading the keyed file into the same image gives back the colour that was set.
        Load(reloaded, keyed);
        EXPECT_EQ(reloaded.TransparentColor(), test.Colour);
    }
    // A suggested palette after the image data of an RGB picture is dropped alike.
    const TBytes late =
        PngBuilder().IHDR(2, 1, 8, COLOR_RGB).IDAT(TBytes(7, 9)).Chunk("PLTE", TBytes(6, 1)).IEND().Bytes();
    TPngImage image;
    Load(image, late);
    EXPECT_EQ(FileChunks::Types(TestSupport::Save(image)), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
}
