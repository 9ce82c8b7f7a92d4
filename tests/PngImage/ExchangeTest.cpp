// Exchange between images and the platform: image copies, bitmaps in both directions, the
// clipboard, resources and the picture-format registration.
#include "Imaging/PNGImage/PngImage.h"
#include "Imaging/PNGImage/i18n/fr/PngMessages.h"
#include "Platform/Clipbrd.h"
#include "Platform/Resources.h"
#include "Support/PngBuilder.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <ostream>
#include <typeinfo>
#include <vector>

namespace {

using namespace Imaging;
using Platform::TBitmap;
using Platform::TColor;
using Platform::TPixelFormat;
using TestSupport::PngBuilder;
using TestSupport::TBytes;

// An RGB triple compared member by member, so pixels from images and bitmaps can be checked with
// EXPECT_EQ whatever their storage.
struct TColour {
    std::uint8_t R = 0, G = 0, B = 0;
    bool operator==(const TColour&) const = default;
};

// The int casts make gtest failure messages print the channels as numbers rather than as
// characters.
std::ostream& operator<<(std::ostream& out, const TColour& c)
{
    return out << "(" << int(c.R) << ", " << int(c.G) << ", " << int(c.B) << ")";
}

// Exceptions from LoadFromStream reach the caller, which lets a test expect a load error while
// keeping the partly read image.
void LoadBytes(TPngImage& image, const TBytes& bytes)
{
    Platform::TMemoryStream stream(bytes);
    image.LoadFromStream(stream);
}

// Index (or grey value) x of a packed row, first pixel in the high bits.
std::uint8_t PackedAt(const std::uint8_t* row, int x, int depth)
{
    // Depth must be 1, 2, 4 or 8. For example, depth 2 and x = 5 give 4 pixels per byte, byte 1,
    // shift (4 - 1 - 1) * 2 = 4 and mask 3. Depth 8 gives shift 0 and mask 255, so the whole byte
    // is read.
    const int perByte = 8 / depth;
    const int shift = (perByte - 1 - x % perByte) * depth;
    return std::uint8_t((row[x / perByte] >> shift) & ((1 << depth) - 1));
}

// Clears the pixel's bits and then ORs in the shifted value. The value is masked so that a value
// too wide for the depth cannot spill into neighbouring pixels. For example, depth 4 and x = 3
// touch the low nibble of byte 1.
void SetPacked(std::uint8_t* row, int x, int depth, std::uint8_t value)
{
    const int perByte = 8 / depth;
    const int shift = (perByte - 1 - x % perByte) * depth;
    const int mask = ((1 << depth) - 1) << shift;
    row[x / perByte] = std::uint8_t((row[x / perByte] & ~mask) | ((value << shift) & mask));
}

// The colour an opaque image shows at (x, y): the colour-table entry of an indexed store, the
// stored bytes of a 24-bit one.
TColour ImageColour(const TPngImage& image, int x, int y)
{
    // Only storage depth 24 or a packed depth of at most 8 is handled. Any other depth falls
    // through to the colour-table branch.
    const TChunkIHDR& header = image.Header();
    const std::uint8_t* row = image.Scanline(y);
    if (header.StorageDepth() == 24)
        return TColour{row[3 * x + 2], row[3 * x + 1], row[3 * x]};
    // The packed value is used as an index into the header's bitmap colour table. For a grey
    // image, this is the table the header gives the store.
    const Platform::RGBQUAD& entry = header.BitmapInfo().bmiColors[PackedAt(row, x, header.StorageDepth())];
    return TColour{entry.rgbRed, entry.rgbGreen, entry.rgbBlue};
}

// Only pf32bit counts as 4 bytes per pixel. Every other format, pf16bit included, counts as 3.
int BytesPerPixel(TPixelFormat format)
{
    return format == TPixelFormat::pf32bit ? 4 : 3;
}

TColour BitmapColour(const TBitmap& bitmap, int x, int y)
{
    // Rows are kept in blue, green, red order. The fourth byte of a 32-bit pixel is skipped and
    // never compared.
    const std::uint8_t* p = bitmap.ScanLine(y) + BytesPerPixel(bitmap.PixelFormat()) * x;
    return TColour{p[2], p[1], p[0]};
}

std::vector<Platform::PALETTEENTRY> PaletteEntries(Platform::HPALETTE palette)
{
    // Asks for up to 256 entries and shrinks the vector to the count actually returned. A call
    // that returns 0 gives an empty vector.
    std::vector<Platform::PALETTEENTRY> entries(256);
    entries.resize(Platform::GetPaletteEntries(palette, 0, 256, entries.data()));
    return entries;
}

bool SameEntries(const std::vector<Platform::PALETTEENTRY>& a, const std::vector<Platform::PALETTEENTRY>& b)
{
    // The four-iterator std::equal gives false when the lengths differ. Only the three colour
    // channels are compared; the flags byte is ignored.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& p, const auto& q) {
        return p.peRed == q.peRed && p.peGreen == q.peGreen && p.peBlue == q.peBlue;
    });
}

