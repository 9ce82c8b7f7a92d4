// Single pixels as colours, and resizing the store while keeping its top-left content.
#include "Imaging/PNGImage/PngImage.h"
#include "Imaging/PNGImage/i18n/fr/PngMessages.h"
#include "Support/PngBuilder.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

using namespace Imaging;
using Platform::RGB;
using TestSupport::PngBuilder;
using TestSupport::TBytes;
using TestSupport::Load;

namespace {

// A colour type and bit depth pair as the PNG header gives them, used as the parameter of the
// resize tests.
struct TLayout {
    unsigned ColorType;
    unsigned BitDepth;
};

// The fifteen pairs that the PNG standard allows: grey at 1, 2, 4, 8 and 16 bits, RGB and both
// alpha types at 8 and 16, and palette at 1, 2, 4 and 8.
const TLayout ValidLayouts[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                                {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};

// GoogleTest finds this function, so failure messages show the pair in words instead of raw bytes.
void PrintTo(const TLayout& value, std::ostream* out)
{
    *out << "colour type " << value.ColorType << ", bit depth " << value.BitDepth;
}

std::string LayoutName(const testing::TestParamInfo<TLayout>& info)
{
    // Produces test names such as Color3Depth4 for a 4-bit palette image.
    return "Color" + std::to_string(info.param.ColorType) + "Depth" + std::to_string(info.param.BitDepth);
}

// Bits per stored pixel, worked out here from the pair rather than asked of the store.
int StorageDepthOf(TLayout layout)
{
    // RGB and RGBA are both 24 bits in the store, because alpha is kept in a separate plane; {6,
    // 16} also gives 24.
    if (layout.ColorType == COLOR_RGB || layout.ColorType == COLOR_RGBALPHA)
        return 24;
    // 2-bit samples sit in 4-bit fields, and 16-bit samples keep their high byte in an 8-bit
    // field. 1, 4 and 8 bits stay as they are, so {0, 2} gives 4 and {4, 16} gives 8.
    return layout.BitDepth == 2 ? 4 : (layout.BitDepth == 16 ? 8 : int(layout.BitDepth));
}

// The stored value of pixel x of a row: the packed field (first pixel in the high bits), the
// byte, or blue | green << 8 | red << 16 for 24 bits.
unsigned ReadField(const std::uint8_t* row, int depth, int x)
{
    // 24-bit pixels are three bytes in blue, green, red order, read here as one number.
    if (depth == 24)
        return row[3 * x] | unsigned(row[3 * x + 1]) << 8 | unsigned(row[3 * x + 2]) << 16;
    const int bit = x * depth;
    // Fields are packed from the high bit. At depth 4, pixel 3 starts at bit 12, so the code takes
    // byte 1, shifts it by 8 - 4 - 4 = 0 and masks with 15, giving the low nibble.
    return (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
}

void WriteField(std::uint8_t* row, int depth, int x, unsigned value)
{
    if (depth == 24) {
        row[3 * x] = std::uint8_t(value);
        row[3 * x + 1] = std::uint8_t(value >> 8);
        row[3 * x + 2] = std::uint8_t(value >> 16);
        return;
    }
    const int bit = x * depth;
    const int shift = 8 - depth - bit % 8;
    const unsigned mask = (1u << depth) - 1;
    // Only this field's bits are cleared before the value is or-ed in, so the other pixels packed
    // into the same byte survive.
    row[bit / 8] = std::uint8_t((row[bit / 8] & ~(mask << shift)) | ((value & mask) << shift));
}

// A value for every pixel that is never 0, so that a kept pixel cannot pass for a new one.
unsigned Pattern(int depth, int x, int y)
{
    // For 24 bits each coordinate adds to every channel, giving distinct non-zero values: at x =
    // 0, y = 0 the value is 0x010203 + 0x100000 = 0x110203.
    if (depth == 24)
        return 0x010203u * unsigned(x + 1) + 0x100000u * unsigned(y + 1);
    const unsigned mask = (1u << depth) - 1;
    // The remainder lies in 0..mask-1 and the +1 moves it to 1..mask, so the value is never zero
    // and always fits the field. At depth 1 the mask is 1, every remainder is 0, and every pixel
    // is 1.
    return unsigned(x * 7 + y * 3) % mask + 1;
}

std::vector<std::uint8_t> StoreBytes(const TPngImage& image)
{
    const TChunkIHDR& header = image.Header();
    const std::uint8_t* data = header.ImageData();
    // Copies the store as one block of BytesPerRow × Height bytes from ImageData, padding
    // included, so a before-and-after comparison catches any stray write.
    return std::vector<std::uint8_t>(data, data + std::size_t(header.BytesPerRow()) * header.Height());
}

Platform::TColor Grey(int level)
{
    // A grey colour with all three channels at the given level.
    return Platform::TColor(RGB(std::uint8_t(level), std::uint8_t(level), std::uint8_t(level)));
}

} // namespace

// Reading and writing -----------------------------------------------------------------------------

TEST(TPngImagePixels, ReadsZeroAndIgnoresWritesOutsideTheImage)
{
    TPngImage image(COLOR_RGB, 8, 4, 3);
    // Each row is 4 pixels × 3 bytes = 12 bytes. Every byte starts at 0xFF so that any write, even
    // of zero, would show in the comparison.
    for (int y = 0; y < 3; ++y)
        std::memset(image.Scanline(y), 0xFF, 12);
    const auto before = StoreBytes(image);
    // Points just past each edge and corner, on both the negative side and the far side.
    const struct {
        int X, Y;
    } outside[] = {{-1, 0}, {4, 0}, {0, 3}, {0, -1}, {4, 3}, {-1, -1}};
    for (const auto& point : outside) {
        SCOPED_TRACE(std::to_string(point.X) + "," + std::to_string(point.Y));
        EXPECT_EQ(image.GetPixels(point.X, point.Y), 0);
        image.SetPixels(point.X, point.Y, 0x123456);
        EXPECT_EQ(StoreBytes(image), before);
    }
}

TEST(TPngImagePixels, EmptyImageReadsZeroAndIgnoresWrites)
{
    TPngImage image;
    // A new image has no store: reads must give 0, and writes must neither throw nor create a
    // store.
    EXPECT_EQ(image.GetPixels(0, 0), 0);
    EXPECT_NO_THROW(image.SetPixels(0, 0, 0xFFFFFF));
    EXPECT_TRUE(image.Empty());
}

// One greyscale case: the raw bytes of row 0 and the grey level each pixel must read as.
struct TGreyRead {
    const char* Name;
    unsigned BitDepth;
    TBytes Row;                 // bytes of the stored row 0
    std::vector<int> Levels;    // grey of pixels 0, 1, ...
};

TEST(TPngImagePixels, ReadsGreyLevelsWidenedByBitDepth)
{
    // At 4 bits, 0x1F holds fields 1 and 15, read as 17 and 255, and 0x80 holds 8 and 0, read as
    // 136 and 0. At 2 bits, 0x05 holds fields 0 and 5, and 5 × 17 = 85.
    const TGreyRead cases[] = {
        {"1 bit: black or white", 1, {0xA0}, {255, 0, 255, 0}},
        // 2-bit samples sit in 4-bit fields as v x 5 and read as 4-bit values widened x 17.
        {"2 bits in 4-bit fields", 2, {0x05, 0xAF}, {0, 85, 170, 255}},
        {"4 bits: steps of 17", 4, {0x1F, 0x80}, {17, 255, 136, 0}},
        {"8 bits unchanged", 8, {0, 1, 128, 255}, {0, 1, 128, 255}},
        {"16 bits: the high byte", 16, {0x12, 0x80, 0xFE, 0x00}, {0x12, 0x80, 0xFE, 0x00}},
    };
    for (const TGreyRead& row : cases) {
        SCOPED_TRACE(row.Name);
        TPngImage image(COLOR_GRAYSCALE, row.BitDepth, int(row.Levels.size()), 1);
        std::copy(row.Row.begin(), row.Row.end(), image.Scanline(0));
        // Only the 16-bit case has a low-byte plane. Filling it with 0xFF shows that reads use the
        // high byte alone.
        if (std::uint8_t* extra = image.ExtraScanline(0))
            std::memset(extra, 0xFF, 4);
        for (std::size_t x = 0; x < row.Levels.size(); ++x)
            EXPECT_EQ(image.GetPixels(int(x), 0), Grey(row.Levels[x])) << "pixel " << x;
    }
}

TEST(TPngImagePixels, GreyReadsGoThroughTheGammaTableButGreyAlphaAndRgbDoNot)
{
    TPngImage grey(COLOR_GRAYSCALE, 8, 1, 1);
    TPngImage greyAlpha(COLOR_GRAYSCALEALPHA, 8, 1, 1);
    TPngImage rgb(COLOR_RGB, 8, 1, 1);
    for (TPngImage* image : {&grey, &greyAlpha, &rgb})
        for (int i = 0; i < 256; ++i)
            image->GammaTable[std::size_t(i)] = std::uint8_t(255 - i);
    grey.Scanline(0)[0] = 0x10;
    greyAlpha.Scanline(0)[0] = 0x10;
    std::uint8_t* pixel = rgb.Scanline(0);
    pixel[0] = 0x30;   // blue
    pixel[1] = 0x20;   // green
    pixel[2] = 0x10;   // red

    // Grey 0x10 reads as table[0x10] = 255 - 16 = 0xEF, while the grey-with-alpha and RGB reads
    // return the raw stored bytes.
    EXPECT_EQ(grey.GetPixels(0, 0), Grey(0xEF));
    EXPECT_EQ(greyAlpha.GetPixels(0, 0), Grey(0x10));
    EXPECT_EQ(rgb.GetPixels(0, 0), Platform::TColor(RGB(0x10, 0x20, 0x30)));
}

TEST(TPngImagePixels, RgbPixelsAreStoredBlueGreenRed)
{
    for (unsigned colorType : {2u, 6u}) {
        SCOPED_TRACE(colorType);
        TPngImage image(colorType, 8, 3, 2);
        image.SetPixels(2, 1, Platform::TColor(RGB(0x11, 0x22, 0x33)));
        // Pixel 2 starts 2 × 3 = 6 bytes into row 1.
        const std::uint8_t* pixel = image.Scanline(1) + 6;
        EXPECT_EQ(pixel[0], 0x33);
        EXPECT_EQ(pixel[1], 0x22);
        EXPECT_EQ(pixel[2], 0x11);
        EXPECT_EQ(image.GetPixels(2, 1), Platform::TColor(RGB(0x11, 0x22, 0x33)));
        // A pixel that was never written reads as black, so a new store starts zeroed.
        EXPECT_EQ(image.GetPixels(1, 1), 0);
        if (colorType == COLOR_RGBALPHA) {
            EXPECT_EQ(image.AlphaScanline(1)[2], 0) << "a pixel write leaves the alpha plane alone";
        }
    }
}

TEST(TPngImagePixels, PaletteWriteStoresTheNearestEntryAndReadsItsColour)
{
    TPngImage image(COLOR_PALETTE, 4, 4, 1);
    Platform::LOGPALETTE colours;
    // Sixteen entries cover the full range of a 4-bit index. Entries 4 to 15 are white, so none of
    // them is nearest to the colours written below.
    colours.palNumEntries = 16;
    colours.palPalEntry[0] = {0, 0, 0, 0};
    colours.palPalEntry[1] = {200, 0, 0, 0};
    colours.palPalEntry[2] = {0, 200, 0, 0};
    colours.palPalEntry[3] = {0, 0, 200, 0};
    for (std::size_t i = 4; i < 16; ++i)
        colours.palPalEntry[i] = {255, 255, 255, 0};
    image.SetPalette(Platform::CreatePalette(&colours));

    // Each of these colours lies nearest to one of entries 1 to 3.
    image.SetPixels(1, 0, Platform::TColor(RGB(190, 10, 10)));
    image.SetPixels(2, 0, Platform::TColor(RGB(20, 180, 30)));
    image.SetPixels(3, 0, Platform::TColor(RGB(5, 5, 240)));

    // Pixel 0 (index 0, never written) and pixel 1 (index 1) share byte 0 as 0x01, and pixels 2
    // and 3 give 0x23.
    EXPECT_EQ(image.Scanline(0)[0], 0x01);
    EXPECT_EQ(image.Scanline(0)[1], 0x23);
    // Entry 0 is black, so the unwritten pixel reads as 0.
    EXPECT_EQ(image.GetPixels(0, 0), 0);
    EXPECT_EQ(image.GetPixels(1, 0), Platform::TColor(RGB(200, 0, 0)));
    EXPECT_EQ(image.GetPixels(2, 0), Platform::TColor(RGB(0, 200, 0)));
    EXPECT_EQ(image.GetPixels(3, 0), Platform::TColor(RGB(0, 0, 200)));
}

TEST(TPngImagePixels, GreyWriteStoresTheNearestGreyOfTheRamp)
{
    TPngImage fourBits(COLOR_GRAYSCALE, 4, 2, 1);
    fourBits.SetPixels(0, 0, Platform::TColor(RGB(40, 40, 40)));    // nearest: 34, index 2
    fourBits.SetPixels(1, 0, Platform::TColor(RGB(250, 240, 245)));  // nearest: 238 or 255
    EXPECT_EQ(fourBits.Scanline(0)[0] >> 4, 2);
    EXPECT_EQ(fourBits.GetPixels(0, 0), Grey(34));
    EXPECT_EQ(fourBits.GetPixels(1, 0), Grey(17 * (fourBits.Scanline(0)[0] & 15)));
    // Either field 14 or 15 is accepted; the read above must match whichever was stored, at 17 per
    // step.
    EXPECT_GE(fourBits.Scanline(0)[0] & 15, 14);

    TPngImage oneBit(COLOR_GRAYSCALE, 1, 9, 1);
    // Nine 1-bit pixels take two bytes. Pixel 8 is the top bit of byte 1, so setting it white
    // gives 0x80.
    oneBit.SetPixels(8, 0, Platform::TColor(RGB(200, 200, 200)));
    EXPECT_EQ(oneBit.Scanline(0)[0], 0x00);
    EXPECT_EQ(oneBit.Scanline(0)[1], 0x80);
    EXPECT_EQ(oneBit.GetPixels(8, 0), Grey(255));
    // A dark colour writes 0 back into that same bit.
    oneBit.SetPixels(8, 0, Platform::TColor(RGB(20, 20, 20)));
    EXPECT_EQ(oneBit.Scanline(0)[1], 0x00);
}

TEST(TPngImagePixels, PackedWriteChangesOnlyItsOwnField)
{
    TPngImage image(COLOR_GRAYSCALE, 4, 4, 1);
    image.Scanline(0)[0] = 0xFF;
    image.Scanline(0)[1] = 0xFF;
    // Pixel 1 is the low nibble of byte 0. Writing black zeroes just that nibble, turning 0xFF
    // into 0xF0, and byte 1 is untouched.
    image.SetPixels(1, 0, Platform::clBlack);
    EXPECT_EQ(image.Scanline(0)[0], 0xF0);
    EXPECT_EQ(image.Scanline(0)[1], 0xFF);
}

TEST(TPngImagePixels, SystemColourIsResolvedForIndexedImagesAndStoredRawForRgb)
{
    const Platform::TColor system = Platform::clBtnFace;
    const Platform::COLORREF resolved = Platform::ColorToRGB(system);
    // The system colour's own value must differ from its resolved RGB; otherwise the test could
    // not tell the two paths apart.
    ASSERT_NE(Platform::TColor(resolved), system);

    TPngImage grey(COLOR_GRAYSCALE, 8, 1, 1);
    grey.SetPixels(0, 0, system);
    // Grey stores the mean of the resolved channels, and the tolerance of 1 leaves room for
    // rounding.
    const int level = (Platform::GetRValue(resolved) + Platform::GetGValue(resolved) + Platform::GetBValue(resolved)) / 3;
    EXPECT_NEAR(grey.Scanline(0)[0], level, 1) << "the resolved colour's grey, not the reference's low byte";

    TPngImage rgb(COLOR_RGB, 8, 1, 1);
    rgb.SetPixels(0, 0, system);
    // RGB keeps the low 24 bits of the system colour's own value, not its resolved colour.
    EXPECT_EQ(rgb.GetPixels(0, 0), system & 0xFFFFFF);
}

TEST(TPngImagePixels, GreyAlphaWriteStoresTheRedByteAsItIs)
{
    TPngImage image(COLOR_GRAYSCALEALPHA, 8, 2, 1);
    image.SetPixels(1, 0, Platform::TColor(RGB(0x11, 0x22, 0x33)));
    // The red byte 0x11 is stored, not the mean of the three channels, which would be 0x22.
    EXPECT_EQ(image.Scanline(0)[1], 0x11);
    EXPECT_EQ(image.GetPixels(1, 0), Grey(0x11));
    // The alpha plane stays at 0, as it was created.
    EXPECT_EQ(image.AlphaScanline(0)[1], 0);
}

TEST(TPngImagePixels, WritingASixteenBitImageLeavesTheLowBytes)
{
    for (unsigned colorType : {0u, 2u, 4u, 6u}) {
        SCOPED_TRACE(colorType);
        TPngImage image(colorType, 16, 2, 1);
        const int rowBytes = image.Header().BytesPerRow();
        // The low-byte plane is filled with 0xAB across the whole row so that any change to it
        // shows.
        std::memset(image.ExtraScanline(0), 0xAB, std::size_t(rowBytes));
        image.SetPixels(0, 0, Platform::TColor(RGB(0xFF, 0xFF, 0xFF)));
        // The write lands in the high byte, 0xFF for white.
        EXPECT_EQ(image.Scanline(0)[0], 0xFF);
        for (int i = 0; i < rowBytes; ++i)
            EXPECT_EQ(image.ExtraScanline(0)[i], 0xAB) << "byte " << i;
    }
}

// A grey-with-alpha header of 4 bits gets a 4-bit store; a damaged file can leave the image in
// that state. Pixel access must not treat its rows as one byte per pixel.
TEST(TPngImagePixels, FourBitGreyAlphaStoreIsNeverAddressedAsBytes)
{
    TPngImage image;
    // A header with no image data: loading fails with EPNGNoImageData but leaves the header and
    // its store in place.
    const TBytes file = PngBuilder().IHDR(8, 2, 4, COLOR_GRAYSCALEALPHA).IEND().Bytes();
    EXPECT_THROW(Load(image, file), EPNGNoImageData);
    ASSERT_TRUE(image.HeaderPresent());
    // 8 pixels × 4 bits = 32 bits, so each row is 4 bytes; at one byte per pixel it would be 8.
    ASSERT_EQ(image.Header().BytesPerRow(), 4);
    for (int y = 0; y < 2; ++y)
        std::memset(image.Scanline(y), 0x5A, 4);
    const auto before = StoreBytes(image);

    // Every read of this store must give 0, and every write must leave the bytes as they were.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(image.GetPixels(x, y), 0);
            image.SetPixels(x, y, 0xFFFFFF);
        }
    EXPECT_EQ(StoreBytes(image), before);
}

TEST(TPngImagePixels, PaletteImageWithoutPaletteChunkRaisesNoEntry)
{
    TPngImage image;
    // A palette image with neither PLTE nor IDAT. Loading fails but the header stays, so GetPixels
    // has no palette entries to look up.
    const TBytes file = PngBuilder().IHDR(2, 1, 8, COLOR_PALETTE).IEND().Bytes();
    EXPECT_THROW(Load(image, file), EPNGNoImageData);
    ASSERT_TRUE(image.HeaderPresent());
    TestSupport::ExpectThrowWithMessage<EPngError>([&] { image.GetPixels(0, 0); },
                                                   Messages::EPngErrorNoPaletteEntry);
}

TEST(TPngImagePixels, IndexBeyondThePaletteEntriesRaisesNoEntry)
{
    TPngImage image(COLOR_PALETTE, 8, 2, 1);
    // With only two entries, index 1 is the last valid one and index 5 lies beyond them.
    image.Chunks().FindChunk<TChunkPLTE>()->SetCount(2);
    image.Scanline(0)[0] = 1;
    image.Scanline(0)[1] = 5;
    EXPECT_NO_THROW(image.GetPixels(0, 0));
    EXPECT_THROW(image.GetPixels(1, 0), EPngError);
}

// Resizing ------------------------------------------------------------------------------------

class TPngImageResize : public testing::TestWithParam<TLayout> {
protected:
    // A 5 x 3 image whose every pixel, alpha and low byte is set, with the bits past the
    // width (unused field bits and row padding) all ones, as a decoder may leave them.
    static void Fill(TPngImage& image, int depth)
    {
        const TChunkIHDR& header = image.Header();
        const int rowBytes = header.BytesPerRow();
        for (int y = 0; y < 3; ++y) {
            std::uint8_t* row = image.Scanline(y);
            // The row is set to ones first, so the padding and the unused low bits still hold ones
            // after the fields are written.
            std::memset(row, 0xFF, std::size_t(rowBytes));
            for (int x = 0; x < 5; ++x)
                WriteField(row, depth, x, Pattern(depth, x, y));
            // The alpha values 10 + x + 5y are distinct and non-zero, running from 10 to 24.
            if (std::uint8_t* alpha = image.AlphaScanline(y))
                for (int x = 0; x < 5; ++x)
                    alpha[x] = std::uint8_t(10 + x + 5 * y);
            // The low bytes 0x80 + i + 16y differ for each byte and each row.
            if (std::uint8_t* extra = image.ExtraScanline(y))
                for (int i = 0; i < rowBytes; ++i)
                    extra[i] = std::uint8_t(0x80 + i + 16 * y);
        }
    }
};

TEST_P(TPngImageResize, EnlargingKeepsTopLeftAndClearsTheNewArea)
{
    const TLayout layout = GetParam();
    const int depth = StorageDepthOf(layout);
    // Bytes per stored pixel. Below 8 bits this is 0, but only 16-bit layouts have a low-byte
    // plane, and their depth is 8 or 24.
    const int bytesPerPixel = depth / 8;
    TPngImage image(layout.ColorType, layout.BitDepth, 5, 3);
    Fill(image, depth);
    // The low bytes are saved before the resize so the kept area can be compared afterwards.
    std::vector<std::vector<std::uint8_t>> oldExtra;
    for (int y = 0; y < 3; ++y)
        if (const std::uint8_t* extra = image.ExtraScanline(y))
            oldExtra.emplace_back(extra, extra + image.Header().BytesPerRow());
    // The palette handle must survive the resize.
    const Platform::HPALETTE palette = image.GetPalette();

    image.Resize(8, 5);

    const TChunkIHDR& header = image.Header();
    EXPECT_EQ(image.Width(), 8);
    EXPECT_EQ(image.Height(), 5);
    // Rows are padded to a multiple of 4 bytes. At 24 bits, 8 pixels are 192 bits and (192 + 31) /
    // 32 × 4 = 24; at 1 bit, 8 bits round up to 4 bytes.
    EXPECT_EQ(header.BytesPerRow(), (depth * 8 + 31) / 32 * 4);
    EXPECT_EQ(header.ColorType(), layout.ColorType);
    // After the resize, the header of a 2-bit image reports 4 bits, the field width its store
    // uses.
    EXPECT_EQ(header.BitDepth(), layout.BitDepth == 2 ? 4u : layout.BitDepth);
    EXPECT_EQ(image.GetPalette(), palette);
    // The canvas must draw on the new store's device context.
    EXPECT_EQ(image.Canvas().Handle(), header.ImageDC());
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 8; ++x) {
            SCOPED_TRACE("pixel " + std::to_string(x) + "," + std::to_string(y));
            // The old 5 × 3 area keeps its values. New pixels are zero, new alpha is 255, and new
            // low bytes are zero.
            const bool kept = x < 5 && y < 3;
            EXPECT_EQ(ReadField(image.Scanline(y), depth, x), kept ? Pattern(depth, x, y) : 0u);
            if (const std::uint8_t* alpha = image.AlphaScanline(y)) {
                EXPECT_EQ(alpha[x], kept ? 10 + x + 5 * y : 255);
            }
            if (const std::uint8_t* extra = image.ExtraScanline(y)) {
                for (int k = 0; k < bytesPerPixel; ++k) {
                    const std::size_t at = std::size_t(x * bytesPerPixel + k);
                    EXPECT_EQ(extra[at], kept ? oldExtra[std::size_t(y)][at] : 0);
                }
            }
        }
    // The alpha plane exists only for types 4 and 6, and the low-byte plane only for 16 bits.
    EXPECT_EQ(image.AlphaScanline(0) != nullptr, layout.ColorType == 4 || layout.ColorType == 6);
    EXPECT_EQ(image.ExtraScanline(0) != nullptr, layout.BitDepth == 16);
}

