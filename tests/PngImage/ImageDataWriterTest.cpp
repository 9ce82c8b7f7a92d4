// The image data writer: rows converted from the store, filtered, deflated as one stream and
// cut into IDAT chunks. Files are checked on their bytes: chunk framing and CRCs, and the
// inflated scanlines with their filter bytes.
#include "FileChunks.h"
#include "Imaging/PNGImage/FilterChoice.h"
#include "Imaging/PNGImage/Interlace.h"
#include "Imaging/PNGImage/PngImage.h"
#include "Imaging/PNGImage/WholeBufferDeflate.h"
#include "Imaging/PNGImage/ZlibDeflate.h"
#include "Imaging/PNGImage/ZlibStream.h"
#include "Imaging/PNGImage/i18n/fr/PngMessages.h"
#include "Support/PngBuilder.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <future>
#include <random>
#include <string>
#include <vector>

using namespace Imaging;
using TestSupport::TBytes;
using TestSupport::Save;

namespace {

using FileChunks::TFileChunk;

// The chunks of a PNG file; every CRC must be right, and the last chunk ends the file.
std::vector<TFileChunk> ParseChunks(const TBytes& png)
{
    const std::vector<TFileChunk> chunks = FileChunks::Chunks(png);
    // Chunk parsing starts after the 8-byte PNG signature. Each framed chunk then adds its length,
    // type, data and CRC fields. The running total must equal the file size exactly, so any byte
    // after the last chunk fails the test.
    std::size_t end = 8;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const TBytes& framed = chunks[i].Framed;
        // A framed chunk is a 4-byte length, a 4-byte type, the data, then the 4-byte CRC. For an
        // IHDR with 13 data bytes, framed is 25 bytes, crcAt is 21, and the CRC covers bytes 4 to
        // 20 (type and data, 17 bytes).
        const std::size_t crcAt = framed.size() - 4;
        // The stored CRC is big-endian, so the first of its four bytes is the most significant.
        const std::uint32_t stored = std::uint32_t(framed[crcAt]) << 24 | std::uint32_t(framed[crcAt + 1]) << 16 |
                                     std::uint32_t(framed[crcAt + 2]) << 8 | framed[crcAt + 3];
        // zlib's crc32 starting from 0 is the PNG CRC. The length field is left out, as PNG
        // requires, by starting at offset 4.
        const auto computed = std::uint32_t(crc32(0, framed.data() + 4, uInt(crcAt - 4)));
        EXPECT_EQ(stored, computed) << "CRC of chunk " << i << " (" << chunks[i].Type << ")";
        end += framed.size();
    }
    EXPECT_EQ(end, png.size());
    return chunks;
}

// The data sizes of the IDAT chunks, in file order, without their framing. The chunking tests
// compare these against the maximum chunk size.
std::vector<std::size_t> IdatSizes(const std::vector<TFileChunk>& chunks)
{
    std::vector<std::size_t> sizes;
    for (const auto& chunk : chunks)
        if (chunk.Type == "IDAT")
            sizes.push_back(chunk.Data.size());
    return sizes;
}

// The IDAT payloads joined in file order form the single zlib stream, however the writer cut it.
TBytes IdatStream(const std::vector<TFileChunk>& chunks)
{
    TBytes stream;
    for (const auto& chunk : chunks)
        if (chunk.Type == "IDAT")
            stream.insert(stream.end(), chunk.Data.begin(), chunk.Data.end());
    return stream;
}

// Inflates a complete zlib stream; fails the test when it is not one.
TBytes Inflate(const TBytes& compressed)
{
    // The z_stream is value-initialised so that zalloc, zfree and opaque are null, which makes
    // inflateInit use zlib's default allocator.
    z_stream z{};
    EXPECT_EQ(inflateInit(&z), Z_OK);
    TBytes out;
    // Output is drained 16 KiB at a time, so the result can be any size.
    std::uint8_t buffer[16384];
    z.next_in = const_cast<Bytef*>(compressed.data());
    z.avail_in = uInt(compressed.size());
    int result = Z_OK;
    do {
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        result = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
    } while (result == Z_OK);
    EXPECT_EQ(result, Z_STREAM_END);
    // Leftover input means the zlib stream ended before the IDAT data did, for example old bytes
    // left in a reused output vector.
    EXPECT_EQ(z.avail_in, 0u) << "bytes after the end of the zlib stream";
    inflateEnd(&z);
    return out;
}

// The scanlines of a saved image, filter bytes included.
TBytes SavedScanlines(TPngImage& image)
{
    // Save, check the framing and CRCs, join the IDAT data, then inflate. The result is every
    // scanline with its leading filter byte.
    return Inflate(IdatStream(ParseChunks(Save(image))));
}

// Cuts a non-interlaced scanline stream into rows of rowBytes plus the filter byte. For a 5 x 3
// RGB 8-bit image, rowBytes is 15, the stream is 48 bytes, and it yields three rows of 16.
std::vector<TBytes> SplitRows(const TBytes& scanlines, std::size_t rowBytes)
{
    std::vector<TBytes> rows;
    // A stream that is not a whole number of rows fails here. The loop below then drops the
    // partial tail.
    EXPECT_EQ(scanlines.size() % (rowBytes + 1), 0u);
    for (std::size_t at = 0; at + rowBytes + 1 <= scanlines.size(); at += rowBytes + 1)
        rows.emplace_back(scanlines.begin() + std::ptrdiff_t(at), scanlines.begin() + std::ptrdiff_t(at + rowBytes + 1));
    return rows;
}

// Deterministic for a given seed. It fills the main plane, the one-byte-per-pixel alpha plane and
// the extra plane. The alpha and extra planes are filled only when the image has them, which the
// null checks detect.
void FillRandom(TPngImage& image, unsigned seed)
{
    std::mt19937 random(seed);
    const auto& header = image.Header();
    for (int y = 0; y < image.GetHeight(); ++y) {
        std::uint8_t* row = image.Scanline(y);
        for (std::int32_t i = 0; i < header.BytesPerRow(); ++i)
            row[i] = std::uint8_t(random());
        if (std::uint8_t* alpha = image.AlphaScanline(y))
            for (int x = 0; x < image.GetWidth(); ++x)
                alpha[x] = std::uint8_t(random());
        if (std::uint8_t* extra = image.ExtraScanline(y))
            for (std::int32_t i = 0; i < header.BytesPerRow(); ++i)
                extra[i] = std::uint8_t(random());
    }
}

// Incompressible RGB content: its compressed size grows with the pixel count.
std::unique_ptr<TPngImage> NoiseImage(int width, int height, unsigned seed)
{
    // Each random byte defeats deflate's matching, so the compressed size stays close to the
    // scanline size plus framing.
    auto image = TPngImage::CreateBlank(COLOR_RGB, 8, width, height);
    FillRandom(*image, seed);
    return image;
}

