// The header chunk: its checks, and the pixel store it builds (layouts, planes, row sizes,
// colour table and palette).
#include "Imaging/PNGImage/PngImage.h"
#include "Support/PngBuilder.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

using namespace Imaging;
using TestSupport::BigEndian32;
using TestSupport::PngBuilder;
using TestSupport::TBytes;
using TestSupport::Load;

namespace {

// Builds the 13 data bytes of a header chunk: width and height as 4 big-endian bytes each, then
// one byte each for depth, colour type, compression, filter and interlace. So byte 8 is the depth
// and byte 12 the interlace method, the offsets the later tests read back. The last three default
// to 0, giving a plain non-interlaced header.
TBytes HeaderData(std::uint32_t width, std::uint32_t height, std::uint8_t depth, std::uint8_t colorType,
                  std::uint8_t compression = 0, std::uint8_t filter = 0, std::uint8_t interlace = 0)
{
    TBytes data = BigEndian32(width);
    const TBytes h = BigEndian32(height);
    data.insert(data.end(), h.begin(), h.end());
    data.insert(data.end(), {depth, colorType, compression, filter, interlace});
    return data;
}

// Loads a header followed by the end chunk: an accepted header stops at the missing image
// data. Gives the kind of error raised.
const std::type_info& HeaderOutcome(TPngImage& image, const TBytes& headerData)
{
    // With no image data chunk in the file, an accepted header ends the load in EPNGNoImageData.
    // That is the outcome every "accepted" row expects.
    try {
        Load(image, PngBuilder().Chunk("IHDR", headerData).IEND().Bytes());
    } catch (const Platform::Exception& error) {
        // The expected types are classes derived from the caught one, so this relies on typeid of
        // the caught reference giving the thrown object's own class.
        return typeid(error);
    }
    // typeid(void) marks a load that threw nothing, and differs from every exception type.
    return typeid(void);
}

// The data bytes of a chunk written on its own.
TBytes SavedData(TChunk& chunk)
{
    Platform::TMemoryStream stream;
    chunk.SaveToStream(stream);
    const TBytes& bytes = stream.Bytes();
    // SaveToStream frames the data as 4 length bytes, 4 type bytes, the data and a 4-byte CRC.
    // Cutting 8 bytes from the front and 4 from the back leaves the data alone: a 13-byte header
    // gives 25 bytes, of which bytes 8 to 20 are kept.
    return TBytes(bytes.begin() + 8, bytes.end() - 4);
}

// One PNG colour type and bit depth, with the bits per pixel of the in-memory store the image
// builds for it.
struct TLayout {
    unsigned ColorType;
    unsigned BitDepth;
    int StorageDepth;
};
// The table holds the 15 valid PNG pairs. The store rounds 2 bits up to 4 and keeps 16-bit grey or
// grey-with-alpha at 8. RGB and RGB with alpha both use 24 bits, so alpha is never part of the
// colour store.
const TLayout ValidLayouts[] = {{0, 1, 1},  {0, 2, 4},  {0, 4, 4},  {0, 8, 8},  {0, 16, 8},
                                {2, 8, 24}, {2, 16, 24}, {3, 1, 1},  {3, 2, 4},  {3, 4, 4},
                                {3, 8, 8},  {4, 8, 8},  {4, 16, 8}, {6, 8, 24}, {6, 16, 24}};

} // namespace

TEST(TChunkIHDR, ChecksTheHeaderInItsOrder)
{
    TBytes twelve = HeaderData(1, 1, 8, 0);
    // Dropping the interlace byte leaves a 12-byte header, one short of the required 13.
    twelve.pop_back();
    TBytes twenty = HeaderData(1, 1, 8, 0);
    // 13 + 7 bytes: a long header is accepted, and the extra bytes are not read.
    twenty.insert(twenty.end(), 7, 0xEE);
    // Each row after the first ten carries two faults, so the expected error shows which check
    // runs first: size, then compression, then interlace, then colour type, then bit depth.
    const struct {
        const char* Name;
        TBytes Data;
        const std::type_info& Expected;
    } cases[] = {
        {"width 65535 accepted", HeaderData(65535, 1, 8, 0), typeid(EPNGNoImageData)},
        {"width 65536", HeaderData(65536, 1, 8, 0), typeid(EPNGSizeExceeds)},
        {"height 80 00 00 00, unsigned", HeaderData(1, 0x80000000u, 8, 0), typeid(EPNGSizeExceeds)},
        {"12 bytes", twelve, typeid(EPngInvalidIHDR)},
        {"20 bytes, the last 7 ignored", twenty, typeid(EPNGNoImageData)},
        {"compression 1", HeaderData(1, 1, 8, 0, 1), typeid(EPNGUnknownCompression)},
        {"interlace 2", HeaderData(1, 1, 8, 0, 0, 0, 2), typeid(EPNGUnknownInterlace)},
        {"colour type 1", HeaderData(1, 1, 8, 1), typeid(EPNGUnknownColorType)},
        {"bit depth 0", HeaderData(1, 1, 0, 0), typeid(EPNGInvalidBitDepth)},
        {"filter method 5 accepted", HeaderData(1, 1, 8, 0, 0, 5), typeid(EPNGNoImageData)},
        {"size before compression", HeaderData(65536, 1, 8, 0, 1), typeid(EPNGSizeExceeds)},
        {"compression before interlace", HeaderData(1, 1, 8, 0, 1, 0, 2), typeid(EPNGUnknownCompression)},
        {"interlace before colour type", HeaderData(1, 1, 8, 1, 0, 0, 2), typeid(EPNGUnknownInterlace)},
        {"colour type before bit depth", HeaderData(1, 1, 0, 1), typeid(EPNGUnknownColorType)},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Name);
        TPngImage image;
        // Comparing the names as strings lets a failing row print both type names.
        EXPECT_EQ(HeaderOutcome(image, row.Data).name(), std::string(row.Expected.name()));
    }
}

