// Drawing an image onto a canvas: the opaque, bit-transparent and partially transparent
// paths, scaling, rectangles given backwards or empty, physical size, and images that have
// nothing to draw.
#include "Imaging/PNGImage/PngImage.h"
#include "Imaging/PNGImage/i18n/fr/PngMessages.h"
#include "Support/PngBuilder.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <ostream>
#include <thread>
#include <vector>

namespace {

using namespace Imaging;
using Platform::TBitmap;
using Platform::TColor;
using Platform::TPixelFormat;
using TestSupport::PngBuilder;

// One pixel of a 32-bit target: blue, green, red and the fourth byte.
struct TPixel {
    // Fields run blue, green, red, then the fourth byte, which is the byte order of a 32-bit
    // scanline, so PixelAt can build a TPixel from four consecutive bytes; the defaulted ==
    // compares all four.
    std::uint8_t B = 0, G = 0, R = 0, A = 0;
    bool operator==(const TPixel&) const = default;
};

// Lets gtest print a TPixel in failure messages as red, green, blue and fourth byte rather than as
// raw bytes.
std::ostream& operator<<(std::ostream& out, const TPixel& p)
{
    return out << "(r " << int(p.R) << ", g " << int(p.G) << ", b " << int(p.B) << ", a " << int(p.A) << ")";
}

// Takes components in red, green, blue order and stores them blue first; e.g. Rgba(200, 100, 0,
// 128) gives B 0, G 100, R 200, A 128.
TPixel Rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
{
    return TPixel{b, g, r, a};
}

// A 32-bit bitmap of w x h pixels, every pixel set to fill (fourth byte included).
std::unique_ptr<TBitmap> MakeTarget(int w, int h, TPixel fill)
{
    auto bitmap = std::make_unique<TBitmap>();
    // The 32-bit format gives four bytes per pixel, which the 4 * x offsets below and in PixelAt
    // rely on.
    bitmap->SetPixelFormat(TPixelFormat::pf32bit);
    bitmap->SetSize(w, h);
    // Writes every pixel by hand, so any later difference from fill can only come from the draw
    // under test.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = bitmap->ScanLine(y) + 4 * x;
            p[0] = fill.B;
            p[1] = fill.G;
            p[2] = fill.R;
            p[3] = fill.A;
        }
    return bitmap;
}

TPixel PixelAt(const TBitmap& bitmap, int x, int y)
{
    // Reads the four bytes at offset 4 * x of row y; nothing checks that x and y lie inside the
    // bitmap.
    const std::uint8_t* p = bitmap.ScanLine(y) + 4 * x;
    return TPixel{p[0], p[1], p[2], p[3]};
}

// Colour only: the bit-transparent and opaque paths say nothing about the fourth byte.
TPixel ColorAt(const TBitmap& bitmap, int x, int y)
{
    TPixel p = PixelAt(bitmap, x, y);
    // Zeroing the fourth byte lets expected values written as Rgba(r, g, b, 0) compare colour
    // only, whatever the draw left in that byte.
    p.A = 0;
    return p;
}

std::vector<TPixel> AllPixels(const TBitmap& bitmap)
{
    // Collects pixels row by row, so two results compare equal as vectors only when the sizes
    // match and each pixel matches at the same place.
    std::vector<TPixel> pixels;
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x)
            pixels.push_back(PixelAt(bitmap, x, y));
    return pixels;
}

void SetRgb(TPngImage& image, int x, int y, TPixel color)
{
    // Assumes three bytes per pixel, blue first, as in the 8-bit RGB and RGBA images these tests
    // build; the alpha of RGBA lives elsewhere.
    std::uint8_t* p = image.Scanline(y) + 3 * x;
    p[0] = color.B;
    p[1] = color.G;
    p[2] = color.R;
}

void SetRgba(TPngImage& image, int x, int y, TPixel color)
{
    SetRgb(image, x, y, color);
    // Alpha sits in its own plane of one byte per pixel, indexed by x alone.
    image.AlphaScanline(y)[x] = color.A;
}

// Writes an index (or grey value) into the packed store, first pixel in the high bits.
void SetIndex(TPngImage& image, int x, int y, std::uint8_t index)
{
    // The storage depth decides how many pixels share a byte; this assumes it divides 8.
    const int depth = image.Header().StorageDepth();
    std::uint8_t* row = image.Scanline(y);
    const int perByte = 8 / depth;
    // Worked example: depth 2, x = 5 gives perByte 4, shift (4 - 1 - 1) * 2 = 4, mask 0x30, so the
    // index lands in bits 5 and 4 of row[1].
    const int shift = (perByte - 1 - x % perByte) * depth;
    const int mask = ((1 << depth) - 1) << shift;
    std::uint8_t& byte = row[x / perByte];
    // Clears only this pixel's bits before or-ing in the index, so neighbours packed in the same
    // byte keep their values.
    byte = std::uint8_t((byte & ~mask) | ((index << shift) & mask));
}