// A save of image cuts its image data into chunks of 65535 bytes but the last (1 to 65535
// bytes), which together inflate to scanlineBytes.
void CheckChunksFullButTheLast(TPngImage& image, std::size_t scanlineBytes)
{
    // The image is saved at its current maximum IDAT size.
    const auto chunks = ParseChunks(Save(image));
    const auto sizes = IdatSizes(chunks);
    ASSERT_FALSE(sizes.empty());
    for (std::size_t i = 0; i + 1 < sizes.size(); ++i)
        EXPECT_EQ(sizes[i], 65535u);
    EXPECT_GE(sizes.back(), 1u);
    EXPECT_LE(sizes.back(), 65535u);
    // Inflating the joined chunks checks that no data were lost or duplicated at the cuts.
    EXPECT_EQ(Inflate(IdatStream(chunks)).size(), scanlineBytes);
}

// When image's compressed stream (saved in one chunk) divides into k = 2, 3 or 4 equal parts, a
// save with that part as the largest chunk gives k full chunks of the same stream; false when
// none of them divides it.
bool CheckFullChunksAtADivisor(TPngImage& image)
{
    // With a limit far above any test image, the whole stream lands in one chunk, giving its exact
    // compressed size.
    image.SetMaxIdatSize(100'000'000);
    const TBytes whole = IdatStream(ParseChunks(Save(image)));
    // Only the first k that divides the size is tried. For a 300 000-byte stream, k = 2 gives two
    // chunks of 150 000 bytes.
    for (std::size_t k : {2u, 3u, 4u}) {
        if (whole.size() % k != 0)
            continue;
        SCOPED_TRACE("k = " + std::to_string(k));
        // A chunk size of exactly size / k must give k full chunks and no empty or short trailing
        // chunk.
        image.SetMaxIdatSize(std::int32_t(whole.size() / k));
        const auto chunks = ParseChunks(Save(image));
        EXPECT_EQ(IdatSizes(chunks), std::vector<std::size_t>(k, whole.size() / k));
        // Cutting must not change the stream. The same bytes must come out, only framed
        // differently.
        EXPECT_EQ(IdatStream(chunks), whole);
        return true;
    }
    return false;
}

// The index of pixel x in a stored row of packed indices.
unsigned StoredIndex(const std::uint8_t* row, int x, int bits)
{
    // Indices are packed most significant bit first. For bits = 2 and x = 3, bit is 6, the byte is
    // 0 and the shift is 8 - 2 - 6 = 0, so the lowest two bits are taken.
    const int bit = x * bits;
    return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1u);
}

// The scanlines an Adam7 writer with filter None must produce for an image of packed indices.
TBytes ExpectedAdam7Packed(TPngImage& image, int bits)
{
    TBytes stream;
    const int width = image.GetWidth();
    for (int pass = 0; pass < 7; ++pass) {
        const TAdam7Pass& p = Adam7Passes[std::size_t(pass)];
        // A pass with no columns writes no rows at all, not even filter bytes. A pass with no rows
        // is skipped by the loop below starting beyond the height.
        if (Adam7PassWidth(pass, width) == 0)
            continue;
        for (int y = p.RowStart; y < image.GetHeight(); y += p.RowIncrement) {
            stream.push_back(FILTER_NONE);
            TBytes row;
            // Starting at 8 makes the first pixel open a new byte.
            int used = 8;
            for (int x = p.ColumnStart; x < width; x += p.ColumnIncrement) {
                if (used == 8) {
                    row.push_back(0);
                    used = 0;
                }
                // Each pass row is repacked from its own first bit. The bits after the last pixel
                // are never set, so the last byte is zero-filled. With 1-bit pixels, 3 columns
                // give one byte whose lower five bits are zero.
                row.back() = std::uint8_t(row.back() | StoredIndex(image.Scanline(y), x, bits) << (8 - bits - used));
                used += bits;
            }
            stream.insert(stream.end(), row.begin(), row.end());
        }
    }
    return stream;
}

// --- Chunk splitting -------------------------------------------------------------------

TEST(ImageDataWriter, WritesOneIdatChunkWhenDataFitInMaxIdatSize)
{
    // 40 x 30 RGB gives 30 x (120 + 1) = 3630 scanline bytes.
    auto noise = NoiseImage(40, 30, 1);
    TPngImage& image = *noise;
    const auto chunks = ParseChunks(Save(image));
    const auto sizes = IdatSizes(chunks);
    ASSERT_EQ(sizes.size(), 1u);
    // The compressed size staying above 3600 confirms that the noise did not shrink. Staying under
    // 65535 means one default-sized chunk holds it.
    EXPECT_GT(sizes[0], 3600u);   // noise does not compress
    EXPECT_LT(sizes[0], 65535u);
}