TEST(TChunkIHDR, InterlacedHeaderSetsAdam7AndIsWrittenInterlacedAgain)
{
    TPngImage image;
    // Interlace byte 1 asks for Adam7; the header is accepted, and only the missing image data
    // stops the load.
    ASSERT_EQ(HeaderOutcome(image, HeaderData(3, 3, 8, 2, 0, 0, 1)), typeid(EPNGNoImageData));
    EXPECT_EQ(image.InterlaceMethod(), TInterlaceMethod::imAdam7);
    EXPECT_EQ(SavedData(image.Header())[12], 1);
    image.SetInterlaceMethod(TInterlaceMethod::imNone);
    // After the image's setting changes, byte 12 of the rewritten header follows the setting, not
    // the byte that was loaded.
    EXPECT_EQ(SavedData(image.Header())[12], 0) << "the image's setting decides what is written";
}

TEST(TChunkIHDR, RowsArePaddedToWholeWords)
{
    // 1 pixel at 1 bit uses 1 byte, padded to 4.
    EXPECT_EQ(TPngImage(COLOR_GRAYSCALE, 1, 1, 1).Header().BytesPerRow(), 4);
    // 3 pixels at 24 bits use 9 bytes, padded to 12.
    EXPECT_EQ(TPngImage(COLOR_RGB, 8, 3, 1).Header().BytesPerRow(), 12);
    // 9 pixels at 4 bits are 36 bits, rounded up to 5 bytes and padded to 8.
    EXPECT_EQ(TPngImage(COLOR_GRAYSCALE, 4, 9, 1).Header().BytesPerRow(), 8);
    for (const TLayout& layout : ValidLayouts)
        for (int width = 1; width <= 33; ++width) {
            SCOPED_TRACE("colour " + std::to_string(layout.ColorType) + " depth " + std::to_string(layout.BitDepth) +
                         " width " + std::to_string(width));
            TPngImage image(layout.ColorType, layout.BitDepth, width, 2);
            // Bits rounded up to whole bytes: width 33 at a store depth of 1 gives (33 + 7) / 8 =
            // 5. Its row must then be the next multiple of 4, which is 8.
            const int usedBytes = (width * layout.StorageDepth + 7) / 8;
            const int rowBytes = image.Header().BytesPerRow();
            EXPECT_EQ(rowBytes % 4, 0);
            EXPECT_GE(rowBytes, usedBytes);
            EXPECT_LT(rowBytes, usedBytes + 4);
            // Row 0 lies a full padded row above row 1 in memory.
            EXPECT_EQ(image.Scanline(0) - image.Scanline(1), rowBytes) << "rows are bottom-up";
        }
}

TEST(TChunkIHDR, PlanesFollowTheLayout)
{
    for (const TLayout& layout : ValidLayouts) {
        SCOPED_TRACE("colour " + std::to_string(layout.ColorType) + " depth " + std::to_string(layout.BitDepth));
        TPngImage image(layout.ColorType, layout.BitDepth, 3, 2);
        const TChunkIHDR& header = image.Header();
        EXPECT_EQ(header.StorageDepth(), layout.StorageDepth);
        EXPECT_EQ(header.ImageAlpha() != nullptr, layout.ColorType == 4 || layout.ColorType == 6);
        // An extra plane exists only at bit depth 16.
        EXPECT_EQ(header.ExtraImageData() != nullptr, layout.BitDepth == 16);
        EXPECT_EQ(header.HasPalette(), layout.StorageDepth != 24);
        EXPECT_EQ(header.ImagePalette() != nullptr, layout.StorageDepth != 24);
        // Every store below 24 bits has a palette and a colour table of 2^depth entries: 2 at
        // depth 1, 16 at depth 4 and 256 at depth 8. A 24-bit store has none and reports 0.
        EXPECT_EQ(header.BitmapInfo().bmiHeader.biClrUsed, layout.StorageDepth == 24 ? 0u : 1u << layout.StorageDepth);
        // A positive height in a bitmap header marks the rows as stored bottom-up.
        EXPECT_EQ(header.BitmapInfo().bmiHeader.biHeight, 2) << "positive: bottom-up";
    }
}