// Gives a palette image colours of its own: entry i is colors[i], the rest stay black.
void SetPaletteColors(TPngImage& image, const std::vector<TPixel>& colors)
{
    Platform::LOGPALETTE palette;
    // Sizes the palette to every index the depth can hold, e.g. 4 entries for a 2-bit image.
    palette.palNumEntries = std::uint16_t(1 << image.Header().StorageDepth());
    for (std::size_t i = 0; i < colors.size(); ++i)
        palette.palPalEntry[i] = Platform::PALETTEENTRY{colors[i].R, colors[i].G, colors[i].B, 0};
    image.SetPalette(Platform::CreatePalette(&palette));
}

// A palette image with partial transparency: entry i has alpha alphas[i], the others 255.
void SetPaletteAlpha(TPngImage& image, const std::vector<std::uint8_t>& alphas)
{
    // CreateAlpha is expected to give the palette image a tRNS chunk; the lookup below confirms it
    // before writing.
    image.CreateAlpha();
    auto* transparency = image.Chunks().FindChunk<TChunktRNS>();
    // Being inside a helper, a failing ASSERT here only leaves this helper; the calling test
    // carries on.
    ASSERT_NE(transparency, nullptr);
    // Only the first alphas.size() entries are written; later entries keep what CreateAlpha gave
    // them.
    for (std::size_t i = 0; i < alphas.size(); ++i)
        transparency->PaletteValues[i] = alphas[i];
}

void LoadBytes(TPngImage& image, const TestSupport::TBytes& bytes)
{
    // The image reads from an in-memory stream over the built bytes, so no file is involved.
    Platform::TMemoryStream stream(bytes);
    image.LoadFromStream(stream);
}

// Partial transparency: one pixel blended over one background pixel -------------------------

struct TBlendCase {
    const char* Name;
    std::uint8_t ColorType;
    TPixel Source;       // colour and alpha (grey types use the red byte)
    TPixel Background;
    // The whole target pixel after drawing, fourth byte included, because the partial path writes
    // that byte too.
    TPixel Expected;
};

// Each colour comes out as round((source x alpha + background x (255 - alpha)) / 255) and the
// fourth byte as alpha + background byte x (255 - alpha) / 255; e.g. RgbaRoundsToNearest gives red
// 130 x 100 / 255 = 50.98 to 51, green 100 / 255 = 0.39 to 0, fourth byte 100 + 50 x 155 / 255 =
// 130.4 to 130.
const TBlendCase BlendCases[] = {
    {"RgbaHalfOverWhite", COLOR_RGBALPHA, Rgba(200, 100, 0, 128), Rgba(255, 255, 255, 0), Rgba(227, 177, 127, 128)},
    {"RgbaHalfOverBlack", COLOR_RGBALPHA, Rgba(200, 100, 0, 128), Rgba(0, 0, 0, 0), Rgba(100, 50, 0, 128)},
    {"RgbaHalfOverCoveredPixel", COLOR_RGBALPHA, Rgba(200, 100, 0, 128), Rgba(0, 0, 0, 100),
     Rgba(100, 50, 0, 178)},
    {"RgbaRoundsToNearest", COLOR_RGBALPHA, Rgba(130, 1, 254, 100), Rgba(0, 0, 0, 50), Rgba(51, 0, 100, 130)},
    {"RgbaTransparentKeepsBackground", COLOR_RGBALPHA, Rgba(200, 100, 0, 0), Rgba(50, 60, 70, 80),
     Rgba(50, 60, 70, 80)},
    {"RgbaOpaqueCopiesSource", COLOR_RGBALPHA, Rgba(200, 100, 0, 255), Rgba(50, 60, 70, 80), Rgba(200, 100, 0, 255)},
    {"GreyHalfOverWhite", COLOR_GRAYSCALEALPHA, Rgba(200, 200, 200, 128), Rgba(255, 255, 255, 0),
     Rgba(227, 227, 227, 128)},
    {"GreyRoundsToNearest", COLOR_GRAYSCALEALPHA, Rgba(130, 130, 130, 100), Rgba(0, 0, 0, 50),
     Rgba(51, 51, 51, 130)},
    {"GreyTransparentKeepsBackground", COLOR_GRAYSCALEALPHA, Rgba(200, 200, 200, 0), Rgba(50, 60, 70, 80),
     Rgba(50, 60, 70, 80)},
    {"GreyOpaqueGivesGrey", COLOR_GRAYSCALEALPHA, Rgba(200, 200, 200, 255), Rgba(50, 60, 70, 80),
     Rgba(200, 200, 200, 255)},
};

// Has no state of its own; each run takes one TBlendCase from BlendCases.
class PngDrawBlend : public ::testing::TestWithParam<TBlendCase> {};