TEST(ImageDataWriter, UsesTheConfiguredMaxIdatSizeForEveryChunkButTheLast)
{
    // 700 x 600 RGB gives 600 x (2100 + 1) = 1 260 600 scanline bytes, so a 1 000 000-byte limit
    // gives one full chunk and about 260 000 bytes in the second.
    auto noise = NoiseImage(700, 600, 7);
    TPngImage& image = *noise;   // 1.26 MB of scanlines, incompressible
    image.SetMaxIdatSize(1'000'000);
    const auto sizes = IdatSizes(ParseChunks(Save(image)));
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_EQ(sizes[0], 1'000'000u);
    EXPECT_GT(sizes[1], 200'000u);
}

// --- Filters -----------------------------------------------------------------------------

TEST(ImageDataWriter, WritesSubOverRedGreenBlueByDefault)
{
    // 5 x 3 RGB 8-bit gives 15 bytes per row. No filters are set, so the default applies.
    TPngImage image(COLOR_RGB, 8, 5, 3);
    FillRandom(image, 11);
    const auto rows = SplitRows(SavedScanlines(image), 15);
    ASSERT_EQ(rows.size(), 3u);
    for (int y = 0; y < 3; ++y) {
        SCOPED_TRACE(y);
        const std::uint8_t* stored = image.Scanline(y);
        TBytes rgb;
        for (int x = 0; x < 5; ++x) {
            // The store holds colour as blue, green, red. The writer must emit red, green, blue,
            // so the expectation is built in that order.
            rgb.push_back(stored[3 * x + 2]);
            rgb.push_back(stored[3 * x + 1]);
            rgb.push_back(stored[3 * x]);
        }
        TBytes expected{FILTER_SUB};
        for (std::size_t i = 0; i < rgb.size(); ++i)
            expected.push_back(std::uint8_t(rgb[i] - (i >= 3 ? rgb[i - 3] : 0)));
        EXPECT_EQ(rows[std::size_t(y)], expected);
    }
}

TEST(ImageDataWriter, WritesUnfilteredRowsWithoutFiltersOrWithNoneAlone)
{
    // Both an empty filter set and None alone must give rows of FILTER_NONE followed by the stored
    // bytes.
    for (TFilters filters : {TFilters{}, TFilters{TFilter::pfNone}}) {
        SCOPED_TRACE(int(filters.Bits()));
        TPngImage image(COLOR_GRAYSCALE, 8, 6, 4);
        FillRandom(image, 5);
        image.SetFilters(filters);
        const auto rows = SplitRows(SavedScanlines(image), 6);
        ASSERT_EQ(rows.size(), 4u);
        for (int y = 0; y < 4; ++y) {
            TBytes expected{FILTER_NONE};
            expected.insert(expected.end(), image.Scanline(y), image.Scanline(y) + 6);
            EXPECT_EQ(rows[std::size_t(y)], expected);
        }
    }
}

// 6 x 3 grey 8-bit gives 6-byte rows. Up is the only filter allowed, so every row must use it.
TEST(ImageDataWriter, WritesUpWithTheFirstRowAgainstZeros)
{
    TPngImage image(COLOR_GRAYSCALE, 8, 6, 3);
    FillRandom(image, 9);
    image.SetFilters({TFilter::pfUp});
    const auto rows = SplitRows(SavedScanlines(image), 6);
    ASSERT_EQ(rows.size(), 3u);
    for (int y = 0; y < 3; ++y) {
        SCOPED_TRACE(y);
        EXPECT_EQ(rows[std::size_t(y)][0], FILTER_UP);
        for (int x = 0; x < 6; ++x) {
            // The first row is filtered against a row of zeros, so its Up bytes equal the stored
            // bytes.
            const std::uint8_t above = y == 0 ? 0 : image.Scanline(y - 1)[x];
            EXPECT_EQ(rows[std::size_t(y)][std::size_t(x) + 1], std::uint8_t(image.Scanline(y)[x] - above));
        }
    }
}

TEST(ImageDataWriter, ChoosesNoneForConstantRowsWithAllFilters)
{
    // Every row is the same constant, 77, so the writer has all five filters to choose from.
    TPngImage image(COLOR_GRAYSCALE, 8, 10, 4);
    for (int y = 0; y < 4; ++y)
        std::fill_n(image.Scanline(y), 10, std::uint8_t(77));
    image.SetFilters({TFilter::pfNone, TFilter::pfSub, TFilter::pfUp, TFilter::pfAverage, TFilter::pfPaeth});
    for (const TBytes& row : SplitRows(SavedScanlines(image), 10))
        EXPECT_EQ(row, TBytes({0, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77}));
}

TEST(ImageDataWriter, ChoosesNoneForRowsOfTwoBytesWhateverTheFilters)
{
    // 16 pixels at 1 bit give 2 bytes per row.
    TPngImage image(COLOR_GRAYSCALE, 1, 16, 5);
    FillRandom(image, 4);
    image.SetFilters({TFilter::pfSub, TFilter::pfUp});
    const auto rows = SplitRows(SavedScanlines(image), 2);
    ASSERT_EQ(rows.size(), 5u);
    for (int y = 0; y < 5; ++y)
        EXPECT_EQ(rows[std::size_t(y)], TBytes({0, image.Scanline(y)[0], image.Scanline(y)[1]}));
}

// --- Samples -----------------------------------------------------------------------------

struct TSampleCase {
    // Used as the parameterised test's name suffix, so it holds only letters and digits.
    const char* Name;
    unsigned ColorType, BitDepth;
    // Colour planes hold blue, green, red. Main holds the high bytes and Extra the low bytes of
    // 16-bit samples. Alpha holds one byte per pixel.
    TBytes Main, Extra, Alpha;   // the stored bytes of a 1 x 1 image
    // Each case traces the store to the written bytes. In Rgb16, red is Main[2] = 0x12 with
    // Extra[2] = 0x34, written 0x12 0x34 before green and blue.
    TBytes Written;              // its scanline without the filter byte
};

// For 16-bit alpha the single stored alpha byte is written twice, as 0xFF 0xFF, 0x00 0x00 and 0x7E
// 0x7E show. Colour bytes are kept even where alpha is zero.
const TSampleCase SampleCases[] = {
    {"Grey8", COLOR_GRAYSCALE, 8, {0x5A}, {}, {}, {0x5A}},
    {"Grey16LowByteFromExtraPlane", COLOR_GRAYSCALE, 16, {0x12}, {0x34}, {}, {0x12, 0x34}},
    {"Rgb8BlueGreenRedBecomesRedGreenBlue", COLOR_RGB, 8, {30, 20, 10}, {}, {}, {10, 20, 30}},
    {"Rgb16", COLOR_RGB, 16, {0x9A, 0x56, 0x12}, {0xBC, 0x78, 0x34}, {}, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}},
    {"GreyAlpha8", COLOR_GRAYSCALEALPHA, 8, {0x40}, {}, {0xC0}, {0x40, 0xC0}},
    {"GreyAlpha16OpaqueIsFFFF", COLOR_GRAYSCALEALPHA, 16, {0xA0}, {0xB0}, {0xFF}, {0xA0, 0xB0, 0xFF, 0xFF}},
    {"GreyAlpha16TransparentIsZero", COLOR_GRAYSCALEALPHA, 16, {0xA0}, {0xB0}, {0x00}, {0xA0, 0xB0, 0x00, 0x00}},
    {"GreyAlpha16AlphaByteRepeated", COLOR_GRAYSCALEALPHA, 16, {0xA0}, {0xB0}, {0x7E}, {0xA0, 0xB0, 0x7E, 0x7E}},
    {"RgbAlpha8", COLOR_RGBALPHA, 8, {3, 2, 1}, {}, {4}, {1, 2, 3, 4}},
    {"RgbAlpha16Opaque", COLOR_RGBALPHA, 16, {0x9A, 0x56, 0x12}, {0xBC, 0x78, 0x34}, {0xFF},
     {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xFF, 0xFF}},
    {"RgbAlpha16Transparent", COLOR_RGBALPHA, 16, {1, 2, 3}, {4, 5, 6}, {0x00}, {3, 6, 2, 5, 1, 4, 0, 0}},
};

class ImageDataWriterSamples : public testing::TestWithParam<TSampleCase> {};

