// Blank images: the pairs accepted, the chunks made, a zeroed store, and files that the
// component and libpng both read back as all-zero samples.
#include "Imaging/PNGImage/PngImage.h"
#include "Support/PngBuilder.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

using namespace Imaging;
using TestSupport::TBytes;
using TestSupport::ChunkNames;

namespace {

// A colour type with the bit depth requested for it.
struct TPair {
    unsigned ColorType;
    unsigned BitDepth;
};

// The fifteen pairs the PNG standard allows: grey (0) at 1 to 16 bits; RGB (2), grey with alpha
// (4) and RGBA (6) at 8 or 16; palette (3) at 1 to 8.
const TPair ValidPairs[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                            {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};

// Found by Google Test through argument-dependent lookup to print a parameter in failure messages.
void PrintTo(const TPair& value, std::ostream* out)
{
    *out << "colour type " << value.ColorType << ", bit depth " << value.BitDepth;
}

// Builds test names such as Color3Depth4 from the parameter.
std::string PairName(const testing::TestParamInfo<TPair>& info)
{
    return "Color" + std::to_string(info.param.ColorType) + "Depth" + std::to_string(info.param.BitDepth);
}

// What libpng reads from a PNG stream, without any transformation: the header values and
// the raw rows.
struct TReference {
    bool Ok = false;
    png_uint_32 Width = 0, Height = 0;
    int BitDepth = 0, ColorType = 0;
    std::vector<TBytes> Rows;
};

// A cursor over the bytes for libpng's read callback; At is the next unread offset.
struct TMemoryReader {
    const TBytes* Bytes;
    std::size_t At;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t count)
{
    auto* reader = static_cast<TMemoryReader*>(png_get_io_ptr(png));
    // A read past the end calls png_error, which does not return but jumps to the setjmp in
    // ReadWithLibpng.
    if (reader->At + count > reader->Bytes->size())
        png_error(png, "read past the end");
    std::memcpy(out, reader->Bytes->data() + reader->At, count);
    reader->At += count;
}

void ReadWithLibpng(const TBytes& bytes, TReference& result)
{
    TMemoryReader reader{&bytes, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // The jump target must be set before the first libpng call that can fail; any error lands
    // here, frees the structures and leaves Ok false.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        result.Ok = false;
        return;
    }
    // No transformations are requested, so rows come back packed as stored; e.g. 5 RGB pixels at
    // 16 bits take 30 bytes.
    png_set_read_fn(png, &reader, &ReadFromMemory);
    png_read_info(png, info);
    result.Width = png_get_image_width(png, info);
    result.Height = png_get_image_height(png, info);
    result.BitDepth = png_get_bit_depth(png, info);
    result.ColorType = png_get_color_type(png, info);
    result.Rows.assign(result.Height, TBytes(png_get_rowbytes(png, info)));
    for (TBytes& row : result.Rows)
        png_read_row(png, row.data(), nullptr);
    // Reading to the end also makes libpng parse the chunks after the image data.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    result.Ok = true;
}

// True for a count of 0.
bool AllZero(const std::uint8_t* bytes, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

} // namespace

class TPngImageBlank : public testing::TestWithParam<TPair> {};

TEST_P(TPngImageBlank, HasTheChunksAndAZeroedStore)
{
    const TPair pair = GetParam();
    TPngImage image(pair.ColorType, pair.BitDepth, 7, 3);

    // Only palette images get a PLTE chunk, between IHDR and IDAT.
    const bool palette = pair.ColorType == COLOR_PALETTE;
    const std::vector<std::string> expected = palette ? std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"}
                                                      : std::vector<std::string>{"IHDR", "IDAT", "IEND"};
    EXPECT_EQ(ChunkNames(image), expected);
    if (palette) {
        // 2, 16 or 256: a blank made with 2 bits is a 4-bit image.
        EXPECT_EQ(image.Chunks().FindChunk<TChunkPLTE>()->Count(), 1 << (pair.BitDepth == 2 ? 4 : pair.BitDepth));
    }
    const TChunkIHDR& header = image.Header();
    EXPECT_EQ(header.Width(), 7u);
    EXPECT_EQ(header.Height(), 3u);
    EXPECT_EQ(header.ColorType(), pair.ColorType);
    // A requested depth of 2 is stored as 4, for grey as well as palette, so the palette holds 2,
    // 16, 16 or 256 entries for depths 1, 2, 4 and 8.
    EXPECT_EQ(header.BitDepth(), pair.BitDepth == 2 ? 4u : pair.BitDepth);
    EXPECT_EQ(header.InterlaceMethod(), 0);
    EXPECT_EQ(image.InterlaceMethod(), TInterlaceMethod::imNone);
    // The canvas draws on the header's image context.
    EXPECT_EQ(image.Canvas().Handle(), header.ImageDC());
    // The blank gamma table is the identity, entry i holding i.
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(image.GammaTable[std::size_t(i)], i);
    for (int y = 0; y < 3; ++y) {
        EXPECT_TRUE(AllZero(image.Scanline(y), std::size_t(header.BytesPerRow()))) << "row " << y;
        // Alpha rows hold one byte per pixel and are checked only when the image has them.
        if (const std::uint8_t* alpha = image.AlphaScanline(y)) {
            EXPECT_TRUE(AllZero(alpha, 7)) << "alpha row " << y;
        }
        if (const std::uint8_t* extra = image.ExtraScanline(y)) {
            EXPECT_TRUE(AllZero(extra, std::size_t(header.BytesPerRow()))) << "extra row " << y;
        }
    }
}

TEST_P(TPngImageBlank, SavedFileReadsBackAsAllZeroSamples)
{
    const TPair pair = GetParam();
    const unsigned storedDepth = pair.BitDepth == 2 ? 4 : pair.BitDepth;
    TPngImage image(pair.ColorType, pair.BitDepth, 5, 3);
    Platform::TMemoryStream stream;
    image.SaveToStream(stream);

    TPngImage again;
    // The stream is rewound so that loading starts at the signature.
    stream.SetPosition(0);
    again.LoadFromStream(stream);
    EXPECT_EQ(again.Width(), 5);
    EXPECT_EQ(again.Height(), 3);
    EXPECT_EQ(again.Header().ColorType(), pair.ColorType);
    EXPECT_EQ(again.Header().BitDepth(), storedDepth);
    for (int y = 0; y < 3; ++y) {
        EXPECT_TRUE(AllZero(again.Scanline(y), std::size_t(again.Header().BytesPerRow())));
        if (const std::uint8_t* alpha = again.AlphaScanline(y)) {
            EXPECT_TRUE(AllZero(alpha, 5));
        }
        if (const std::uint8_t* extra = again.ExtraScanline(y)) {
            EXPECT_TRUE(AllZero(extra, std::size_t(again.Header().BytesPerRow())));
        }
    }

    TReference reference;
    // libpng reads the same bytes on its own, so the file itself, not only the component's reader,
    // must hold zero samples.
    ReadWithLibpng(stream.Bytes(), reference);
    ASSERT_TRUE(reference.Ok);
    EXPECT_EQ(reference.Width, 5u);
    EXPECT_EQ(reference.Height, 3u);
    EXPECT_EQ(unsigned(reference.ColorType), pair.ColorType);
    EXPECT_EQ(unsigned(reference.BitDepth), storedDepth);
    for (const TBytes& row : reference.Rows)
        EXPECT_TRUE(AllZero(row.data(), row.size()));
}

// One instance of each test per valid pair.
INSTANTIATE_TEST_SUITE_P(EveryValidPair, TPngImageBlank, testing::ValuesIn(ValidPairs), PairName);

TEST(TPngImageBlank, InvalidPairsAndSizesAreRefused)
{
    // Bad pairs: palette at 16 bits; RGB, grey with alpha and RGBA at 4 bits; colour type 1; depth
    // 3. Bad sizes: zero or negative width or height. The constructor and CreateBlank must both
    // refuse each one with EPNGInvalidSpec.
    const struct {
        unsigned ColorType, BitDepth;
        int Width, Height;
    } cases[] = {{3, 16, 4, 4}, {2, 4, 4, 4}, {4, 4, 4, 4}, {6, 4, 4, 4}, {1, 8, 4, 4}, {0, 3, 4, 4},
                 {0, 8, 0, 4},  {0, 8, 4, 0}, {2, 8, -1, 4}, {2, 8, 4, -1}};
    for (const auto& row : cases) {
        SCOPED_TRACE(std::to_string(row.ColorType) + "/" + std::to_string(row.BitDepth) + " " +
                     std::to_string(row.Width) + "x" + std::to_string(row.Height));
        EXPECT_THROW(TPngImage(row.ColorType, row.BitDepth, row.Width, row.Height), EPNGInvalidSpec);
        EXPECT_THROW(TPngImage::CreateBlank(row.ColorType, row.BitDepth, row.Width, row.Height), EPNGInvalidSpec);
    }
}