TEST_P(PngDrawBlend, ComposesPixelOverBackgroundByIntegerRule)
{
    const TBlendCase& c = GetParam();
    // A 1 x 1, 8-bit image, so exactly one source pixel reaches the one target pixel.
    TPngImage image(c.ColorType, 8, 1, 1);
    if (c.ColorType == COLOR_RGBALPHA) {
        SetRgba(image, 0, 0, c.Source);
    } else {
        // Grey with alpha keeps one grey byte per pixel, so the source's red byte stands for the
        // grey value and the other two are unused.
        image.Scanline(0)[0] = c.Source.R;
        image.AlphaScanline(0)[0] = c.Source.A;
    }
    const auto target = MakeTarget(1, 1, c.Background);
    // A rectangle equal to the target's size means no scaling, so the result shows the blend
    // alone.
    image.Draw(target->Canvas(), Platform::Rect(0, 0, 1, 1));
    EXPECT_EQ(PixelAt(*target, 0, 0), c.Expected);
}

// Test names come from the Name field, which gtest requires to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rules, PngDrawBlend, ::testing::ValuesIn(BlendCases),
                         [](const auto& named) { return std::string(named.param.Name); });

// Palette entries with alpha, at every packed depth: the index is read from the right bits.
class PngDrawPaletteAlpha : public ::testing::TestWithParam<int> {};

TEST_P(PngDrawPaletteAlpha, EntryAlphaBlendsEntryColourOverBackground)
{
    const int bitDepth = GetParam();
    const int width = 11;   // past one byte of 1-bit indices
    // Two rows make the index pattern shift by one from row to row, so each index shows up at
    // several bit positions within a byte.
    TPngImage image(COLOR_PALETTE, unsigned(bitDepth), width, 2);
    // 0: fully transparent, 1: opaque, 2 (and the same for 1-bit images through 0/1 only): half.
    SetPaletteColors(image, {Rgba(10, 20, 30, 0), Rgba(200, 100, 0, 0), Rgba(200, 100, 0, 0)});
    SetPaletteAlpha(image, {0, 255, 128});
    // A 1-bit image can only hold indices 0 and 1, so its pixels never use the half-transparent
    // entry 2.
    const int entries = bitDepth == 1 ? 2 : 3;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < width; ++x)
            SetIndex(image, x, y, std::uint8_t((x + y) % entries));
    // Makes sure the image really is on the partial path before checking any pixel.
    ASSERT_EQ(image.TransparencyMode(), TPNGTransparencyMode::ptmPartial);

    // The fourth byte 7 differs from every value the entries produce, so a pixel left untouched is
    // easy to tell from a drawn one.
    const TPixel background = Rgba(255, 255, 255, 7);
    const auto target = MakeTarget(width, 2, background);
    image.Draw(target->Canvas(), Platform::Rect(0, 0, width, 2));

    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < width; ++x) {
            SCOPED_TRACE(testing::Message() << "x " << x << " y " << y);
            switch ((x + y) % entries) {
            // A fully transparent entry keeps the white colour but the expected fourth byte is 0,
            // the entry's alpha, not the background's 7.
            case 0: EXPECT_EQ(PixelAt(*target, x, y), Rgba(255, 255, 255, 0)); break;
            case 1: EXPECT_EQ(PixelAt(*target, x, y), Rgba(200, 100, 0, 255)); break;
            // (P t + d (255 - t) + 255) >> 8 with t = 128, d = 255.
            default: EXPECT_EQ(PixelAt(*target, x, y), Rgba(227, 177, 127, 128)); break;
            }
        }
}

INSTANTIATE_TEST_SUITE_P(BitDepths, PngDrawPaletteAlpha, ::testing::Values(1, 2, 4, 8),
                         [](const auto& named) { return "Bits" + std::to_string(named.param); });

TEST(PngDraw, PaletteWithoutPaletteChunkRaisesMissingEntryAndDrawsNothing)
{
    // Starts empty and takes everything, header included, from the bytes built below.
    TPngImage image;
    // Two entries below 255: partial transparency, but no palette to take colours from.
    LoadBytes(image, PngBuilder().IHDR(2, 1, 8, COLOR_PALETTE).Chunk("tRNS", {0x00, 0x80}).IDAT({0, 0, 1}).IEND().Bytes());
    ASSERT_EQ(image.TransparencyMode(), TPNGTransparencyMode::ptmPartial);
    const TPixel background = Rgba(50, 60, 70, 80);
    const auto target = MakeTarget(2, 1, background);
    // The draw must throw EPngError carrying the message EPngErrorNoPaletteEntry.
    TestSupport::ExpectThrowWithMessage<EPngError>(
        [&] { image.Draw(target->Canvas(), Platform::Rect(0, 0, 2, 1)); }, Messages::EPngErrorNoPaletteEntry);
    // The background is checked after the throw: the error must come before any pixel of the
    // target is written.
    EXPECT_EQ(PixelAt(*target, 0, 0), background);
    EXPECT_EQ(PixelAt(*target, 1, 0), background);
}