TEST_P(ImageDataWriterSamples, WritesTheStoredSampleBytes)
{
    const TSampleCase& c = GetParam();
    // A 1 x 1 image has pixels only in the first Adam7 pass, so both interlace methods must give
    // the same single row.
    for (auto method : {TInterlaceMethod::imNone, TInterlaceMethod::imAdam7}) {
        TPngImage image(c.ColorType, c.BitDepth, 1, 1);
        std::copy(c.Main.begin(), c.Main.end(), image.Scanline(0));
        std::copy(c.Extra.begin(), c.Extra.end(), image.ExtraScanline(0));
        std::copy(c.Alpha.begin(), c.Alpha.end(), image.AlphaScanline(0));
        // Forcing None lets the expected row be the written samples unchanged.
        image.SetFilters({TFilter::pfNone});
        image.SetInterlaceMethod(method);
        TBytes expected{FILTER_NONE};
        expected.insert(expected.end(), c.Written.begin(), c.Written.end());
        EXPECT_EQ(SavedScanlines(image), expected) << (method == TInterlaceMethod::imAdam7 ? "Adam7" : "straight");
    }
}

// The test name comes from each case's Name field.
INSTANTIATE_TEST_SUITE_P(ImageDataWriter, ImageDataWriterSamples, testing::ValuesIn(SampleCases),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.Name); });

TEST(ImageDataWriter, WritesColourSamplesThroughInverseGamma)
{
    // The table maps v to 255 - v, so any byte passed through it is visibly changed.
    std::array<std::uint8_t, 256> inverse{};
    for (int v = 0; v < 256; ++v)
        inverse[std::size_t(v)] = std::uint8_t(255 - v);
    {
        TPngImage image(COLOR_RGB, 16, 1, 1);
        image.InverseGamma = inverse;
        std::copy_n(TBytes{0x9A, 0x56, 0x12}.begin(), 3, image.Scanline(0));
        std::copy_n(TBytes{0xBC, 0x78, 0x34}.begin(), 3, image.ExtraScanline(0));
        image.SetFilters({TFilter::pfNone});
        // Both bytes of each 16-bit colour sample go through the table. Red's 0x12 and 0x34 become
        // 0xED and 0xCB, green's 0x56 and 0x78 become 0xA9 and 0x87, and blue's 0x9A and 0xBC
        // become 0x65 and 0x43.
        EXPECT_EQ(SavedScanlines(image), TBytes({0, 0xED, 0xCB, 0xA9, 0x87, 0x65, 0x43}));
    }
    {
        TPngImage image(COLOR_RGBALPHA, 8, 1, 1);
        image.InverseGamma = inverse;
        std::copy_n(TBytes{30, 20, 10}.begin(), 3, image.Scanline(0));
        image.AlphaScanline(0)[0] = 40;   // alpha is never gamma-corrected
        image.SetFilters({TFilter::pfNone});
        // Colour 10, 20, 30 becomes 245, 235, 225 through the table, in red, green, blue order.
        EXPECT_EQ(SavedScanlines(image), TBytes({0, 245, 235, 225, 40}));
    }
}

TEST(ImageDataWriter, WritesGreySamplesWithoutInverseGamma)
{
    TPngImage image(COLOR_GRAYSCALEALPHA, 16, 1, 1);
    // The same inverting table is set here as in the colour test, so any use of it on grey would
    // show.
    for (int v = 0; v < 256; ++v)
        image.InverseGamma[std::size_t(v)] = std::uint8_t(255 - v);
    image.Scanline(0)[0] = 0x10;
    image.ExtraScanline(0)[0] = 0x20;
    image.AlphaScanline(0)[0] = 0x30;
    image.SetFilters({TFilter::pfNone});
    // Grey bytes 0x10 and 0x20 come out unchanged. The alpha byte 0x30 is written twice for 16-bit
    // alpha.
    EXPECT_EQ(SavedScanlines(image), TBytes({0, 0x10, 0x20, 0x30, 0x30}));
}

TEST(ImageDataWriter, WritesTwoBitGreyAsFourBitRows)
{
    TPngImage image(COLOR_GRAYSCALE, 2, 3, 1);
    // The stored row is written as it stands: three 4-bit pixels take 12 bits, so two bytes, the
    // last nibble being padding.
    image.Scanline(0)[0] = 0x5A;
    image.Scanline(0)[1] = 0xF0;
    image.SetFilters({TFilter::pfNone});
    const auto chunks = ParseChunks(Save(image));
    ASSERT_EQ(chunks[0].Type, "IHDR");
    // IHDR data start with a 4-byte width and a 4-byte height, so byte 8 is the bit depth.
    EXPECT_EQ(chunks[0].Data[8], 4) << "bit depth written";
    EXPECT_EQ(Inflate(IdatStream(chunks)), TBytes({0, 0x5A, 0xF0}));
}

// --- Adam7 -------------------------------------------------------------------------------

struct TAdam7Case {
    // Bits is the grey bit depth of the image: 1, 4 or 8 in the cases below.
    int Width, Height, Bits;
};

TEST(ImageDataWriter, WritesAdam7PassesPackedWithZeroFill)
{
    // Sizes below 8 in either direction leave some Adam7 passes empty. 1- and 4-bit depths make
    // pass rows end inside a byte.
    const TAdam7Case cases[] = {{1, 1, 8}, {1, 9, 8}, {9, 1, 8}, {3, 8, 8}, {10, 10, 1},
                                {3, 9, 1}, {13, 5, 4}, {5, 13, 4}, {1, 1, 1}, {17, 3, 1}};
    for (const TAdam7Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height) + " bits " + std::to_string(c.Bits));
        TPngImage image(COLOR_GRAYSCALE, unsigned(c.Bits), c.Width, c.Height);
        // The last stored byte of every row is all ones, padding bits included, so that a
        // bit not cleared in a pass row ending inside a byte shows.
        FillRandom(image, unsigned(c.Width * 100 + c.Height));
        for (int y = 0; y < c.Height; ++y)
            image.Scanline(y)[image.Header().BytesPerRow() - 1] = 0xFF;
        image.SetFilters({TFilter::pfNone});
        image.SetInterlaceMethod(TInterlaceMethod::imAdam7);
        // The expected stream is repacked pixel by pixel from the store, so any stray padding bit
        // from the 0xFF bytes makes the two differ.
        EXPECT_EQ(SavedScanlines(image), ExpectedAdam7Packed(image, c.Bits));
    }
}

TEST(ImageDataWriter, WritesOnlyThePassesAOnePixelImageHas)
{
    // No filters are set, so the default, Sub, applies.
    TPngImage image(COLOR_RGB, 8, 1, 1);
    std::copy_n(TBytes{3, 2, 1}.begin(), 3, image.Scanline(0));
    image.SetInterlaceMethod(TInterlaceMethod::imAdam7);
    // Only the first pass has a pixel. Under Sub a lone pixel is subtracted from zeros, so the
    // stored 3, 2, 1 is written as 1, 2, 3.
    EXPECT_EQ(SavedScanlines(image), TBytes({FILTER_SUB, 1, 2, 3}));
}