TEST(TChunkIHDR, TwoBitGreyGetsAFourBitStoreAndIsWrittenAsFourBits)
{
    TPngImage image;
    ASSERT_EQ(HeaderOutcome(image, HeaderData(5, 1, 2, 0)), typeid(EPNGNoImageData));
    EXPECT_EQ(image.Header().StorageDepth(), 4);
    // Five 4-bit pixels are 20 bits, or 3 bytes, padded to a 4-byte row.
    EXPECT_EQ(image.Header().BytesPerRow(), 4);
    EXPECT_EQ(SavedData(image.Header())[8], 4);
    // The header reports and writes the store's depth of 4, not the 2 that was read.
    EXPECT_EQ(image.Header().BitDepth(), 4);
}

TEST(TChunkIHDR, OneBitGreyHasABlackAndWhiteColourTable)
{
    TPngImage image(COLOR_GRAYSCALE, 1, 4, 4);
    const auto& info = image.Header().BitmapInfo();
    EXPECT_EQ(info.bmiHeader.biClrUsed, 2u);
    // Entry 0 is black and entry 1 is white, so a set bit is a white pixel.
    EXPECT_EQ(info.bmiColors[0].rgbRed, 0);
    EXPECT_EQ(info.bmiColors[0].rgbBlue, 0);
    EXPECT_EQ(info.bmiColors[1].rgbRed, 255);
    EXPECT_EQ(info.bmiColors[1].rgbGreen, 255);
    EXPECT_EQ(info.bmiColors[1].rgbBlue, 255);
}

TEST(TChunkIHDR, BitDepthWithoutLayoutLoadsWithoutStoreAndItsImageDataIsRefused)
{
    TPngImage image;
    const TBytes file = PngBuilder().IHDR(2, 2, 3, COLOR_GRAYSCALE).IDAT({0, 0, 0, 0}).IEND().Bytes();
    // 3 is no valid grey depth.
    EXPECT_THROW(Load(image, file), EPNGInvalidBitDepth);
    ASSERT_TRUE(image.HeaderPresent());
    // The header chunk stays in the image after the throw, but nothing was allocated for it: no
    // bitmap, no pixel data, no palette and a row size of 0.
    EXPECT_EQ(image.Header().ImageHandleValue(), nullptr);
    EXPECT_EQ(image.Header().ImageData(), nullptr);
    EXPECT_FALSE(image.Header().HasPalette());
    EXPECT_EQ(image.Header().BytesPerRow(), 0);
}

TEST(TChunkIHDR, ZeroWidthOrHeightLoadsWithoutBitmap)
{
    // Scanlines of no pixels still have their filter byte.
    const struct {
        std::uint32_t Width, Height;
        TBytes Rows;
    } cases[] = {{0, 3, {0, 0, 0}}, {3, 0, {}}};
    for (const auto& size : cases) {
        SCOPED_TRACE(std::to_string(size.Width) + "x" + std::to_string(size.Height));
        TPngImage image;
        Load(image, PngBuilder().IHDR(size.Width, size.Height, 8, COLOR_GRAYSCALE).IDAT(size.Rows).IEND().Bytes());
        EXPECT_EQ(image.Header().ImageHandleValue(), nullptr);
        EXPECT_EQ(image.Header().ImageData(), nullptr);
        // Reading a pixel of an image without a bitmap gives 0.
        EXPECT_EQ(image.GetPixels(0, 0), 0);
    }
}