// Distinct colours for every entry of a palette image's store.
void SetDistinctPalette(TPngImage& image)
{
    Platform::LOGPALETTE palette;
    // Asks for 2 to the storage depth entries; depth 4 gives 16. Entry i is (i, 255 - i, i * 7 cut
    // to a byte), so no two entries are equal.
    palette.palNumEntries = std::uint16_t(1 << image.Header().StorageDepth());
    for (int i = 0; i < palette.palNumEntries; ++i)
        palette.palPalEntry[std::size_t(i)] =
            Platform::PALETTEENTRY{std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 7), 0};
    image.SetPalette(Platform::CreatePalette(&palette));
}

// Fills the store with a pattern: every index of an indexed store, varied colours otherwise.
void FillPattern(TPngImage& image)
{
    // In 24-bit stores each byte wraps modulo 256; for example, x = 10 gives 403, which is stored
    // as 147. Packed stores take (x * 5 + y * 3) modulo 2 to the depth, so every value fits the
    // depth.
    const TChunkIHDR& header = image.Header();
    const int depth = header.StorageDepth();
    for (int y = 0; y < image.Height(); ++y) {
        std::uint8_t* row = image.Scanline(y);
        for (int x = 0; x < image.Width(); ++x) {
            if (depth == 24) {
                row[3 * x] = std::uint8_t(x * 40 + 3);
                row[3 * x + 1] = std::uint8_t(y * 60 + 5);
                row[3 * x + 2] = std::uint8_t(x * y * 7 + 11);
            } else {
                SetPacked(row, x, depth, std::uint8_t((x * 5 + y * 3) % (1 << depth)));
            }
        }
    }
}

// Image to bitmap and back ------------------------------------------------------------------------

struct TBitmapRoundTripCase {
    const char* Name;
    std::uint8_t ColorType, BitDepth;
    // The pixel format the bitmap must get from the image.
    TPixelFormat Format;
    // The colour type and bit depth expected of the image made back from the bitmap.
    std::uint8_t BackColorType, BackBitDepth;
    int PaletteEntries;   // of the image made from the bitmap; 0 without palette
};

// By these rows, 2-bit palettes travel as 4-bit bitmaps and come back at 4 bits. Grey at 1 or 4
// bits comes back as a palette image. 8-bit and 16-bit grey and RGB come back as 8-bit RGB with no
// palette.
const TBitmapRoundTripCase BitmapRoundTripCases[] = {
    {"Palette1", COLOR_PALETTE, 1, TPixelFormat::pf1bit, COLOR_PALETTE, 1, 2},
    {"Palette2", COLOR_PALETTE, 2, TPixelFormat::pf4bit, COLOR_PALETTE, 4, 16},
    {"Palette4", COLOR_PALETTE, 4, TPixelFormat::pf4bit, COLOR_PALETTE, 4, 16},
    {"Palette8", COLOR_PALETTE, 8, TPixelFormat::pf8bit, COLOR_PALETTE, 8, 256},
    {"Grey1", COLOR_GRAYSCALE, 1, TPixelFormat::pf1bit, COLOR_PALETTE, 1, 2},
    {"Grey4", COLOR_GRAYSCALE, 4, TPixelFormat::pf4bit, COLOR_PALETTE, 4, 16},
    {"Grey8", COLOR_GRAYSCALE, 8, TPixelFormat::pf24bit, COLOR_RGB, 8, 0},
    {"Grey16", COLOR_GRAYSCALE, 16, TPixelFormat::pf24bit, COLOR_RGB, 8, 0},
    {"Rgb8", COLOR_RGB, 8, TPixelFormat::pf24bit, COLOR_RGB, 8, 0},
    {"Rgb16", COLOR_RGB, 16, TPixelFormat::pf24bit, COLOR_RGB, 8, 0},
};

class PngExchangeBitmap : public ::testing::TestWithParam<TBitmapRoundTripCase> {};