TEST(ImageDataWriter, FiltersTheFirstRowOfEveryAdam7PassAgainstZeros)
{
    TPngImage image(COLOR_GRAYSCALE, 8, 8, 8);
    // Row y holds 10 + y throughout, so an Up computed against the wrong previous row changes the
    // bytes.
    for (int y = 0; y < 8; ++y)
        std::fill_n(image.Scanline(y), 8, std::uint8_t(10 + y));
    image.SetFilters({TFilter::pfUp});
    image.SetInterlaceMethod(TInterlaceMethod::imAdam7);
    const TBytes scanlines = SavedScanlines(image);
    // Pass 2 (rows 4, columns 0 and 4) follows pass 1 (row 0): its row starts from zeros.
    const TBytes expectedStart{2, 10, /* pass 1 */ 2, 10, /* pass 2 */ 2, 14, 14};
    // Filtered against the preceding row of pixels, the row of 14s would come out as 4s. Filtered
    // against zeros, as each pass's first row must be, it stays 14.
    EXPECT_EQ(TBytes(scanlines.begin(), scanlines.begin() + 7), expectedStart);
}

// --- Failures ----------------------------------------------------------------------------

TEST(ImageDataWriter, RefusesColourTypeAndBitDepthPairsWithoutARoutine)
{
    // Each image is built at a valid depth, then its header is forced to a depth for which no row
    // routine exists.
    const struct {
        unsigned ColorType, BlankDepth;
        std::uint8_t ForcedDepth;
    } cases[] = {{COLOR_GRAYSCALEALPHA, 8, 4}, {COLOR_RGBALPHA, 8, 4}, {COLOR_RGB, 8, 4},
                 {COLOR_PALETTE, 8, 16},       {COLOR_GRAYSCALE, 8, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.ColorType) + "/" + std::to_string(c.ForcedDepth));
        TPngImage image(c.ColorType, c.BlankDepth, 4, 4);
        image.Header().SetBitDepth(c.ForcedDepth);
        Platform::TMemoryStream stream;
        TestSupport::ExpectThrowWithMessage<EPNGInvalidBitDepth>([&] { image.SaveToStream(stream); },
                                                                 Messages::EPNGInvalidBitDepthSave);
        // The depth check runs before anything is written, so not even the signature reaches the
        // stream.
        EXPECT_EQ(stream.Size(), 0);   // refused before the signature
    }
}

TEST(ImageDataWriter, ReportsAFailedDeflaterInsteadOfLooping)
{
    // Level 42 is outside zlib's 0 to 9 range (and -1), so initialisation fails.
    TZlibDeflater deflater(42);
    EXPECT_FALSE(deflater.Initialized());
    std::uint8_t out[16];
    deflater.Stream().next_out = out;
    deflater.Stream().avail_out = sizeof out;
    // Deflating with a deflater that never started must return a negative zlib code rather than
    // report progress.
    EXPECT_LT(deflater.Deflate(Z_FINISH), 0);

    std::vector<std::uint8_t> compressed;
    std::string error;
    const std::uint8_t text[] = "abc";
    // The one-shot helper refuses the same level, sets a message and leaves the output empty.
    EXPECT_FALSE(CompressZLIB(text, 3, 42, compressed, error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(compressed.empty());
}

// A stream that takes only the first Capacity bytes.
class TShortStream : public Platform::TMemoryStream {
public:
    explicit TShortStream(std::size_t capacity) : fCapacity(capacity) {}
    std::size_t Write(const void* buffer, std::size_t count) override
    {
        // The remaining room is clamped at zero, so a stream already at or past capacity accepts
        // nothing instead of underflowing. With capacity 100, size 90 and count 30, ten bytes are
        // written.
        const std::size_t room = fCapacity - std::min(fCapacity, std::size_t(Size()));
        // Returning less than count is how the short write shows. The writer is expected to turn
        // it into Platform::EWriteError.
        return TMemoryStream::Write(buffer, std::min(count, room));
    }

private:
    std::size_t fCapacity;
};

// --- Compressed blocks and threads ------------------------------------------------------

TEST(ImageDataWriter, CompressesBlocksLongerThanAnyWorkBufferInOneStream)
{
    // 5000 numbers from i * 7919 mod 1000 give repetitive, compressible text well past a few
    // kilobytes.
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += std::to_string(i * 7919 % 1000) + ' ';
    std::vector<std::uint8_t> compressed;
    std::string error;
    // Level 9 compression; the round trip below must give back the text exactly.
    ASSERT_TRUE(CompressZLIB(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), 9, compressed, error));
    EXPECT_TRUE(error.empty());
    EXPECT_GT(compressed.size(), 256u);
    EXPECT_EQ(Inflate(compressed), TBytes(text.begin(), text.end()));

    // An empty input still makes a complete zlib stream. Reusing compressed also checks that
    // earlier output is replaced: leftover bytes would fail Inflate's trailing-input check.
    ASSERT_TRUE(CompressZLIB(nullptr, 0, 7, compressed, error));
    EXPECT_TRUE(Inflate(compressed).empty());
}

// --- Deflater settings and the libdeflate engine -----------------------------------------

// Smooth gradients with a little noise: photograph-like rows, where the strategy and the engine
// change the compressed bytes.
std::unique_ptr<TPngImage> GradientImage(int width, int height, unsigned seed)
{
    // Colour is x / 2 + y * (c + 1) plus noise from 0 to 4, wrapping at 256. Alpha cycles 255,
    // 254, 253 from row to row.
    auto image = TPngImage::CreateBlank(COLOR_RGBALPHA, 8, width, height);
    std::mt19937 random(seed);
    for (int y = 0; y < image->GetHeight(); ++y) {
        std::uint8_t* row = image->Scanline(y);
        for (int x = 0; x < image->GetWidth(); ++x)
            for (int c = 0; c < 3; ++c)
                row[3 * x + c] = std::uint8_t(x / 2 + y * (c + 1) + int(random() % 5));
        std::fill_n(image->AlphaScanline(y), image->GetWidth(), std::uint8_t(255 - y % 3));
    }
    return image;
}

// zlib over the whole input in one call with the given level and strategy, 15 window bits and
// memory level 8.
TBytes ZlibCompress(const TBytes& input, int level, int strategy)
{
    z_stream z{};
    // Sets 15 window bits and memory level 8, with the level and strategy under test.
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, MAX_WBITS, 8, strategy), Z_OK);
    // deflateBound gives room for the whole output, so a single Z_FINISH call must reach
    // Z_STREAM_END.
    TBytes out(deflateBound(&z, uLong(input.size())));
    z.next_in = const_cast<Bytef*>(input.data());
    z.avail_in = uInt(input.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    // Cut to what deflate wrote (erase only shrinks: no fill for the compiler to doubt).
    out.erase(out.end() - std::ptrdiff_t(z.avail_out), out.end());
    deflateEnd(&z);
    return out;
}