TEST(PngDraw, PaletteIndexPastPaletteChunkRaisesMissingEntry)
{
    TPngImage image;
    // A PLTE chunk of three bytes holds a single RGB entry, so a pixel with index 1 has no colour
    // to use.
    LoadBytes(image, PngBuilder()
                         .IHDR(2, 1, 8, COLOR_PALETTE)
                         .Chunk("PLTE", {1, 2, 3})
                         .Chunk("tRNS", {0x80, 0x80})
                         .IDAT({0, 0, 1})
                         .IEND()
                         .Bytes());
    ASSERT_EQ(image.TransparencyMode(), TPNGTransparencyMode::ptmPartial);
    const auto target = MakeTarget(2, 1, Rgba(0, 0, 0, 0));
    TestSupport::ExpectThrowWithMessage<EPngError>(
        [&] { image.Draw(target->Canvas(), Platform::Rect(0, 0, 2, 1)); }, Messages::EPngErrorNoPaletteEntry);
}

// Rectangles and scaling on the partial path -----------------------------------------------------

// A 2 x 2 RGBA image of four opaque colours.
std::unique_ptr<TPngImage> FourColours()
{
    // Every pixel is opaque, so drawn pixels should equal the source exactly, which makes
    // positions easy to check.
    auto image = std::make_unique<TPngImage>(COLOR_RGBALPHA, 8, 2, 2);
    SetRgba(*image, 0, 0, Rgba(255, 0, 0, 255));
    SetRgba(*image, 1, 0, Rgba(0, 255, 0, 255));
    SetRgba(*image, 0, 1, Rgba(0, 0, 255, 255));
    SetRgba(*image, 1, 1, Rgba(255, 255, 0, 255));
    return image;
}

TEST(PngDraw, InvertedRectangleDrawsUnmirroredIntoNormalisedOne)
{
    const auto image = FourColours();
    const TPixel background = Rgba(9, 9, 9, 0);
    const auto target = MakeTarget(4, 4, background);
    // Rect(3, 3, 1, 1) has its corners swapped; the test expects it treated as (1, 1) to (3, 3), a
    // 2 x 2 area drawn at one-to-one scale.
    image->Draw(target->Canvas(), Platform::Rect(3, 3, 1, 1));

    // Red, the source's top-left pixel, at the rectangle's top-left shows the image is not flipped
    // by the reversed corners.
    EXPECT_EQ(PixelAt(*target, 1, 1), Rgba(255, 0, 0, 255));
    EXPECT_EQ(PixelAt(*target, 2, 1), Rgba(0, 255, 0, 255));
    EXPECT_EQ(PixelAt(*target, 1, 2), Rgba(0, 0, 255, 255));
    EXPECT_EQ(PixelAt(*target, 2, 2), Rgba(255, 255, 0, 255));
    // Walks the outer ring of the 4 x 4 target; every pixel there lies outside the rectangle and
    // must keep the background.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(PixelAt(*target, i, 0), background);
        EXPECT_EQ(PixelAt(*target, i, 3), background);
        EXPECT_EQ(PixelAt(*target, 0, i), background);
        EXPECT_EQ(PixelAt(*target, 3, i), background);
    }
}

TEST(PngDraw, EmptyRectangleDrawsNothingOnEveryPath)
{
    const TPixel background = Rgba(9, 9, 9, 0);
    // Zero width, zero height, and both at once.
    const std::vector<Platform::TRect> rectangles = {Platform::Rect(1, 1, 1, 3), Platform::Rect(1, 1, 3, 1),
                                                     Platform::Rect(2, 2, 2, 2)};
    auto partial = FourColours();
    TPngImage bit(COLOR_RGB, 8, 2, 2);
    bit.SetTransparentColor(Platform::clWhite);
    TPngImage opaque(COLOR_RGB, 8, 2, 2);
    // One image per draw path: RGBA for partial, RGB with a transparent colour for bit, plain RGB
    // for opaque.
    const std::array<const TPngImage*, 3> images = {partial.get(), &bit, &opaque};
    for (const TPngImage* image : images)
        for (const Platform::TRect& rect : rectangles) {
            const auto target = MakeTarget(4, 4, background);
            image->Draw(target->Canvas(), rect);
            // Compared against a freshly filled target, so any write at all, even one that changes
            // only the fourth byte, fails the test.
            EXPECT_EQ(AllPixels(*target), AllPixels(*MakeTarget(4, 4, background)));
        }
}