TEST_P(PngExchangeBitmap, RoundTripKeepsColoursAndIndices)
{
    const TBitmapRoundTripCase& c = GetParam();
    // Width 11 leaves partly used bytes at the end of packed rows, and it gives 33-byte rows at 24
    // bits.
    const int width = 11;
    const int height = 3;
    TPngImage image(c.ColorType, c.BitDepth, width, height);
    // Only palette images get a palette before the fill. Grey images keep whatever palette the
    // image builds itself.
    if (c.ColorType == COLOR_PALETTE)
        SetDistinctPalette(image);
    FillPattern(image);

    TBitmap bitmap;
    bitmap.Assign(&image);
    // Asserted rather than expected, because the pixel loop below reads the bitmap rows according
    // to this format.
    ASSERT_EQ(bitmap.PixelFormat(), c.Format);
    EXPECT_EQ(bitmap.AlphaFormat(), Platform::TAlphaFormat::afIgnored);
    ASSERT_EQ(bitmap.Width(), width);
    ASSERT_EQ(bitmap.Height(), height);
    // The bitmap holds a copy of the image's palette (grey images too); the image keeps its own.
    if (image.GetPalette()) {
        ASSERT_NE(bitmap.Palette(), nullptr);
        EXPECT_NE(bitmap.Palette(), image.GetPalette());
        EXPECT_TRUE(SameEntries(PaletteEntries(bitmap.Palette()), PaletteEntries(image.GetPalette())));
    } else {
        EXPECT_EQ(bitmap.Palette(), nullptr);
    }

    // The source's storage depth reads both the image and the bitmap rows. The bitmap is therefore
    // expected to pack its indices at the same depth as the image store.
    const int storage = image.Header().StorageDepth();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            SCOPED_TRACE(testing::Message() << "bitmap x " << x << " y " << y);
            // Direct bitmaps are compared by colour. Indexed ones are compared by raw index, which
            // also checks that no palette reordering took place.
            if (c.Format == TPixelFormat::pf24bit) {
                EXPECT_EQ(BitmapColour(bitmap, x, y), ImageColour(image, x, y));
            } else {
                EXPECT_EQ(PackedAt(bitmap.ScanLine(y), x, storage), PackedAt(image.Scanline(y), x, storage));
            }
        }

    TPngImage back;
    // Converts the bitmap back into a new image so the reverse direction can be checked against
    // the table's expected colour type, depth and palette size.
    back.Assign(&bitmap);
    ASSERT_TRUE(back.HeaderPresent());
    EXPECT_EQ(back.Header().ColorType(), c.BackColorType);
    EXPECT_EQ(back.Header().BitDepth(), c.BackBitDepth);
    EXPECT_EQ(back.Width(), width);
    EXPECT_EQ(back.Height(), height);
    EXPECT_EQ(back.TransparencyMode(), TPNGTransparencyMode::ptmNone);
    // The palette chunk must exist exactly when the case expects palette entries. Its count and
    // the palette handle's entry count must both match.
    const auto* palette = back.Chunks().FindChunk<TChunkPLTE>();
    if (c.PaletteEntries > 0) {
        ASSERT_NE(palette, nullptr);
        EXPECT_EQ(palette->Count(), c.PaletteEntries);
        EXPECT_EQ(int(PaletteEntries(back.GetPalette()).size()), c.PaletteEntries);
    } else {
        EXPECT_EQ(palette, nullptr);
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            SCOPED_TRACE(testing::Message() << "image x " << x << " y " << y);
            EXPECT_EQ(ImageColour(back, x, y), ImageColour(image, x, y));
            // For indexed results the indices must survive as well as the colours, each read at
            // its own image's storage depth.
            if (c.PaletteEntries > 0) {
                EXPECT_EQ(PackedAt(back.Scanline(y), x, back.Header().StorageDepth()),
                          PackedAt(image.Scanline(y), x, storage));
            }
        }
}

// Each instance is named by its case, for example
// ColourTypes/PngExchangeBitmap.RoundTripKeepsColoursAndIndices/Palette8.
INSTANTIATE_TEST_SUITE_P(ColourTypes, PngExchangeBitmap, ::testing::ValuesIn(BitmapRoundTripCases),
                         [](const auto& named) { return std::string(named.param.Name); });

TEST(PngExchange, PartialTransparencyGivesBitmapPremultipliedOverBlack)
{
    TPngImage image(COLOR_RGBALPHA, 8, 3, 1);
    // The rows hold red, green, blue and alpha. Worked through: 200 * 128 / 255 gives 100, 100 *
    // 128 / 255 gives 50, and alpha 0 clears every channel.
    const std::uint8_t pixels[3][4] = {{200, 100, 0, 128}, {10, 20, 30, 0}, {10, 20, 30, 255}};
    for (int x = 0; x < 3; ++x) {
        // The colour store is 24-bit and blue first, with alpha kept in a separate plane of one
        // byte per pixel.
        std::uint8_t* p = image.Scanline(0) + 3 * x;
        p[2] = pixels[x][0];
        p[1] = pixels[x][1];
        p[0] = pixels[x][2];
        image.AlphaScanline(0)[x] = pixels[x][3];
    }
    // A bitmap of the right size that already holds white: the image must not be blended over it.
    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf32bit);
    bitmap.SetSize(3, 1);
    // 12 bytes are 3 pixels of 4 bytes each, so every channel of the target starts at 255.
    std::fill_n(bitmap.ScanLine(0), 12, std::uint8_t(255));

    image.AssignTo(bitmap);
    ASSERT_EQ(bitmap.PixelFormat(), TPixelFormat::pf32bit);
    EXPECT_EQ(bitmap.AlphaFormat(), Platform::TAlphaFormat::afDefined);
    const std::uint8_t* row = bitmap.ScanLine(0);
    // Blue, green, red, alpha: colour x alpha / 255 by the blending rule.
    EXPECT_EQ(std::vector<std::uint8_t>(row, row + 12),
              (std::vector<std::uint8_t>{0, 50, 100, 128, 0, 0, 0, 0, 30, 20, 10, 255}));
}