TEST(ImageDataWriter, DefaultSavesUseZlibsDefaultStrategyAndMemoryLevelEight)
{
    auto gradient = GradientImage(300, 120, 11);
    TPngImage& image = *gradient;
    // A fresh image uses the default strategy and the zlib engine.
    EXPECT_EQ(image.CompressionStrategy(), TCompressionStrategy::csDefault);
    EXPECT_EQ(image.DeflateEngine(), TDeflateEngine::deZlib);
    for (int level : {1, 4, 6, 7, 9}) {
        SCOPED_TRACE(level);
        image.SetCompressionLevel(level);
        const TBytes stream = IdatStream(ParseChunks(Save(image)));
        // Recompressing the saved scanlines in one zlib call with the same level and default
        // strategy must give the same bytes. The writer's stream therefore matches whole-buffer
        // zlib at memory level 8.
        EXPECT_EQ(stream, ZlibCompress(Inflate(stream), level, Z_DEFAULT_STRATEGY));
    }
}

TEST(ImageDataWriter, FilteredStrategyWritesTheSameScanlinesInAnotherValidStream)
{
    for (auto method : {TInterlaceMethod::imNone, TInterlaceMethod::imAdam7}) {
        auto gradient = GradientImage(300, 120, 12);
        TPngImage& image = *gradient;
        image.SetInterlaceMethod(method);
        const TBytes byDefault = IdatStream(ParseChunks(Save(image)));
        image.SetCompressionStrategy(TCompressionStrategy::csFiltered);
        const TBytes filtered = IdatStream(ParseChunks(Save(image)));
        ASSERT_GE(filtered.size(), 2u);
        // 0x78 is CM = 8 (deflate) with CINFO = 7, a 2^15-byte window.
        EXPECT_EQ(filtered[0], 0x78) << "deflate with a 32 KiB window";
        // The header is valid only when the two bytes, read as a big-endian number, are a multiple
        // of 31.
        EXPECT_EQ((filtered[0] * 256 + filtered[1]) % 31, 0) << "zlib header check";
        EXPECT_EQ(Inflate(filtered), Inflate(byDefault));   // Inflate also checks the Adler-32
        EXPECT_NE(filtered, byDefault) << "the strategy changed nothing";
        // The stream must also differ from what plain zlib at level 7 with Z_FILTERED writes for
        // the same scanlines.
        EXPECT_NE(filtered, ZlibCompress(Inflate(byDefault), 7, Z_FILTERED)) << "the match chain is not halved";
    }
}

class LibdeflateEngine : public testing::Test {
protected:
    void SetUp() override
    {
        // The libdeflate tests are skipped, not failed, when the build lacks the engine.
        if (!TPngImage::DeflateEngineAvailable(TDeflateEngine::deLibdeflate))
            GTEST_SKIP() << "built without libdeflate";
    }
};

// 300 x 120 RGBA rows with Sub: 120 x 1201 = 144 120 filtered bytes.
TEST_F(LibdeflateEngine, FallsBackToStreamingZlibBeyondTheMemoryBudget)
{
    // 300 RGBA pixels give 1200 bytes plus one filter byte per row. 120 rows give 144 120 bytes.
    constexpr std::size_t Filtered = 120 * 1201;
    for (auto strategy : {TCompressionStrategy::csDefault, TCompressionStrategy::csFiltered}) {
        auto gradient = GradientImage(300, 120, 14);
        TPngImage& image = *gradient;
        image.SetCompressionStrategy(strategy);
        const TBytes byZlib = Save(image);
        image.SetDeflateEngine(TDeflateEngine::deLibdeflate);
        // The default budget is 64 MiB.
        EXPECT_EQ(image.DeflateMemoryBudget(), std::size_t(64) << 20);
        // Budgets of 0, 1000 and exactly the filtered size are all too small for libdeflate. Each
        // save must then equal the streaming zlib save byte for byte, with the image's own
        // strategy.
        for (std::size_t budget : {std::size_t(0), std::size_t(1000), Filtered}) {
            SCOPED_TRACE(budget);
            image.SetDeflateMemoryBudget(budget);
            EXPECT_EQ(Save(image), byZlib) << "not the zlib save with the image's strategy";
        }
        // 2 x 144 120 + 4096 = 292 336 bytes is enough, so libdeflate runs. Its stream differs,
        // yet it holds the same scanlines.
        image.SetDeflateMemoryBudget(2 * Filtered + 4096);
        const TBytes byLibdeflate = Save(image);
        EXPECT_NE(byLibdeflate, byZlib);
        EXPECT_EQ(SavedScanlines(image), Inflate(IdatStream(ParseChunks(byZlib))));
    }
}

// --- What every deflate engine writes ----------------------------------------------------

// The tests below run once with each engine a save can use: zlib's stream, and libdeflate over
// the whole image where the build has it.
class DeflateEngines : public testing::TestWithParam<TDeflateEngine> {
protected:
    void SetUp() override
    {
        // The zlib case always runs. The libdeflate case is skipped when the build lacks it.
        if (!TPngImage::DeflateEngineAvailable(GetParam()))
            GTEST_SKIP() << "built without this engine";
    }
    // image, to be saved with the engine under test.
    std::unique_ptr<TPngImage> WithEngine(std::unique_ptr<TPngImage> image) const
    {
        // Sets the engine on the image and hands it back, so it can wrap a factory call.
        image->SetDeflateEngine(GetParam());
        return image;
    }
};

TEST_P(DeflateEngines, FillsEveryChunkButTheLastForManyImageSizes)
{
    // Heights 20, 27, ..., 118 give 18 020 to 106 318 scanline bytes, so one or two chunks. Each
    // height also seeds its own noise.
    for (int height = 20; height <= 120; height += 7) {
        SCOPED_TRACE(height);
        auto noise = WithEngine(NoiseImage(300, height, unsigned(height)));
        // 300 RGB pixels give 900 bytes plus the filter byte per row.
        CheckChunksFullButTheLast(*noise, std::size_t(height) * (900 + 1));
    }
}