TEST_P(TPngImageResize, ShrinkingKeepsTopLeft)
{
    const TLayout layout = GetParam();
    const int depth = StorageDepthOf(layout);
    TPngImage image(layout.ColorType, layout.BitDepth, 5, 3);
    Fill(image, depth);

    image.Resize(2, 2);

    // The row length is recomputed for the new width: 2 pixels at 24 bits are 48 bits, padded to 8
    // bytes.
    EXPECT_EQ(image.Header().BytesPerRow(), (depth * 2 + 31) / 32 * 4);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            EXPECT_EQ(ReadField(image.Scanline(y), depth, x), Pattern(depth, x, y)) << x << "," << y;
            if (const std::uint8_t* alpha = image.AlphaScanline(y)) {
                EXPECT_EQ(alpha[x], 10 + x + 5 * y);
            }
        }
}

TEST_P(TPngImageResize, SameSizeRebuildsTheStoreWithIdenticalContent)
{
    const TLayout layout = GetParam();
    TPngImage image(layout.ColorType, layout.BitDepth, 5, 3);
    Fill(image, StorageDepthOf(layout));
    // The snapshot includes padding filled with ones, so an equal result shows that the padding is
    // copied too.
    const auto before = StoreBytes(image);
    const Platform::HDC oldDC = image.Header().ImageDC();
    std::vector<std::uint8_t> alpha;
    // The alpha plane of a 5 × 3 image is read here as 15 contiguous bytes.
    if (image.AlphaScanline(0))
        alpha.assign(image.AlphaScanline(0), image.AlphaScanline(0) + 15);

    image.Resize(5, 3);

    EXPECT_EQ(StoreBytes(image), before);
    // A different device context shows that a new store was built even at the same size.
    EXPECT_NE(image.Header().ImageDC(), oldDC);
    if (!alpha.empty()) {
        EXPECT_EQ(std::vector<std::uint8_t>(image.AlphaScanline(0), image.AlphaScanline(0) + 15), alpha);
    }
}