TEST(PngExchange, BitTransparencyGivesTransparentBitmapWithStoredPixels)
{
    TPngImage image(COLOR_RGB, 8, 2, 1);
    std::uint8_t* row = image.Scanline(0);
    const std::uint8_t stored[6] = {3, 2, 1, 0, 0, 200};   // (1, 2, 3) then (200, 0, 0), blue first
    std::copy(stored, stored + 6, row);
    // The transparent colour equals the first pixel, which must then be kept as stored rather than
    // blanked.
    image.SetTransparentColor(TColor(Platform::RGB(1, 2, 3)));

    TBitmap bitmap;
    image.AssignTo(bitmap);
    EXPECT_TRUE(bitmap.Transparent());
    EXPECT_EQ(bitmap.TransparentColor(), TColor(Platform::RGB(1, 2, 3)));
    ASSERT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
    // Unlike the clipboard path, the transparent pixel keeps its own colour here; transparency is
    // carried only by the bitmap's TransparentColor.
    EXPECT_EQ(BitmapColour(bitmap, 0, 0), (TColour{1, 2, 3}));
    EXPECT_EQ(BitmapColour(bitmap, 1, 0), (TColour{200, 0, 0}));

    // And back: the transparent bitmap gives an image with that one transparent colour.
    TPngImage back;
    back.Assign(&bitmap);
    // Converting back creates a transparency chunk for the bitmap's transparent colour.
    ASSERT_NE(back.Chunks().FindChunk<TChunktRNS>(), nullptr);
    EXPECT_EQ(back.TransparencyMode(), TPNGTransparencyMode::ptmBit);
    EXPECT_EQ(back.TransparentColor(), TColor(Platform::RGB(1, 2, 3)));
    EXPECT_EQ(ImageColour(back, 0, 0), (TColour{1, 2, 3}));
}

// Bitmap to image ------------------------------------------------------------------------------------

struct TIndexedBitmapCase {
    TPixelFormat Format;
    // The bits per pixel of Format, which is also the packing depth used to write and read the
    // rows.
    int Depth;
    // The size of a full colour table at that depth, 2 to the Depth.
    int Entries;
};

class PngExchangeIndexedBitmap : public ::testing::TestWithParam<TIndexedBitmapCase> {};

TEST_P(PngExchangeIndexedBitmap, BecomesPaletteImageOfSameDepth)
{
    const TIndexedBitmapCase& c = GetParam();
    TBitmap bitmap;
    bitmap.SetPixelFormat(c.Format);
    bitmap.SetSize(9, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 9; ++x)
            SetPacked(bitmap.ScanLine(y), x, c.Depth, std::uint8_t((x * 7 + y) % c.Entries));
    std::array<Platform::RGBQUAD, 256> table{};
    // Reads the bitmap's own colour table through its canvas. The count must be the full table, so
    // every entry compared below was filled by the platform.
    ASSERT_EQ(int(Platform::GetDIBColorTable(bitmap.Canvas().Handle(), 0, 256, table.data())), c.Entries);

    TPngImage image;
    image.Assign(&bitmap);
    ASSERT_TRUE(image.HeaderPresent());
    EXPECT_EQ(image.Header().ColorType(), COLOR_PALETTE);
    EXPECT_EQ(image.Header().BitDepth(), c.Depth);
    ASSERT_NE(image.Chunks().FindChunk<TChunkPLTE>(), nullptr);
    EXPECT_EQ(image.Chunks().FindChunk<TChunkPLTE>()->Count(), c.Entries);
    const auto entries = PaletteEntries(image.GetPalette());
    ASSERT_EQ(int(entries.size()), c.Entries);
    // The image's palette must reproduce the bitmap's colour table entry by entry, in the same
    // order.
    for (int i = 0; i < c.Entries; ++i) {
        EXPECT_EQ(entries[std::size_t(i)].peRed, table[std::size_t(i)].rgbRed) << "entry " << i;
        EXPECT_EQ(entries[std::size_t(i)].peGreen, table[std::size_t(i)].rgbGreen) << "entry " << i;
        EXPECT_EQ(entries[std::size_t(i)].peBlue, table[std::size_t(i)].rgbBlue) << "entry " << i;
    }
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 9; ++x)
            EXPECT_EQ(PackedAt(image.Scanline(y), x, c.Depth), (x * 7 + y) % c.Entries) << "x " << x << " y " << y;
}

// Instances are named Bits1, Bits4 and Bits8 from the depth.
INSTANTIATE_TEST_SUITE_P(Depths, PngExchangeIndexedBitmap,
                         ::testing::Values(TIndexedBitmapCase{TPixelFormat::pf1bit, 1, 2},
                                           TIndexedBitmapCase{TPixelFormat::pf4bit, 4, 16},
                                           TIndexedBitmapCase{TPixelFormat::pf8bit, 8, 256}),
                         [](const auto& named) { return "Bits" + std::to_string(named.param.Depth); });

class PngExchangeDirectBitmap : public ::testing::TestWithParam<TPixelFormat> {};

TEST_P(PngExchangeDirectBitmap, BecomesRgbImageOfEightBits)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(GetParam());
    bitmap.SetSize(5, 2);
    // Taken from the bitmap's reported format after SetPixelFormat, so the pixel loop follows
    // whatever format the bitmap holds.
    const int bytes = BytesPerPixel(bitmap.PixelFormat());
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x) {
            std::uint8_t* p = bitmap.ScanLine(y) + bytes * x;
            p[0] = std::uint8_t(x * 50);
            p[1] = std::uint8_t(y * 100 + 1);
            p[2] = std::uint8_t(x + y + 7);
            if (bytes == 4)
                p[3] = 77;   // an alpha channel is not carried over
        }

    TPngImage image;
    image.Assign(&bitmap);
    ASSERT_TRUE(image.HeaderPresent());
    EXPECT_EQ(image.Header().ColorType(), COLOR_RGB);
    EXPECT_EQ(image.Header().BitDepth(), 8);
    EXPECT_EQ(image.TransparencyMode(), TPNGTransparencyMode::ptmNone);
    // A null alpha scanline means the image has no alpha plane, even for a 32-bit source bitmap.
    EXPECT_EQ(image.AlphaScanline(0), nullptr);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(ImageColour(image, x, y), BitmapColour(bitmap, x, y)) << "x " << x << " y " << y;
}