TEST(PngDraw, DoubleSizeRepeatsEachPixelInTwoByTwoBlock)
{
    const auto image = FourColours();
    const auto target = MakeTarget(4, 4, Rgba(0, 0, 0, 0));
    // A 4 x 4 rectangle doubles the 2 x 2 image in both directions.
    image->Draw(target->Canvas(), Platform::Rect(0, 0, 4, 4));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            TPixel expected;
            // Worked example: x 3, y 1 gives block (1 / 2) * 2 + 3 / 2 = 1, the green source pixel
            // at (1, 0).
            switch ((y / 2) * 2 + x / 2) {
            case 0: expected = Rgba(255, 0, 0, 255); break;
            case 1: expected = Rgba(0, 255, 0, 255); break;
            case 2: expected = Rgba(0, 0, 255, 255); break;
            default: expected = Rgba(255, 255, 0, 255); break;
            }
            EXPECT_EQ(PixelAt(*target, x, y), expected) << "x " << x << " y " << y;
        }
}

// Source column trunc(i / (drawn / width)) for each drawn column i.
struct TStretchCase {
    int Width;
    int Drawn;
    // The source column each drawn column should come from, in order; it needs Drawn entries.
    std::vector<int> Columns;
};

TEST(PngDraw, StretchPicksSourceColumnByTruncation)
{
    // E.g. width 3 drawn as 7: 7 / 3 = 2.33, so column 3 is 3 / 2.33 = 1.29, giving source 1, and
    // column 6 is 2.57, giving source 2; width 5 drawn as 2 gives 1 / 0.4 = 2.5, so source 2.
    const std::vector<TStretchCase> cases = {
        {2, 3, {0, 0, 1}}, {3, 2, {0, 1}}, {3, 7, {0, 0, 0, 1, 1, 2, 2}}, {5, 2, {0, 2}}};
    for (const TStretchCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Width << " drawn as " << c.Drawn);
        TPngImage image(COLOR_RGBALPHA, 8, c.Width, 1);
        for (int x = 0; x < c.Width; ++x)
            SetRgba(image, x, 0, Rgba(std::uint8_t(10 * x), 0, 0, 255));
        const auto target = MakeTarget(c.Drawn, 1, Rgba(0, 0, 0, 0));
        image.Draw(target->Canvas(), Platform::Rect(0, 0, c.Drawn, 1));
        for (int i = 0; i < c.Drawn; ++i)
            EXPECT_EQ(PixelAt(*target, i, 0).R, 10 * c.Columns[std::size_t(i)]) << "column " << i;
    }
}

// Bit transparency and the opaque path ----------------------------------------------------------

TEST(PngDraw, TransparentColourShowsBackgroundOthersImageAlsoScaled)
{
    // The key colour is stored in the pixel data and then named as the transparent colour, so
    // matching pixels should show the background.
    const TPixel key = Rgba(1, 2, 3, 0);
    TPngImage image(COLOR_RGB, 8, 2, 2);
    SetRgb(image, 0, 0, key);
    SetRgb(image, 1, 0, Rgba(200, 0, 0, 0));
    SetRgb(image, 0, 1, Rgba(0, 200, 0, 0));
    SetRgb(image, 1, 1, key);
    image.SetTransparentColor(TColor(Platform::RGB(1, 2, 3)));
    // Confirms the image moved to bit transparency, so the opaque and partial paths are not what
    // gets tested.
    ASSERT_EQ(image.TransparencyMode(), TPNGTransparencyMode::ptmBit);

    const TPixel background = Rgba(50, 60, 70, 0);
    for (int scale : {1, 2, 3}) {
        SCOPED_TRACE(testing::Message() << "scale " << scale);
        const int size = 2 * scale;
        // One pixel of margin on every side must stay untouched.
        const auto target = MakeTarget(size + 2, size + 2, background);
        // The rectangle starts at (1, 1) and spans 2 x scale pixels each way, so scale 3 fills (1,
        // 1) to (7, 7) and leaves row and column 0 and 7 for the margin.
        image.Draw(target->Canvas(), Platform::Rect(1, 1, 1 + size, 1 + size));
        for (int y = 0; y < size + 2; ++y)
            for (int x = 0; x < size + 2; ++x) {
                TPixel expected = background;
                if (x >= 1 && y >= 1 && x <= size && y <= size) {
                    // Maps a target pixel back to its source pixel; with scale 3, x 4 gives (4 -
                    // 1) / 3 = 1.
                    const int sx = (x - 1) / scale;
                    const int sy = (y - 1) / scale;
                    // The key sits on the diagonal, at (0, 0) and (1, 1), so only pixels with sx
                    // different from sy show image colour.
                    if (sx != sy)
                        expected = sx == 1 ? Rgba(200, 0, 0, 0) : Rgba(0, 200, 0, 0);
                }
                EXPECT_EQ(ColorAt(*target, x, y), expected) << "x " << x << " y " << y;
            }
    }
}