// The compressed stream does not depend on where it is cut, so a save with one huge chunk
// gives the exact size, and a chunk size dividing it must give full chunks only. Sizes and
// contents both vary: libdeflate stores noise in stored blocks, whose size depends on the
// image size only.
TEST_P(DeflateEngines, WritesOnlyFullChunksWhenDataAreAnExactMultipleOfMaxIdatSize)
{
    // Widths 400 to 439 at 250 rows vary both size and content. The first width whose compressed
    // size is divisible by 2, 3 or 4 ends the test.
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE("image " + std::to_string(i));
        auto noise = WithEngine(NoiseImage(400 + i, 250, unsigned(i + 1)));   // about 300 000 compressed bytes
        if (CheckFullChunksAtADivisor(*noise))
            return;
    }
    FAIL() << "no image size gave a compressed size divisible by 2, 3 or 4";
}

TEST_P(DeflateEngines, WritesStoredBlocksAtLevelZero)
{
    auto noise = WithEngine(NoiseImage(100, 50, 3));
    TPngImage& image = *noise;
    // Level 0 with None rows gives stored blocks over the raw scanlines.
    image.SetCompressionLevel(0);
    image.SetFilters({TFilter::pfNone});
    const TBytes stream = IdatStream(ParseChunks(Save(image)));
    ASSERT_GT(stream.size(), 3u);
    // Byte 2 is the first deflate byte after the two-byte zlib header. Bits 1 and 2 are BTYPE, and
    // 00 means stored.
    EXPECT_EQ(stream[2] & 0x06, 0) << "block type of the first deflate block";
    const TBytes scanlines = Inflate(stream);
    // 100 RGB pixels give 300 bytes plus the filter byte, over 50 rows.
    ASSERT_EQ(scanlines.size(), 50u * 301u);
    // Stored blocks add headers and never shrink data, so the stream is at least as long as the
    // scanlines.
    EXPECT_GE(stream.size(), scanlines.size());
    for (int y = 0; y < 50; ++y)
        EXPECT_EQ(scanlines[std::size_t(y) * 301], FILTER_NONE);
}

// Smooth gradients with a little noise, the content the search settings of each level are
// tuned for, opaque and with an alpha that changes from row to row; level 0 gives the
// reference scanlines.
TEST_P(DeflateEngines, EveryLevelWritesTheSameScanlinesAndPhotographLikeRowsShrink)
{
    // This image matches GradientImage's colour formula, but its alpha is always 255.
    auto opaque = TPngImage::CreateBlank(COLOR_RGBALPHA, 8, 300, 120);
    std::mt19937 random(11);
    for (int y = 0; y < opaque->GetHeight(); ++y) {
        std::uint8_t* row = opaque->Scanline(y);
        for (int x = 0; x < opaque->GetWidth(); ++x)
            for (int c = 0; c < 3; ++c)
                row[3 * x + c] = std::uint8_t(x / 2 + y * (c + 1) + int(random() % 5));
        std::fill_n(opaque->AlphaScanline(y), opaque->GetWidth(), std::uint8_t(255));
    }
    std::unique_ptr<TPngImage> images[] = {std::move(opaque), GradientImage(300, 120, 13)};
    for (auto& image : images) {
        image->SetDeflateEngine(GetParam());
        image->SetCompressionLevel(0);
        // The level 0 save is the reference: any level must inflate to exactly these bytes.
        const TBytes reference = SavedScanlines(*image);
        for (int level = 1; level <= 9; ++level) {
            SCOPED_TRACE(level);
            image->SetCompressionLevel(level);
            const TBytes compressed = IdatStream(ParseChunks(Save(*image)));
            EXPECT_EQ(Inflate(compressed), reference);
            // Every level from 1 to 9 must at least halve this content.
            EXPECT_LT(compressed.size(), reference.size() / 2);
            // With libdeflate, the zlib save at the same level must differ, which shows the engine
            // setting took effect.
            if (GetParam() == TDeflateEngine::deLibdeflate) {
                image->SetDeflateEngine(TDeflateEngine::deZlib);
                EXPECT_NE(compressed, IdatStream(ParseChunks(Save(*image)))) << "the save did not use libdeflate";
                // The engine under test is restored before the next level.
                image->SetDeflateEngine(GetParam());
            }
        }
    }
}

TEST_P(DeflateEngines, WritesOneFilterBytePerRowForAnImageWithoutColumns)
{
    // Readers take one lone filter byte per row of such an image; what we write must load again.
    const TBytes file = TestSupport::PngBuilder().IHDR(0, 4, 8, COLOR_GRAYSCALE).IDAT({0, 0, 0, 0}).IEND().Bytes();
    TPngImage image;
    TestSupport::Load(image, file);
    image.SetDeflateEngine(GetParam());
    const TBytes saved = Save(image);
    const auto chunks = ParseChunks(saved);
    ASSERT_EQ(IdatSizes(chunks).size(), 1u);
    // The saved stream must again hold one filter byte per row.
    EXPECT_EQ(Inflate(IdatStream(chunks)), TBytes({0, 0, 0, 0}));
    Platform::TMemoryStream again(saved);
    TPngImage reread;
    EXPECT_NO_THROW(reread.LoadFromStream(again));
    // Loading the saved file must succeed and keep the four rows.
    EXPECT_EQ(reread.Height(), 4);
}

TEST_P(DeflateEngines, WritesAValidEmptyStreamForAnImageWithoutRows)
{
    // Five columns but no rows, so there are no scanlines at all.
    const TBytes file = TestSupport::PngBuilder().IHDR(5, 0, 8, COLOR_RGB).IDAT({}).IEND().Bytes();
    for (auto method : {TInterlaceMethod::imNone, TInterlaceMethod::imAdam7}) {
        TPngImage image;
        TestSupport::Load(image, file);
        image.SetDeflateEngine(GetParam());
        image.SetInterlaceMethod(method);
        const auto chunks = ParseChunks(Save(image));
        ASSERT_EQ(IdatSizes(chunks).size(), 1u);
        // Even with nothing to compress, the IDAT holds a complete zlib stream, so it is never
        // empty.
        EXPECT_GE(IdatSizes(chunks)[0], 1u);
        EXPECT_TRUE(Inflate(IdatStream(chunks)).empty());
    }
}

TEST_P(DeflateEngines, ReportsACompressorThatCannotStartAsZlibError)
{
    Platform::TMemoryStream stream;
    TIDATCompressorSettings settings;
    // Level 42 is outside zlib's range, so the compressor cannot start with either engine.
    settings.Level = 42;
    settings.Engine = GetParam();
    // The message is the library's prefix followed by zlib's text for Z_STREAM_ERROR.
    const std::string expected = std::string(Messages::EPNGZLIBError) + std::string(ZlibErrorText(Z_STREAM_ERROR));
    TestSupport::ExpectThrowWithMessage<EPNGZLIBError>([&] { MakeIDATCompressor(stream, settings, 100); }, expected);
    // The failure comes before any byte is written.
    EXPECT_EQ(stream.Size(), 0);
}