INSTANTIATE_TEST_SUITE_P(Formats, PngExchangeDirectBitmap,
                         ::testing::Values(TPixelFormat::pf16bit, TPixelFormat::pf24bit, TPixelFormat::pf32bit));

TEST(PngExchange, TopDownAndBottomUpBitmapsGiveSameRowsWithPositiveHeight)
{
    // A negative biHeight makes a top-down DIB section and a positive one a bottom-up section.
    // Both must give the same picture rows.
    for (int sign : {1, -1}) {
        SCOPED_TRACE(sign < 0 ? "top-down" : "bottom-up");
        Platform::BITMAPINFO info;
        // 40 is the size of a BITMAPINFOHEADER.
        info.bmiHeader.biSize = 40;
        info.bmiHeader.biWidth = 1;
        info.bmiHeader.biHeight = 3 * sign;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        void* bits = nullptr;
        const Platform::TUniqueGdiObject section(
            Platform::CreateDIBSection(nullptr, &info, Platform::DIB_RGB_COLORS, &bits, nullptr, 0));
        ASSERT_TRUE(section);
        // Picture row y has red 10 * (y + 1), wherever the memory keeps it.
        for (int y = 0; y < 3; ++y) {
            // A 1-pixel 24-bit row takes 3 bytes, padded to 4, hence 4 * stored. Offset 2 is red.
            // Bottom-up memory keeps picture row 0 last, so y = 0 maps to stored row 2.
            const int stored = sign < 0 ? y : 2 - y;
            static_cast<std::uint8_t*>(bits)[4 * stored + 2] = std::uint8_t(10 * (y + 1));
        }

        TPngImage image;
        image.AssignHandle(section.get(), false, 0);
        ASSERT_TRUE(image.HeaderPresent());
        // The height comes out as 3 in both cases, never -3.
        EXPECT_EQ(image.Height(), 3);
        for (int y = 0; y < 3; ++y)
            EXPECT_EQ(ImageColour(image, 0, y), (TColour{std::uint8_t(10 * (y + 1)), 0, 0})) << "row " << y;
    }
}

TEST(PngExchange, HandlePlatformCannotDescribeGivesEmptyImage)
{
    // A halftone palette is a GDI object that is not a bitmap.
    const Platform::TUniqueGdiObject palette(Platform::CreateHalftonePalette(nullptr));
    // Kind 0 passes a null handle, kind 1 a bitmap handle that was already deleted, and kind 2 the
    // palette handle.
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(testing::Message() << "kind " << kind);
        TPngImage image(COLOR_RGB, 8, 2, 2);
        // Made after the image, so that no object of the image can take the freed address.
        Platform::HBITMAP handle = nullptr;
        if (kind == 1) {
            handle = Platform::CreateBitmap(2, 2, 1, 32, nullptr);
            Platform::DeleteObject(handle);
        } else if (kind == 2) {
            handle = palette.get();
        }
        // None of these handles may raise an exception. Each of them must leave the previously
        // filled 2 x 2 image empty.
        EXPECT_NO_THROW(image.AssignHandle(handle, true, 0));
        EXPECT_TRUE(image.Empty());
    }
    // An empty bitmap has no handle at all.
    TBitmap empty;
    TPngImage image(COLOR_RGB, 8, 2, 2);
    image.Assign(&empty);
    EXPECT_TRUE(image.Empty());
}

// Copies between images and other objects -----------------------------------------------------------