TEST(PngDraw, PaletteEntryMadeTransparentShowsBackground)
{
    // A 4-bit palette image three pixels wide, so all three indices share one and a half bytes.
    TPngImage image(COLOR_PALETTE, 4, 3, 1);
    SetPaletteColors(image, {Rgba(10, 20, 30, 0), Rgba(40, 50, 60, 0), Rgba(70, 80, 90, 0)});
    for (int x = 0; x < 3; ++x)
        SetIndex(image, x, 0, std::uint8_t(x));
    // Makes entry 1's colour transparent; only the pixel using that index should show the white
    // background.
    image.SetTransparentColor(TColor(Platform::RGB(40, 50, 60)));
    ASSERT_EQ(image.TransparencyMode(), TPNGTransparencyMode::ptmBit);

    const auto target = MakeTarget(3, 1, Rgba(255, 255, 255, 0));
    image.Draw(target->Canvas(), Platform::Rect(0, 0, 3, 1));
    EXPECT_EQ(ColorAt(*target, 0, 0), Rgba(10, 20, 30, 0));
    EXPECT_EQ(ColorAt(*target, 1, 0), Rgba(255, 255, 255, 0));
    EXPECT_EQ(ColorAt(*target, 2, 0), Rgba(70, 80, 90, 0));
}

TEST(PngDraw, OpaqueImageDrawsItsColoursScaledToRectangle)
{
    TPngImage rgb(COLOR_RGB, 8, 2, 2);
    SetRgb(rgb, 0, 0, Rgba(255, 0, 0, 0));
    SetRgb(rgb, 1, 0, Rgba(0, 255, 0, 0));
    SetRgb(rgb, 0, 1, Rgba(0, 0, 255, 0));
    SetRgb(rgb, 1, 1, Rgba(1, 2, 3, 0));
    // Two bits hold exactly four indices, one for each of the four colours.
    TPngImage palette(COLOR_PALETTE, 2, 2, 2);
    SetPaletteColors(palette, {Rgba(255, 0, 0, 0), Rgba(0, 255, 0, 0), Rgba(0, 0, 255, 0), Rgba(1, 2, 3, 0)});
    for (int i = 0; i < 4; ++i)
        SetIndex(palette, i % 2, i / 2, std::uint8_t(i));
    const std::array<TPixel, 4> colours = {Rgba(255, 0, 0, 0), Rgba(0, 255, 0, 0), Rgba(0, 0, 255, 0),
                                           Rgba(1, 2, 3, 0)};

    for (const TPngImage* image : {&rgb, &palette}) {
        // The image has no transparency data, so it must report ptmNone and be drawn on the opaque
        // path.
        ASSERT_EQ(image->TransparencyMode(), TPNGTransparencyMode::ptmNone);
        for (int scale : {1, 2}) {
            SCOPED_TRACE(testing::Message() << "colour type " << int(image->Header().ColorType()) << " scale " << scale);
            const int size = 2 * scale;
            const auto target = MakeTarget(size, size, Rgba(99, 99, 99, 0));
            image->Draw(target->Canvas(), Platform::Rect(0, 0, size, size));
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                    EXPECT_EQ(ColorAt(*target, x, y), colours[std::size_t((y / scale) * 2 + x / scale)])
                        << "x " << x << " y " << y;
        }
    }
}

// Images with nothing to draw ----------------------------------------------------------------------

TEST(PngDraw, EmptyImageDrawsNothingAndRaisesNothing)
{
    // A default image has no header and no pixels.
    TPngImage image;
    const TPixel background = Rgba(5, 6, 7, 8);
    const auto target = MakeTarget(2, 2, background);
    EXPECT_NO_THROW(image.Draw(target->Canvas(), Platform::Rect(0, 0, 2, 2)));
    // The point-based draw is tested too; it must also neither throw nor write.
    EXPECT_NO_THROW(image.DrawUsingPixelInformation(target->Canvas(), Platform::TPoint{0, 0}));
    EXPECT_EQ(AllPixels(*target), AllPixels(*MakeTarget(2, 2, background)));
}

struct TNoPixelsCase {
    const char* Name;
    std::uint32_t Width, Height;
    std::uint8_t BitDepth, ColorType;
    // Grey and RGB images get bit transparency from a tRNS chunk; the partial cases have alpha in
    // their colour type and need none.
    bool WithTransparency;   // a transparency chunk: bit transparency for grey and RGB
    TPNGTransparencyMode Mode;
};