TEST_P(DeflateEngines, ReportsAShortWriteOfTheStream)
{
    // 300 x 300 RGB noise is about 270 300 bytes, far over the stream's 100 000.
    auto noise = WithEngine(NoiseImage(300, 300, 2));
    TShortStream stream(100'000);
    EXPECT_THROW(noise->SaveToStream(stream), Platform::EWriteError);
}

// Noise (stored blocks with libdeflate) and gradients (compressed blocks), each image saved
// alone, then all together.
TEST_P(DeflateEngines, SavesDifferentImagesOnSeveralThreadsAtOnce)
{
    // Even indices are noise and odd ones gradients. Sizes and seeds vary with i, so no two images
    // are alike.
    constexpr int Count = 12;
    const TDeflateEngine engine = GetParam();
    const auto save = [engine](int i) {
        auto image = i % 2 == 0 ? NoiseImage(200 + i / 2, 150, unsigned(i / 2))
                                : GradientImage(200 + i / 2, 150, unsigned(i / 2));
        image->SetDeflateEngine(engine);
        // All five filters are allowed, so the per-row filter choice also runs on every thread.
        image->SetFilters({TFilter::pfNone, TFilter::pfSub, TFilter::pfUp, TFilter::pfAverage, TFilter::pfPaeth});
        return Save(*image);
    };
    std::vector<TBytes> alone;
    // The single-threaded saves come first and give the expected bytes.
    for (int i = 0; i < Count; ++i)
        alone.push_back(save(i));
    std::vector<std::future<TBytes>> together;
    for (int i = 0; i < Count; ++i)
        together.push_back(std::async(std::launch::async, save, i));
    for (int i = 0; i < Count; ++i)
        EXPECT_EQ(together[std::size_t(i)].get(), alone[std::size_t(i)]) << i;
}

INSTANTIATE_TEST_SUITE_P(ImageDataWriter, DeflateEngines,
                         testing::Values(TDeflateEngine::deZlib, TDeflateEngine::deLibdeflate),
                         [](const testing::TestParamInfo<TDeflateEngine>& engine) {
                             // These names become the suffixes of the parameterised tests.
                             return engine.param == TDeflateEngine::deZlib ? "Zlib" : "Libdeflate";
                         });

TEST(ImageDataWriter, CopiesTakeTheCompressorSettings)
{
    auto gradient = GradientImage(20, 10, 15);
    gradient->SetDeflateEngine(TDeflateEngine::deLibdeflate);
    gradient->SetCompressionStrategy(TCompressionStrategy::csFiltered);
    // 12345 is an arbitrary value to see the budget carried over.
    gradient->SetDeflateMemoryBudget(12345);
    TPngImage copy;
    copy.Assign(gradient.get());
    EXPECT_EQ(copy.DeflateEngine(), TDeflateEngine::deLibdeflate);
    EXPECT_EQ(copy.CompressionStrategy(), TCompressionStrategy::csFiltered);
    EXPECT_EQ(copy.DeflateMemoryBudget(), 12345u);
    // With the same settings the copy must save the same file byte for byte.
    EXPECT_EQ(Save(copy), Save(*gradient));
}

} // namespace

// A worker's scratch carries buffers and the compressor from save to save: each save must
// still write exactly what a save with buffers of its own writes, whatever came before it
// (a larger image, another level, a save that failed half-way, a save that fell back to zlib).
TEST_F(LibdeflateEngine, ASharedScratchWritesWhatEachSaveWritesAlone)
{
    // One save in the sequence, with its image, level and libdeflate memory budget.
    struct TStep {
        const char* Name;
        std::unique_ptr<TPngImage> Image;
        int Level;
        std::size_t Budget;
    };
    std::vector<TStep> steps;
    // The large image comes first, so every later save runs in buffers grown for a bigger one.
    steps.push_back({"large noise", NoiseImage(400, 300, 5), 7, DefaultDeflateMemoryBudget});
    steps.push_back({"small gradient", GradientImage(120, 40, 6), 7, DefaultDeflateMemoryBudget});
    steps.push_back({"gradient at level 1", GradientImage(300, 120, 7), 1, DefaultDeflateMemoryBudget});
    steps.push_back({"stored blocks", GradientImage(90, 70, 8), 0, DefaultDeflateMemoryBudget});
    // A budget of 1000 forces the zlib fallback between libdeflate saves.
    steps.push_back({"beyond the budget", GradientImage(200, 50, 9), 7, 1000});
    steps.push_back({"level 9", NoiseImage(64, 64, 10), 9, DefaultDeflateMemoryBudget});

    TDeflateScratch scratch;
    // A new scratch holds no memory until a save uses it.
    EXPECT_EQ(scratch.HeldBytes(), 0u);
    std::size_t held = 0;
    for (auto& step : steps) {
        SCOPED_TRACE(step.Name);
        TPngImage& image = *step.Image;
        image.SetDeflateEngine(TDeflateEngine::deLibdeflate);
        image.SetCompressionLevel(step.Level);
        image.SetDeflateMemoryBudget(step.Budget);
        // Saved before the scratch is attached, this is the reference output.
        const TBytes alone = Save(image);

        image.SetDeflateScratch(&scratch);
        EXPECT_EQ(Save(image), alone);
        // A save that fails on the way leaves the scratch fit for the next one.
        TShortStream shortStream(60);
        EXPECT_THROW(image.SaveToStream(shortStream), Platform::EWriteError);
        // The save after a failed one must still match the reference.
        EXPECT_EQ(Save(image), alone);
        // Detached again so the next step's reference save uses buffers of its own.
        image.SetDeflateScratch(nullptr);

        // Kept, never given back, between saves: at least the largest save's filtered rows.
        EXPECT_GE(scratch.HeldBytes(), held);
        held = scratch.HeldBytes();
    }
    // 300 rows of 1 + 400 x 3 bytes, 360 300 in all, are the first image's filtered rows. The
    // scratch must keep at least that.
    EXPECT_GE(held, std::size_t(300) * (1 + 400 * 3));   // the noise image's RGB rows

    // A copy may be saved on another thread: it does not borrow the source's scratch.
    steps[0].Image->SetDeflateScratch(&scratch);
    TPngImage copy;
    copy.Assign(steps[0].Image.get());
    // Assign must leave the copy without a scratch, even though the source had one attached.
    EXPECT_EQ(copy.DeflateScratch(), nullptr);
}