TEST(PngExchange, CopyKeepsEveryChunkInOrderAndBothGammaTables)
{
    // Seven bytes in the tIME layout: a big-endian two-byte year followed by single bytes.
    const TBytes time = {0x07, 0xE8, 5, 17, 13, 45, 30};
    // The chunk order is unusual on purpose: gAMA before PLTE, a private chunk, and a tEXt after
    // the image data. The copy must keep all of it in place. IDAT holds two rows, each a filter
    // byte 0 followed by three palette indices.
    const TBytes bytes = PngBuilder()
                             .IHDR(3, 2, 8, COLOR_PALETTE)
                             .Chunk("gAMA", TestSupport::BigEndian32(100000))
                             .Chunk("PLTE", {10, 20, 30, 40, 50, 60, 70, 80, 90})
                             .Chunk("tEXt", {'T', 'i', 't', 'l', 'e', 0, 'C', 'a', 'r', 't', 'e'})
                             .Chunk("tIME", time)
                             .Chunk("prVt", {1, 2, 3})
                             .IDAT({0, 0, 1, 2, 0, 2, 1, 0})
                             .Chunk("tEXt", {'A', 'u', 't', 'e', 'u', 'r', 0, 'M', 'o', 'i'})
                             .IEND()
                             .Bytes();
    TPngImage source;
    LoadBytes(source, bytes);
    // Settings other than the defaults, so that copying them is visible in the checks below.
    source.SetCompressionLevel(3);
    source.SetMaxIdatSize(100000);
    source.SetFilters({TFilter::pfPaeth, TFilter::pfUp});
    source.SetInterlaceMethod(TInterlaceMethod::imAdam7);
    std::array<std::uint8_t, 256> identity{};
    for (int i = 0; i < 256; ++i)
        identity[std::size_t(i)] = std::uint8_t(i);
    // Gamma 1.0 from the file must produce tables that differ from the identity. Otherwise
    // comparing the copies' tables would prove nothing.
    ASSERT_NE(source.InverseGamma, identity);
    ASSERT_NE(source.GammaTable, identity);

    TPngImage assigned;
    assigned.Assign(&source);
    TPngImage assignedTo;
    source.AssignTo(assignedTo);
    // Both copy directions, Assign and AssignTo, must give the same result.
    for (const TPngImage* copy : {&assigned, &assignedTo}) {
        ASSERT_EQ(copy->Chunks().Count(), source.Chunks().Count());
        for (std::uint32_t i = 0; i < source.Chunks().Count(); ++i) {
            const TChunk& original = *source.Chunks().Item(i);
            const TChunk& chunk = *copy->Chunks().Item(i);
            SCOPED_TRACE(original.Name());
            EXPECT_TRUE(typeid(chunk) == typeid(original));
            EXPECT_EQ(chunk.Name(), original.Name());
            // Each copied chunk must belong to the copy rather than to the source.
            EXPECT_EQ(&chunk.Owner(), copy);
            if (const auto* text = dynamic_cast<const TChunktEXt*>(&original)) {
                EXPECT_EQ(static_cast<const TChunktEXt&>(chunk).Keyword(), text->Keyword());
                EXPECT_EQ(static_cast<const TChunktEXt&>(chunk).Text(), text->Text());
            }
            if (const auto* stamp = dynamic_cast<const TChunktIME*>(&original)) {
                const auto& copied = static_cast<const TChunktIME&>(chunk);
                EXPECT_EQ(copied.Year(), stamp->Year());
                EXPECT_EQ(copied.Month(), stamp->Month());
                EXPECT_EQ(copied.Second(), stamp->Second());
            }
            // Chunks of unknown kind stay plain TChunk objects, so they can only be compared by
            // their raw data.
            if (typeid(original) == typeid(TChunk)) {
                EXPECT_EQ(TBytes(chunk.Data(), chunk.Data() + chunk.DataSize()),
                          TBytes(original.Data(), original.Data() + original.DataSize()));
            }
        }
        EXPECT_EQ(copy->InverseGamma, source.InverseGamma);
        EXPECT_EQ(copy->GammaTable, source.GammaTable);
        EXPECT_EQ(copy->CompressionLevel(), 3);
        EXPECT_EQ(copy->MaxIdatSize(), 100000);
        EXPECT_EQ(copy->Filters(), (TFilters{TFilter::pfPaeth, TFilter::pfUp}));
        EXPECT_EQ(copy->InterlaceMethod(), TInterlaceMethod::imAdam7);
        // The copy needs its own palette handle with the same colours.
        EXPECT_NE(copy->GetPalette(), source.GetPalette());
        EXPECT_TRUE(SameEntries(PaletteEntries(copy->GetPalette()), PaletteEntries(source.GetPalette())));
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(ImageColour(*copy, x, y), ImageColour(source, x, y)) << "x " << x << " y " << y;
    }
}

TEST(PngExchange, AssigningNothingEmptiesImage)
{
    TPngImage image(COLOR_RGB, 8, 4, 4);
    // A null source clears the image: no chunks and no size.
    image.Assign(nullptr);
    EXPECT_TRUE(image.Empty());
    EXPECT_EQ(image.Chunks().Count(), 0u);
    EXPECT_EQ(image.Width(), 0);

    TBitmap target;
    target.SetPixelFormat(TPixelFormat::pf24bit);
    target.SetSize(2, 2);
    // Only the first row is filled, as 2 pixels of 3 bytes. Drawing the empty image must leave
    // pixel (1, 0) at 33.
    std::fill_n(target.ScanLine(0), 6, std::uint8_t(33));
    EXPECT_NO_THROW(image.Draw(target.Canvas(), Platform::Rect(0, 0, 2, 2)));
    EXPECT_EQ(BitmapColour(target, 1, 0), (TColour{33, 33, 33}));
}

TEST(PngExchange, ObjectsOfAnotherKindRaiseConvertError)
{
    TPngImage image(COLOR_RGB, 8, 2, 2);
    Platform::TCanvas canvas;
    // A canvas can neither be copied into an image nor receive one. Both directions raise
    // EConvertError.
    EXPECT_THROW(image.Assign(&canvas), Platform::EConvertError);
    EXPECT_THROW(image.AssignTo(canvas), Platform::EConvertError);
    // A bitmap cannot receive an image without header.
    TPngImage empty;
    TBitmap bitmap;
    // An image without a header raises EConvertError instead of producing an empty bitmap.
    EXPECT_THROW(empty.AssignTo(bitmap), Platform::EConvertError);
}