// Creates one instance of each resize test per layout, named by LayoutName.
INSTANTIATE_TEST_SUITE_P(EveryLayout, TPngImageResize, testing::ValuesIn(ValidLayouts), LayoutName);

TEST(TPngImageResize, KeepsTheColourTableAndDrawsOnTheNewStore)
{
    TPngImage image(COLOR_PALETTE, 8, 2, 2);
    // Index 7 of the default palette, whose colour is what the pixel reads as.
    image.Scanline(0)[1] = 7;
    const Platform::TColor colour = image.GetPixels(1, 0);

    image.Resize(4, 4);

    EXPECT_EQ(image.GetPixels(1, 0), colour);
    // The canvas draws into the new store.
    Platform::SetPixel(image.Canvas().Handle(), 3, 3, Platform::COLORREF(colour));
    // Drawing the entry's colour through the canvas must put index 7 into the new store, as
    // SetPixels does next.
    EXPECT_EQ(image.Scanline(3)[3], 7);
    image.SetPixels(2, 3, colour);
    EXPECT_EQ(image.Scanline(3)[2], 7);
}

TEST(TPngImageResize, InvalidSizeRaisesBeforeAnythingChanges)
{
    // Zero, negative and 65536 in either dimension are refused; 65536 is one past the 65535 limit.
    const struct {
        int Width, Height;
    } sizes[] = {{0, 3}, {3, 0}, {-1, 3}, {65536, 3}, {3, 65536}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.Width) + "x" + std::to_string(size.Height));
        TPngImage image(COLOR_RGB, 8, 2, 2);
        image.SetPixels(1, 1, 0x112233);
        EXPECT_THROW(image.Resize(size.Width, size.Height), EPNGInvalidNewSize);
        EXPECT_EQ(image.Width(), 2);
        EXPECT_EQ(image.Height(), 2);
        EXPECT_EQ(image.GetPixels(1, 1), 0x112233);

        // On an image with no header the size error still comes first, not EPNGHeaderNotPresent.
        TPngImage empty;
        EXPECT_THROW(empty.Resize(size.Width, size.Height), EPNGInvalidNewSize) << "size is checked first";
    }
}