const TNoPixelsCase NoPixelsCases[] = {
    {"ZeroWidthOpaque", 0, 3, 8, COLOR_RGB, false, TPNGTransparencyMode::ptmNone},
    {"ZeroHeightOpaque", 3, 0, 8, COLOR_RGB, false, TPNGTransparencyMode::ptmNone},
    {"ZeroWidthBit", 0, 3, 8, COLOR_RGB, true, TPNGTransparencyMode::ptmBit},
    {"ZeroHeightBit", 3, 0, 8, COLOR_RGB, true, TPNGTransparencyMode::ptmBit},
    {"ZeroWidthPartial", 0, 3, 8, COLOR_RGBALPHA, false, TPNGTransparencyMode::ptmPartial},
    {"ZeroHeightPartial", 3, 0, 8, COLOR_RGBALPHA, false, TPNGTransparencyMode::ptmPartial},
    {"NoStoreOpaque", 3, 3, 3, COLOR_GRAYSCALE, false, TPNGTransparencyMode::ptmNone},
    {"NoStoreBit", 3, 3, 3, COLOR_GRAYSCALE, true, TPNGTransparencyMode::ptmBit},
    {"NoStorePartial", 3, 3, 3, COLOR_GRAYSCALEALPHA, false, TPNGTransparencyMode::ptmPartial},
};

class PngDrawNoPixels : public ::testing::TestWithParam<TNoPixelsCase> {};

TEST_P(PngDrawNoPixels, DrawsNothing)
{
    const TNoPixelsCase& c = GetParam();
    PngBuilder builder;
    // Only a header is written, with no image data, so no pixel store can be built.
    builder.IHDR(c.Width, c.Height, c.BitDepth, c.ColorType);
    if (c.WithTransparency)
        builder.Chunk("tRNS", c.ColorType == COLOR_RGB ? TestSupport::TBytes{0, 1, 0, 2, 0, 3} : TestSupport::TBytes{0, 1});
    builder.IEND();
    TPngImage image;
    // Without image data the reader complains, but the header it read stays.
    EXPECT_THROW(LoadBytes(image, builder.Bytes()), EPNGNoImageData);
    // Draw is only checked against an image that kept its header, since an image with no header is
    // covered by the test above.
    ASSERT_TRUE(image.HeaderPresent());
    ASSERT_EQ(image.TransparencyMode(), c.Mode);

    const TPixel background = Rgba(5, 6, 7, 8);
    const auto target = MakeTarget(4, 4, background);
    EXPECT_NO_THROW(image.Draw(target->Canvas(), Platform::Rect(0, 0, 4, 4)));
    EXPECT_NO_THROW(image.DrawUsingPixelInformation(target->Canvas(), Platform::TPoint{0, 0}));
    // Neither draw may change any byte of the target, whatever the transparency mode the header
    // gave.
    EXPECT_EQ(AllPixels(*target), AllPixels(*MakeTarget(4, 4, background)));
}

INSTANTIATE_TEST_SUITE_P(Images, PngDrawNoPixels, ::testing::ValuesIn(NoPixelsCases),
                         [](const auto& named) { return std::string(named.param.Name); });

// Physical size ----------------------------------------------------------------------------------

struct TPhysicalCase {
    const char* Name;
    int Width, Height;
    bool WithChunk;
    // Pixels per unit from the physical-size chunk, one per axis; a zero on one axis means that
    // axis is drawn at its pixel size.
    std::uint32_t PPUnitX, PPUnitY;
    // Worked example: a screen of 96 per inch is 96 / 0.0254 = 3779.5 per metre, so 11811 per
    // metre scales by 3779.5 / 11811, about 1 / 3.125; 1000 gives 320, 640 gives 204.8, cut to
    // 204, and height 10 gives 3.2, cut to 3.
    int DrawnWidth, DrawnHeight;
};

// 11811 pixels per metre on a screen of 96 pixels per inch: 1000 / (11811 / (96 / 0.0254)).
const TPhysicalCase PhysicalCases[] = {
    {"Wide1000At300Dpi", 1000, 10, true, 11811, 11811, 320, 3},
    {"Wide640At300Dpi", 640, 10, true, 11811, 11811, 204, 3},
    {"NoChunkDrawsPixelSize", 1000, 10, false, 0, 0, 1000, 10},
    {"ZeroHorizontalDrawsPixelWidth", 1000, 10, true, 0, 11811, 1000, 3},
    {"ZeroVerticalDrawsPixelHeight", 1000, 10, true, 11811, 0, 320, 10},
};

class PngDrawPhysical : public ::testing::TestWithParam<TPhysicalCase> {};