TEST(PngExchange, HeaderWithoutBitmapFormatRaisesPlainErrorWithEmptyMessage)
{
    TPngImage image;
    // Bit depth 3: a header the reader accepts, for which no bitmap format exists.
    EXPECT_THROW(LoadBytes(image, PngBuilder().IHDR(2, 2, 3, COLOR_GRAYSCALE).IEND().Bytes()), EPNGNoImageData);
    // The header read before the failure stays in the image, which is what lets AssignTo reach the
    // bitmap-format check.
    ASSERT_TRUE(image.HeaderPresent());
    TBitmap bitmap;
    try {
        image.AssignTo(bitmap);
        ADD_FAILURE() << "no exception raised";
    } catch (const Platform::Exception& error) {
        // typeid compares the dynamic type, so any subclass of Platform::Exception fails this
        // check.
        EXPECT_TRUE(typeid(error) == typeid(Platform::Exception));
        EXPECT_EQ(error.Message(), "");
    }
}

// Clipboard ----------------------------------------------------------------------------------------

struct TClipboardCase {
    const char* Name;
    std::uint8_t ColorType, BitDepth;
    // When true, the pixel (0, 0) colour is made the image's transparent colour.
    bool TransparentColour;   // bit transparency through a transparency chunk
};

const TClipboardCase ClipboardCases[] = {
    {"Grey1", COLOR_GRAYSCALE, 1, false},       {"Grey2", COLOR_GRAYSCALE, 2, false},
    {"Grey4", COLOR_GRAYSCALE, 4, false},       {"Grey8", COLOR_GRAYSCALE, 8, false},
    {"Grey16", COLOR_GRAYSCALE, 16, false},     {"Rgb8", COLOR_RGB, 8, false},
    {"Rgb16", COLOR_RGB, 16, false},            {"Palette1", COLOR_PALETTE, 1, false},
    {"Palette2", COLOR_PALETTE, 2, false},      {"Palette4", COLOR_PALETTE, 4, false},
    {"Palette8", COLOR_PALETTE, 8, false},      {"GreyAlpha8", COLOR_GRAYSCALEALPHA, 8, false},
    {"GreyAlpha16", COLOR_GRAYSCALEALPHA, 16, false}, {"RgbAlpha8", COLOR_RGBALPHA, 8, false},
    {"RgbAlpha16", COLOR_RGBALPHA, 16, false},  {"RgbTransparentColour", COLOR_RGB, 8, true},
};

class PngExchangeClipboard : public ::testing::TestWithParam<TClipboardCase> {};

TEST_P(PngExchangeClipboard, RoundTripGivesOpaqueRgbImageComposedOverBlack)
{
    const TClipboardCase& c = GetParam();
    const int width = 9;
    const int height = 3;
    TPngImage image(c.ColorType, c.BitDepth, width, height);
    FillPattern(image);
    // Only alpha colour types have an alpha plane. Pixels where (x + y) modulo 3 is 0, such as (0,
    // 0), (2, 1) and (1, 2), become fully transparent and the rest fully opaque.
    if (image.AlphaScanline(0))
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.AlphaScanline(y)[x] = (x + y) % 3 == 0 ? 0 : 255;
    // Every pixel that shares pixel (0, 0)'s colour counts as transparent, not only pixel (0, 0)
    // itself.
    const TColour key = ImageColour(image, 0, 0);
    if (c.TransparentColour)
        image.SetTransparentColor(TColor(Platform::RGB(key.R, key.G, key.B)));

    // Copies the image to the clipboard, which must then offer it as a plain bitmap, and reads it
    // back into a new image.
    Platform::Clipboard().Assign(image);
    ASSERT_TRUE(Platform::Clipboard().HasFormat(Platform::CF_BITMAP));
    TPngImage back;
    Platform::Clipboard().AssignTo(back);

    ASSERT_TRUE(back.HeaderPresent());
    EXPECT_EQ(back.Header().ColorType(), COLOR_RGB);
    EXPECT_EQ(back.Header().BitDepth(), 8);
    EXPECT_EQ(back.Width(), width);
    EXPECT_EQ(back.Height(), height);
    EXPECT_EQ(back.TransparencyMode(), TPNGTransparencyMode::ptmNone);
    EXPECT_EQ(back.Chunks().FindChunk<TChunktRNS>(), nullptr);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            TColour expected = ImageColour(image, x, y);
            // A hidden pixel is one with zero alpha, or one whose colour equals the key in the
            // transparent-colour case. It is expected to come back black, since the clipboard
            // result is opaque.
            const bool hidden = (image.AlphaScanline(0) && image.AlphaScanline(y)[x] == 0) ||
                                (c.TransparentColour && expected == key);
            if (hidden)
                expected = TColour{};
            EXPECT_EQ(ImageColour(back, x, y), expected) << "x " << x << " y " << y;
        }
}

INSTANTIATE_TEST_SUITE_P(ColourTypes, PngExchangeClipboard, ::testing::ValuesIn(ClipboardCases),
                         [](const auto& named) { return std::string(named.param.Name); });

// Resources ----------------------------------------------------------------------------------------

// Two pixels, (10, 20, 30) and (40, 50, 60).
const TBytes& ResourcePng()
{
    // Function-local statics make the bytes exist before the namespace-scope registrations below
    // read their addresses, and keep them alive for the whole run. The data is a filter byte 0
    // followed by two RGB pixels.
    static const TBytes bytes =
        PngBuilder().IHDR(2, 1, 8, COLOR_RGB).IDAT({0, 10, 20, 30, 40, 50, 60}).IEND().Bytes();
    return bytes;
}