TEST(TPngImageResize, ImageWithoutHeaderRaisesHeaderNotPresent)
{
    TPngImage image;
    // A valid size on an image without a header.
    EXPECT_THROW(image.Resize(4, 4), EPNGHeaderNotPresent);
}

TEST(TPngImageResize, WidthAndHeightSettersResize)
{
    TPngImage image(COLOR_GRAYSCALE, 8, 2, 2);
    // Pixel (1, 1) is set so that the loss of row 1 can be seen later.
    image.Scanline(1)[1] = 99;
    // Each setter resizes one dimension and keeps the other.
    image.SetWidth(6);
    EXPECT_EQ(image.Width(), 6);
    EXPECT_EQ(image.Height(), 2);
    image.SetHeight(1);
    EXPECT_EQ(image.Height(), 1);
    EXPECT_EQ(image.Width(), 6);
    image.SetHeight(2);
    EXPECT_EQ(image.Scanline(1)[1], 0) << "the cut line came back as new area";
}

// A header whose bit depth has no store layout cannot get a new bitmap: the resize fails as
// out of resources and the image stays as it was.
TEST(TPngImageResize, FailedBitmapCreationRaisesOutMemoryAndKeepsTheImage)
{
    TPngImage image;
    // Bit depth 3 is not a PNG depth. Loading fails for lack of image data, but the header is
    // kept.
    EXPECT_THROW(Load(image, PngBuilder().IHDR(3, 2, 3, COLOR_GRAYSCALE).IEND().Bytes()), EPNGNoImageData);
    ASSERT_TRUE(image.HeaderPresent());
    // The context is recorded to show that the failed resize leaves the old store in place.
    const Platform::HDC dc = image.Header().ImageDC();

    EXPECT_THROW(image.Resize(5, 5), EPNGOutMemory);

    EXPECT_EQ(image.Width(), 3);
    EXPECT_EQ(image.Height(), 2);
    EXPECT_EQ(image.Header().ImageDC(), dc);
    EXPECT_EQ(image.Canvas().Handle(), dc);
}