TEST(TChunkIHDR, AssignCopiesEveryPlaneLowBytesIncluded)
{
    TPngImage source(COLOR_RGBALPHA, 16, 3, 2);
    const int rowBytes = source.Header().BytesPerRow();
    for (int y = 0; y < 2; ++y) {
        for (int i = 0; i < rowBytes; ++i) {
            source.Scanline(y)[i] = std::uint8_t(1 + i + 20 * y);
            // Every byte of every row and plane gets its own value, so a missing, swapped or
            // misaligned plane shows up in the comparison.
            source.ExtraScanline(y)[i] = std::uint8_t(0x70 + i + 20 * y);
        }
        for (int x = 0; x < 3; ++x)
            source.AlphaScanline(y)[x] = std::uint8_t(100 + x + 3 * y);
    }
    // The target starts with another layout and size, so Assign has to rebuild the store rather
    // than copy into it.
    TPngImage copy(COLOR_GRAYSCALE, 8, 1, 1);

    copy.Header().Assign(source.Header());

    ASSERT_EQ(copy.Width(), 3);
    ASSERT_EQ(copy.Header().BytesPerRow(), rowBytes);
    for (int y = 0; y < 2; ++y) {
        EXPECT_EQ(std::memcmp(copy.Scanline(y), source.Scanline(y), std::size_t(rowBytes)), 0);
        EXPECT_EQ(std::memcmp(copy.AlphaScanline(y), source.AlphaScanline(y), 3), 0);
        for (int i = 0; i < rowBytes; ++i)
            EXPECT_EQ(copy.ExtraScanline(y)[i], std::uint8_t(0x70 + i + 20 * y));
    }
}

TEST(TChunkIHDR, BytesForPixelsCountsPngScanlineBytes)
{
    const struct {
        std::int32_t Pixels;
        std::uint8_t ColorType, BitDepth;
        std::int32_t Bytes;
    } cases[] = {{10, 0, 1, 2}, {10, 2, 16, 60}, {10, 4, 8, 20}, {10, 6, 16, 80}, {10, 5, 8, 0}, {10, 3, 2, 3}};
    for (const auto& row : cases)
        EXPECT_EQ(BytesForPixels(row.Pixels, row.ColorType, row.BitDepth), row.Bytes)
            << int(row.ColorType) << "/" << int(row.BitDepth);
}

TEST(TChunkIHDR, SetPaletteOnRgbIgnoresTheHandleAndLeavesItToTheCaller)
{
    for (unsigned colorType : {2u, 6u}) {
        TPngImage image(colorType, 8, 2, 2);
        Platform::LOGPALETTE colours;
        colours.palNumEntries = 2;
        colours.palPalEntry[1] = {9, 9, 9, 0};
        const Platform::HPALETTE palette = Platform::CreatePalette(&colours);
        image.SetPalette(palette);
        // An RGB image has no palette, so the handle is not taken.
        EXPECT_EQ(image.GetPalette(), nullptr);
        Platform::PALETTEENTRY entries[2];
        // The image did not delete the handle, so the caller must.
        EXPECT_EQ(Platform::GetPaletteEntries(palette, 0, 2, entries), 2u) << "the handle is still alive";
        EXPECT_TRUE(Platform::DeleteObject(palette));
    }
}

TEST(TChunkIHDR, SetPaletteWithTheHandleAlreadyHeldChangesNothing)
{
    TPngImage image(COLOR_PALETTE, 8, 2, 1);
    const Platform::HPALETTE held = image.GetPalette();
    // Pixel 1 gets palette index 200.
    image.Scanline(0)[1] = 200;
    const Platform::TColor colour = image.GetPixels(1, 0);

    // The handle passed in is the one the image already holds.
    image.SetPalette(held);

    EXPECT_EQ(image.GetPalette(), held);
    Platform::PALETTEENTRY entry;
    // The held handle was not deleted by the call.
    EXPECT_EQ(Platform::GetPaletteEntries(held, 0, 1, &entry), 1u);
    EXPECT_EQ(image.GetPixels(1, 0), colour);
    image.SetPixels(0, 0, colour);
    // The colour maps back to an index that reads as the same colour, so the palette is unchanged.
    EXPECT_EQ(image.GetPixels(0, 0), colour);
}

TEST(TChunkIHDR, PixelInfoGivesRowAndPixelBytes)
{
    const struct {
        unsigned ColorType, BitDepth;
        std::uint32_t LineSize, Offset;
    } cases[] = {{2, 8, 30, 3}, {6, 16, 80, 8}, {0, 1, 2, 1}, {0, 16, 20, 2}, {4, 8, 20, 2}, {3, 4, 5, 1}};
    for (const auto& row : cases) {
        SCOPED_TRACE(std::to_string(row.ColorType) + "/" + std::to_string(row.BitDepth));
        TPngImage image(row.ColorType, row.BitDepth, 10, 1);
        // Starting at 99 shows that the call writes both values.
        std::uint32_t lineSize = 99, offset = 99;
        image.GetPixelInfo(lineSize, offset);
        EXPECT_EQ(lineSize, row.LineSize);
        EXPECT_EQ(offset, row.Offset);
    }
    TPngImage empty;
    std::uint32_t lineSize = 99, offset = 99;
    empty.GetPixelInfo(lineSize, offset);
    EXPECT_EQ(lineSize, 0u);
    // An image without a header reports 0 for both.
    EXPECT_EQ(offset, 0u);
}