const TBytes& BrokenResource()
{
    // These bytes lack the PNG signature, so reading them must fail at the file header.
    static const TBytes bytes = {'p', 'a', 's', ' ', 'u', 'n', ' ', 'P', 'N', 'G'};
    return bytes;
}

// The names and the numbers 42 and 43 registered here are the ones the resource tests look up.
const Platform::TResourceRegistration TestPngResource(Platform::HInstance(), "TESTPNG", 42, ResourcePng().data(),
                                                      ResourcePng().size());
const Platform::TResourceRegistration BrokenPngResource(Platform::HInstance(), "BROKENPNG", 43,
                                                        BrokenResource().data(), BrokenResource().size());

void ExpectResourceImage(const TPngImage& image)
{
    // An ASSERT failure here only leaves this helper; the calling test goes on.
    ASSERT_TRUE(image.HeaderPresent());
    EXPECT_EQ(image.Width(), 2);
    EXPECT_EQ(image.Height(), 1);
    EXPECT_EQ(ImageColour(image, 0, 0), (TColour{10, 20, 30}));
    EXPECT_EQ(ImageColour(image, 1, 0), (TColour{40, 50, 60}));
}

TEST(PngExchange, LoadsResourceByNameAndByNumber)
{
    TPngImage byName;
    byName.LoadFromResourceName(Platform::HInstance(), "TESTPNG");
    ExpectResourceImage(byName);
    TPngImage byLowerCaseName;
    // The lowercase name must find the resource registered as TESTPNG.
    byLowerCaseName.LoadFromResourceName(Platform::HInstance(), "testpng");
    ExpectResourceImage(byLowerCaseName);
    TPngImage byNumber;
    byNumber.LoadFromResourceID(Platform::HInstance(), 42);
    ExpectResourceImage(byNumber);
}

TEST(PngExchange, MissingResourceRaisesOwnErrorAndLeavesImageUnchanged)
{
    TPngImage image;
    // A successful load first, so the checks after each failing load can show that the image was
    // left as it was.
    image.LoadFromResourceName(Platform::HInstance(), "TESTPNG");
    TestSupport::ExpectThrowWithMessage<EPNGCouldNotLoadResource>(
        [&] { image.LoadFromResourceName(Platform::HInstance(), "ABSENTE"); }, Messages::EPNGCouldNotLoadResource);
    ExpectResourceImage(image);
    TestSupport::ExpectThrowWithMessage<EPNGCouldNotLoadResource>(
        [&] { image.LoadFromResourceID(Platform::HInstance(), 4242); }, Messages::EPNGCouldNotLoadResource);
    ExpectResourceImage(image);
}

TEST(PngExchange, ResourceThatIsNotPngRaisesLoadError)
{
    TPngImage image;
    // Both lookups find the broken resource, so the error comes from reading the data, not from
    // the lookup.
    EXPECT_THROW(image.LoadFromResourceName(Platform::HInstance(), "BROKENPNG"), EPNGInvalidFileHeader);
    EXPECT_THROW(image.LoadFromResourceID(Platform::HInstance(), 43), EPNGInvalidFileHeader);
}

// Picture format ---------------------------------------------------------------------------------------

bool PngRegistered()
{
    // Only the first entry with the extension png decides. Its description must match, and with no
    // such entry the result is false.
    for (const auto& format : Platform::TPicture::FileFormats())
        if (format.Extension == "png")
            return format.Description == "Portable Network Graphics";
    return false;
}

TEST(PngExchange, PictureLoadsPngFileAsImageAndDrawsIt)
{
    TestSupport::TempDir folder;
    // The uppercase extension must still be recognised by the lowercase png registration.
    TestSupport::WriteFileBytes(folder / "carte.PNG", ResourcePng());
    {
        // The format stays registered only while the component exists. Leaving the inner scope
        // removes the registration, which the end of the test checks.
        const TPngComponent component;
        ASSERT_TRUE(PngRegistered());
        Platform::TPicture picture;
        picture.LoadFromFile(folder / "carte.PNG");
        const auto* image = dynamic_cast<const TPngImage*>(picture.Graphic());
        ASSERT_NE(image, nullptr);
        ExpectResourceImage(*image);

        TBitmap target;
        target.SetPixelFormat(TPixelFormat::pf24bit);
        target.SetSize(4, 1);
        // Stretching 2 pixels over 4 doubles each pixel, which gives the expected pairs below.
        target.Canvas().StretchDraw(Platform::Rect(0, 0, 4, 1), *picture.Graphic());
        EXPECT_EQ(BitmapColour(target, 0, 0), (TColour{10, 20, 30}));
        EXPECT_EQ(BitmapColour(target, 1, 0), (TColour{10, 20, 30}));
        EXPECT_EQ(BitmapColour(target, 2, 0), (TColour{40, 50, 60}));
        EXPECT_EQ(BitmapColour(target, 3, 0), (TColour{40, 50, 60}));
    }
    EXPECT_FALSE(PngRegistered());
    Platform::TPicture picture;
    // Once the registration is gone, the picture no longer knows the file's format and raises
    // EInvalidGraphic.
    EXPECT_THROW(picture.LoadFromFile(folder / "carte.PNG"), Platform::EInvalidGraphic);
}

} // namespace