TEST_P(PngDrawPhysical, DrawsAtScreenSizeFromGivenPoint)
{
    const TPhysicalCase& c = GetParam();
    TPngImage image(COLOR_RGB, 8, c.Width, c.Height);
    for (int y = 0; y < c.Height; ++y)
        for (int x = 0; x < c.Width; ++x)
            SetRgb(image, x, y, Rgba(255, 0, 0, 0));
    if (c.WithChunk) {
        // Setting both units through PixelInformation gives the image the physical-size data
        // DrawUsingPixelInformation reads.
        image.PixelInformation().SetPPUnitX(c.PPUnitX);
        image.PixelInformation().SetPPUnitY(c.PPUnitY);
    }
    // Large enough for the widest case, 1000 pixels drawn from x 5, with room left on every side.
    const auto target = MakeTarget(1100, 20, Rgba(255, 255, 255, 0));
    const Platform::TPoint corner{5, 2};
    image.DrawUsingPixelInformation(target->Canvas(), corner);

    // Tracks the bounding box of red pixels; right and bottom lie one past the last red pixel, and
    // all four stay -1 if nothing red is drawn.
    int left = -1, right = -1, top = -1, bottom = -1;
    for (int y = 0; y < target->Height(); ++y)
        for (int x = 0; x < target->Width(); ++x)
            if (ColorAt(*target, x, y) == Rgba(255, 0, 0, 0)) {
                left = left < 0 ? x : std::min(left, x);
                top = top < 0 ? y : std::min(top, y);
                right = std::max(right, x + 1);
                bottom = std::max(bottom, y + 1);
            }
    // The box must start exactly at the given point, so the point is the top-left corner of the
    // drawing.
    EXPECT_EQ(left, corner.X);
    EXPECT_EQ(top, corner.Y);
    EXPECT_EQ(right - left, c.DrawnWidth);
    EXPECT_EQ(bottom - top, c.DrawnHeight);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PngDrawPhysical, ::testing::ValuesIn(PhysicalCases),
                         [](const auto& named) { return std::string(named.param.Name); });

// Threads --------------------------------------------------------------------------------------

TEST(PngDraw, ThreadsDrawingTheirOwnImagesGetSameResultAsOne)
{
    // One image per path, each thread with its own copies and targets.
    auto makeImages = [] {
        std::vector<std::unique_ptr<TPngImage>> images;
        // Thirteen by seven images, one per draw path: RGBA for partial, RGB with a transparent
        // colour for bit, and palette for opaque.
        auto partial = std::make_unique<TPngImage>(COLOR_RGBALPHA, 8, 13, 7);
        auto bit = std::make_unique<TPngImage>(COLOR_RGB, 8, 13, 7);
        auto opaque = std::make_unique<TPngImage>(COLOR_PALETTE, 8, 13, 7);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 13; ++x) {
                // Values wrap into a byte, so pixels get varied colours and alphas without going
                // out of range.
                const auto v = std::uint8_t(x * 19 + y * 7);
                SetRgba(*partial, x, y, Rgba(v, std::uint8_t(v * 3), std::uint8_t(255 - v), std::uint8_t(v * 5)));
                // Every third pixel on each diagonal is the key colour, so the bit path has both
                // transparent and drawn pixels.
                SetRgb(*bit, x, y, (x + y) % 3 == 0 ? Rgba(1, 2, 3, 0) : Rgba(v, v, 0, 0));
                // Palette indices are written directly; no palette colours are set for this image.
                SetIndex(*opaque, x, y, v);
            }
        bit->SetTransparentColor(TColor(Platform::RGB(1, 2, 3)));
        images.push_back(std::move(partial));
        images.push_back(std::move(bit));
        images.push_back(std::move(opaque));
        return images;
    };
    auto drawAll = [](const std::vector<std::unique_ptr<TPngImage>>& images) {
        std::vector<TPixel> pixels;
        for (const auto& image : images) {
            const auto target = MakeTarget(30, 20, Rgba(40, 80, 120, 160));
            // Rect(1, 2, 27, 16) is 26 x 14, twice 13 x 7, so the scaling code runs as well,
            // inside a target with margin on every side.
            image->Draw(target->Canvas(), Platform::Rect(1, 2, 27, 16));
            const std::vector<TPixel> drawn = AllPixels(*target);
            pixels.insert(pixels.end(), drawn.begin(), drawn.end());
        }
        return pixels;
    };
    // The single-threaded result is computed before any thread starts and then only read, so it is
    // the reference for every round.
    const std::vector<TPixel> expected = drawAll(makeImages());

    constexpr int Threads = 4;
    // Each thread counts only in its own slot, so the threads never write to shared memory.
    std::array<int, Threads> mismatches{};
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t)
        workers.emplace_back([&, t] {
            const auto images = makeImages();
            // Twenty rounds per thread make overlapping draws more likely than a single pass
            // would.
            for (int round = 0; round < 20; ++round)
                if (drawAll(images) != expected)
                    ++mismatches[std::size_t(t)];
        });
    // Joining every thread before checking makes all the counts final and visible to this thread.
    for (std::thread& worker : workers)
        worker.join();
    for (int t = 0; t < Threads; ++t)
        EXPECT_EQ(mismatches[std::size_t(t)], 0) << "thread " << t;
}

} // namespace
