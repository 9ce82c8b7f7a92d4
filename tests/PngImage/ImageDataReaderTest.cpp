#include "Imaging/PNGImage/Filters.h"
#include "Imaging/PNGImage/ImageDataReader.h"
#include "Imaging/PNGImage/Interlace.h"
#include "Imaging/PNGImage/PngImage.h"
#include "Imaging/PNGImage/i18n/fr/PngMessages.h"
#include "Platform/Classes.h"
#include "Support/PngBuilder.h"
#include "Support/ReferenceDecoder.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace Imaging;
using Platform::TMemoryStream;
using TestSupport::Deflate;
using TestSupport::PngBuilder;
using TestSupport::StoredPixel;
using TestSupport::StoredPixels;
using TestSupport::TBytes;

namespace {

void Load(TPngImage& image, const TBytes& bytes)
{
    TMemoryStream stream(bytes);
    image.LoadFromStream(stream);
}

// Scanlines with filter type 0 of an image whose pixel (x, y) has the value pixel(x, y),
// bitsPerPixel wide (samples of a pixel high to low, 16-bit samples high byte first), packed
// most significant bits first, in straight or Adam7 order.
TBytes RawScanlines(int width, int height, int bitsPerPixel, bool interlaced,
                    const std::function<std::uint64_t(int, int)>& pixel)
{
    TBytes out;
    const auto row = [&](int y, int x0, int dx) {
        out.push_back(0);
        unsigned acc = 0;
        int bits = 0;
        for (int x = x0; x < width; x += dx) {
            const std::uint64_t value = pixel(x, y);
            for (int b = bitsPerPixel - 1; b >= 0; --b) {
                acc = acc << 1 | unsigned((value >> b) & 1);
                if (++bits == 8) {
                    out.push_back(std::uint8_t(acc));
                    acc = 0;
                    bits = 0;
                }
            }
        }
        if (bits > 0)
            out.push_back(std::uint8_t(acc << (8 - bits)));
    };
    if (!interlaced) {
        for (int y = 0; y < height; ++y)
            row(y, 0, 1);
        return out;
    }
    for (int pass = 0; pass < 7; ++pass) {
        if (Adam7PassWidth(pass, width) == 0)
            continue;
        const TAdam7Pass& p = Adam7Passes[std::size_t(pass)];
        for (int y = p.RowStart; y < height; y += p.RowIncrement)
            row(y, p.ColumnStart, p.ColumnIncrement);
    }
    return out;
}

TBytes Png(std::uint32_t width, std::uint32_t height, std::uint8_t depth, std::uint8_t colorType, const TBytes& raw,
           std::uint8_t interlace = 0, const TBytes& palette = {})
{
    PngBuilder builder;
    builder.IHDR(width, height, depth, colorType, interlace);
    if (!palette.empty())
        builder.Chunk("PLTE", palette);
    return builder.IDAT(raw).IEND().Bytes();
}

const TBytes FourColours = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};

TBytes RowBytes(const TPngImage& image, int y, std::size_t count)
{
    const std::uint8_t* row = image.Scanline(y);
    return TBytes(row, row + count);
}

// A zlib stream made of stored blocks of the given sizes (the last takes the rest), so that
// its exact length is known.
TBytes StoredZlib(const TBytes& data, const std::vector<std::size_t>& blocks)
{
    TBytes out = {0x78, 0x01};
    std::size_t at = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const std::size_t n = i + 1 == blocks.size() ? data.size() - at : blocks[i];
        out.push_back(i + 1 == blocks.size() ? 1 : 0);
        out.push_back(std::uint8_t(n));
        out.push_back(std::uint8_t(n >> 8));
        out.push_back(std::uint8_t(~n));
        out.push_back(std::uint8_t(~n >> 8));
        out.insert(out.end(), data.begin() + std::ptrdiff_t(at), data.begin() + std::ptrdiff_t(at + n));
        at += n;
    }
    const TBytes adler = TestSupport::BigEndian32(std::uint32_t(adler32(1, data.data(), uInt(data.size()))));
    out.insert(out.end(), adler.begin(), adler.end());
    return out;
}

TBytes RandomBytes(std::size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    TBytes bytes(count);
    for (auto& b : bytes)
        b = std::uint8_t(random());
    return bytes;
}

// An 8-bit RGB image 20 x 20 of random pixels, as filter-0 scanlines.
TBytes RandomRgbScanlines()
{
    const TBytes pixels = RandomBytes(20 * 20 * 3, 7);
    return RawScanlines(20, 20, 24, false, [&](int x, int y) {
        const std::size_t i = std::size_t(y * 20 + x) * 3;
        return std::uint64_t(pixels[i]) << 16 | std::uint64_t(pixels[i + 1]) << 8 | pixels[i + 2];
    });
}

// Stream splitting and chunk framing ---------------------------------------------------------

TEST(ImageDataReader, ZlibStreamSplitOverIdatChunksLoadsLikeOneChunk)
{
    const TBytes raw = RandomRgbScanlines();
    const TBytes zlib = Deflate(raw);
    TPngImage whole;
    Load(whole, PngBuilder().IHDR(20, 20, 8, 2).Chunk("IDAT", zlib).IEND().Bytes());

    PngBuilder split;
    split.IHDR(20, 20, 8, 2);
    for (const TBytes& piece : TestSupport::Split(zlib, {1, 0, 100, 8}))
        split.Chunk("IDAT", piece);
    TPngImage pieces;
    Load(pieces, split.IEND().Bytes());

    EXPECT_EQ(StoredPixels(pieces), StoredPixels(whole));
    EXPECT_EQ(RowBytes(whole, 0, 3), (TBytes{raw[3], raw[2], raw[1]}));
}

// The row reader: after the chunks before the image data the image has its header and layout
// but no planes; a straight image's rows come one per call into the caller's rows, in the
// store's layout (grey 8 bits: the samples as they are); an interlaced image is read whole.
TEST(ImageDataReader, TheRowReaderGivesTheRowsWhereTheCallerSays)
{
    for (const bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "Adam7" : "straight");
        const TBytes raw = RawScanlines(9, 7, 8, interlaced, [](int x, int y) { return std::uint64_t(10 * y + x); });
        TMemoryStream stream(PngBuilder().IHDR(9, 7, 8, 0, interlaced ? 1 : 0).IDAT(raw).Chunk("tEXt", {'a', 0, 'b'}).IEND().Bytes());
        TPngImage image;
        TPngRowReader reader(image, stream);
        ASSERT_TRUE(image.HeaderPresent());
        EXPECT_EQ(image.Header().ImageData(), nullptr);
        EXPECT_EQ(reader.Interlaced(), interlaced);
        if (interlaced) {
            EXPECT_THROW(reader.ReadRow({}), std::logic_error);
            reader.ReadImage();
            for (int y = 0; y < 7; ++y)
                for (int x = 0; x < 9; ++x)
                    ASSERT_EQ(image.Scanline(y)[x], 10 * y + x) << x << "," << y;
        } else {
            std::vector<std::uint8_t> row(std::size_t(image.Header().BytesPerRow()));
            for (int y = 0; y < 7; ++y) {
                EXPECT_EQ(reader.NextRow(), y);
                ASSERT_TRUE(reader.ReadRow({row.data()}));
                for (int x = 0; x < 9; ++x)
                    ASSERT_EQ(row[std::size_t(x)], 10 * y + x) << x << "," << y;
            }
            EXPECT_FALSE(reader.ReadRow({row.data()}));
        }
        EXPECT_EQ(image.Chunks().Count(), 2u);   // IHDR, IDAT: the rest comes with Finish
        reader.Finish();
        EXPECT_EQ(image.Chunks().Count(), 4u);
        EXPECT_EQ(reader.BytesRead(), reader.StreamSize());
    }
}

// A damaged file read row by row raises where the load raises, after the rows the load stores:
// a wrong checksum right after the last row is met while that row is read, so it is not given
// (nor stored by the load).
TEST(ImageDataReader, TheRowReaderMeetsAFaultAfterTheRowsTheLoadStores)
{
    const TBytes raw = RawScanlines(9, 7, 8, false, [](int x, int y) { return std::uint64_t(10 * y + x); });
    TBytes zlib = Deflate(raw);
    zlib[zlib.size() - 1] ^= 1;   // the Adler-32
    const TBytes file = PngBuilder().IHDR(9, 7, 8, 0).Chunk("IDAT", zlib).IEND().Bytes();
    TPngImage loaded;
    EXPECT_THROW(Load(loaded, file), EPNGZLIBError);
    TMemoryStream stream(file);
    TPngImage image;
    TPngRowReader reader(image, stream);
    std::vector<std::uint8_t> row(std::size_t(image.Header().BytesPerRow()));
    int rows = 0;
    EXPECT_THROW(
        {
            while (reader.ReadRow({row.data()}))
                ++rows;
            reader.Finish();
        },
        EPNGZLIBError);
    EXPECT_EQ(rows, 6);
    EXPECT_EQ(loaded.Scanline(5)[8], 58);
    EXPECT_EQ(loaded.Scanline(6)[8], 0);
}

// A reader that has raised raises that same error again on every later call, whatever step
// met it: the rows (a damaged zlib stream), the end of the data (a wrong CRC after the last
// row), or a whole interlaced image.
TEST(ImageDataReader, TheRowReaderFailsForGoodAfterAnError)
{
    const TBytes raw = RawScanlines(9, 7, 8, false, [](int x, int y) { return std::uint64_t(10 * y + x); });
    TBytes badChecksum = Deflate(raw);
    badChecksum[badChecksum.size() - 1] ^= 1;   // the Adler-32
    const TBytes interlaced = RawScanlines(9, 7, 8, true, [](int x, int y) { return std::uint64_t(x + y); });
    TBytes truncated = Deflate(interlaced);
    truncated[truncated.size() / 2] ^= 0xFF;
    const struct {
        const char* Name;
        TBytes File;
    } cases[] = {
        {"zlib checksum", PngBuilder().IHDR(9, 7, 8, 0).Chunk("IDAT", badChecksum).IEND().Bytes()},
        {"CRC of the last IDAT", PngBuilder().IHDR(9, 7, 8, 0).Chunk("IDAT", Deflate(raw), 1).IEND().Bytes()},
        {"interlaced, damaged data", PngBuilder().IHDR(9, 7, 8, 0, 1).Chunk("IDAT", truncated).IEND().Bytes()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TMemoryStream stream(c.File);
        TPngImage image;
        TPngRowReader reader(image, stream);
        std::vector<std::uint8_t> row(std::size_t(image.Header().BytesPerRow()));
        std::string first;
        try {
            if (reader.Interlaced())
                reader.ReadImage();
            else
                while (reader.ReadRow({row.data()})) {
                }
            reader.Finish();
        } catch (const Platform::Exception& error) {
            first = std::string(typeid(error).name()) + error.what();
        }
        ASSERT_FALSE(first.empty()) << "the damage went unnoticed";
        const auto again = [&](const std::function<void()>& call) {
            try {
                call();
                ADD_FAILURE() << "a call after the error raised nothing";
            } catch (const Platform::Exception& error) {
                EXPECT_EQ(std::string(typeid(error).name()) + error.what(), first);
            }
        };
        if (!reader.Interlaced())
            again([&] { reader.ReadRow({row.data()}); });
        again([&] { reader.ReadImage(); });
        again([&] { reader.Finish(); });
        again([&] { reader.Finish(); });
    }
}

// Unfiltered scanlines (filter byte 0 first) filtered again row by row with the given types.
TBytes FilterScanlines(const TBytes& unfiltered, std::size_t rowBytes, std::size_t bpp, const std::vector<int>& types)
{
    TBytes out = unfiltered;
    const std::size_t stride = rowBytes + 1;
    const std::size_t rows = unfiltered.size() / stride;
    for (std::size_t y = 0; y < rows; ++y) {
        const std::uint8_t* row = unfiltered.data() + y * stride + 1;
        const std::uint8_t* prior = y > 0 ? unfiltered.data() + (y - 1) * stride + 1 : nullptr;
        const int type = types[y % types.size()];
        out[y * stride] = std::uint8_t(type);
        for (std::size_t i = 0; i < rowBytes; ++i) {
            const int a = i >= bpp ? row[i - bpp] : 0;
            const int b = prior ? prior[i] : 0;
            const int c = prior && i >= bpp ? prior[i - bpp] : 0;
            int predictor = 0;
            switch (type) {
            case 1: predictor = a; break;
            case 2: predictor = b; break;
            case 3: predictor = (a + b) / 2; break;
            case 4: predictor = PaethPredictor(std::uint8_t(a), std::uint8_t(b), std::uint8_t(c)); break;
            default: break;
            }
            out[y * stride + 1 + i] = std::uint8_t(row[i] - predictor);
        }
    }
    return out;
}

// A photograph-like image: smooth ramps with a little noise in every sample.
TBytes RampScanlines(int width, int height, int bitsPerPixel, unsigned seed)
{
    std::mt19937 random(seed);
    return RawScanlines(width, height, bitsPerPixel, false, [&](int x, int y) {
        std::uint64_t value = 0;
        for (int sample = 0; sample < bitsPerPixel / 8; ++sample)
            value = value << 8 | std::uint64_t((x * (sample + 1) + 3 * y + int(random() % 7)) & 0xFF);
        return value;
    });
}

struct TFilteredLayout {
    std::uint8_t Depth, ColorType;
    int BitsPerPixel;
};

// Runs of Paeth rows (read two at a time) mixed with the other types, in every pixel size.
TEST(ImageDataReader, FilteredRowsOfEveryKindLoadLikeUnfilteredOnes)
{
    const TFilteredLayout layouts[] = {{8, 2, 24}, {8, 6, 32}, {8, 0, 8}, {8, 4, 16}, {16, 2, 48}, {16, 6, 64}};
    const std::vector<int> patterns[] = {{4}, {4, 4, 1, 4, 2, 4, 4, 4, 3, 0, 4}, {1, 4}};
    for (const TFilteredLayout& layout : layouts)
        for (int height : {1, 2, 7, 10}) {
            const int width = 13;
            const std::size_t rowBytes = std::size_t(width * layout.BitsPerPixel / 8);
            const TBytes plain = RampScanlines(width, height, layout.BitsPerPixel, unsigned(height));
            TPngImage expected;
            Load(expected, Png(width, std::uint32_t(height), layout.Depth, layout.ColorType, plain));
            for (const auto& pattern : patterns) {
                SCOPED_TRACE("colour type " + std::to_string(layout.ColorType) + ", depth " +
                             std::to_string(layout.Depth) + ", height " + std::to_string(height) + ", pattern of " +
                             std::to_string(pattern.size()));
                const TBytes filtered = FilterScanlines(plain, rowBytes, std::size_t(layout.BitsPerPixel / 8), pattern);
                TPngImage image;
                Load(image, Png(width, std::uint32_t(height), layout.Depth, layout.ColorType, filtered));
                EXPECT_EQ(StoredPixels(image), StoredPixels(expected));
            }
        }
}

// Paeth rows are read ahead in pairs; when the data stop, or the chunk under the row read ahead
// turns out bad, every row before keeps what it would have had without reading ahead.
TEST(ImageDataReader, RowsBeforeAnEndOrAnErrorInsideAPaethPairAreStored)
{
    const int width = 11, height = 8;
    const std::size_t stride = 11 * 3 + 1;
    const TBytes plain = RampScanlines(width, height, 24, 5);
    const TBytes filtered = FilterScanlines(plain, stride - 1, 3, {4});
    TPngImage expected;
    Load(expected, Png(width, height, 8, 2, plain));
    const auto rowsOf = [](const TPngImage& image, int rows) {
        TBytes pixels = StoredPixels(image);
        pixels.resize(std::size_t(rows) * 11 * 3);
        return pixels;
    };

    // Data end in the middle of row 5 (read ahead of Paeth row 4): rows 0 to 4 are whole.
    const TBytes cut(filtered.begin(), filtered.begin() + std::ptrdiff_t(5 * stride + 10));
    TPngImage ended;
    EXPECT_THROW(Load(ended, PngBuilder().IHDR(width, height, 8, 2).Chunk("IDAT", StoredZlib(cut, {cut.size()})).IEND().Bytes()),
                 EPNGMissingMultipleIDAT);
    EXPECT_EQ(rowsOf(ended, 5), rowsOf(expected, 5));

    // The chunk holding the start of row 5 has a wrong CRC, found when row 5 needs the next one.
    const TBytes zlib = StoredZlib(filtered, {5 * stride + 10});
    const std::size_t split = 2 + 5 + 5 * stride + 10;   // zlib header, block header, the block
    PngBuilder builder;
    builder.IHDR(width, height, 8, 2);
    builder.Chunk("IDAT", TBytes(zlib.begin(), zlib.begin() + std::ptrdiff_t(split)), 1);
    builder.Chunk("IDAT", TBytes(zlib.begin() + std::ptrdiff_t(split), zlib.end()));
    TPngImage bad;
    EXPECT_THROW(Load(bad, builder.IEND().Bytes()), EPngInvalidCRC);
    EXPECT_EQ(rowsOf(bad, 5), rowsOf(expected, 5));
}

// Raw deflate data (no zlib header, no checksum) of data compressed against a preset
// dictionary: its first match reaches back into the dictionary, before anything a reader has.
TBytes RawDeflateAgainstDictionary(const TBytes& data, const TBytes& dictionary)
{
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    EXPECT_EQ(deflateSetDictionary(&z, dictionary.data(), uInt(dictionary.size())), Z_OK);
    TBytes out(deflateBound(&z, uLong(data.size())) + 16);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The rows a damaged zlib stream leaves are those a reader that inflates one row at a time
// completes before it meets the fault. The fixture: a 4 x 3 grey image whose stored deflate
// block ends exactly with row 1 and is followed by an invalid block header. zlib finds the
// header bad right after the last byte of row 1 with the input it already has, so row 1 is
// being read when the fault is found and only row 0 is stored. Where zlib must first read
// more input, or needs room to write before it can tell (a match reaching before the data),
// row 1 is complete first and stays.
TEST(ImageDataReader, DamagedStreamLeavesTheRowsARowByRowReaderCompletes)
{
    const TBytes fixture =
        TestSupport::ReadFileBytes(TestSupport::FixturePath("broken", "stored-block-ends-with-row-1-then-bad-block-header.png"));
    const TBytes twoRows = {0, 10, 20, 30, 40, 0, 50, 60, 70, 80};
    const TBytes storedBlock = {0x78, 0x01, 0x00, 10, 0, 0xF5, 0xFF};   // zlib header, stored block of 10 bytes
    const TBytes badHeader = {0x07, 0x00, 0x00};                       // final block of the undefined type 3
    TBytes head = storedBlock;
    head.insert(head.end(), twoRows.begin(), twoRows.end());
    TBytes dictionary(300, 0xEE);
    const TBytes laterRows = {0, 1, 2, 3, 4, 0, 5, 6, 7, 8};
    std::copy(laterRows.begin(), laterRows.end(), dictionary.begin());
    TBytes tooFarBack = head;
    const TBytes match = RawDeflateAgainstDictionary(laterRows, dictionary);
    tooFarBack.insert(tooFarBack.end(), match.begin(), match.end());

    const struct {
        const char* Name;
        TBytes File;
        int RowsKept;
    } cases[] = {
        {"fixture: bad header in the same input", fixture, 1},
        {"bad header in the next IDAT chunk", PngBuilder().IHDR(4, 3, 8, 0).Chunk("IDAT", head).Chunk("IDAT", badHeader).IEND().Bytes(), 2},
        {"match reaching before the data", PngBuilder().IHDR(4, 3, 8, 0).Chunk("IDAT", tooFarBack).IEND().Bytes(), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TPngImage image;
        TestSupport::ExpectThrowWithMessage<EPNGZLIBError>([&] { Load(image, c.File); },
                                                           std::string(Messages::EPNGZLIBError) + "data error (-3)");
        ASSERT_TRUE(image.HeaderPresent());
        EXPECT_EQ(RowBytes(image, 0, 4), (TBytes{10, 20, 30, 40}));
        EXPECT_EQ(RowBytes(image, 1, 4), c.RowsKept >= 2 ? (TBytes{50, 60, 70, 80}) : TBytes(4, 0));
        EXPECT_EQ(RowBytes(image, 2, 4), TBytes(4, 0));
    }
}

TEST(ImageDataReader, EmptyIdatChunksAfterTheLastByteAreSkipped)
{
    const TBytes zlib = Deflate(RandomRgbScanlines());
    const auto pieces = TestSupport::Split(zlib, {zlib.size() - 6});
    TPngImage image;
    Load(image, PngBuilder()
                    .IHDR(20, 20, 8, 2)
                    .Chunk("IDAT", pieces[0])
                    .Chunk("IDAT", {})
                    .Chunk("IDAT", {})
                    .Chunk("IDAT", pieces[1])
                    .IEND()
                    .Bytes());
    EXPECT_TRUE(image.HeaderPresent());
}

TEST(ImageDataReader, RejectsWrongCrcOnAMiddleIdatChunk)
{
    const auto pieces = TestSupport::Split(Deflate(RandomRgbScanlines()), {50, 50});
    TPngImage image;
    const TBytes file = PngBuilder()
                            .IHDR(20, 20, 8, 2)
                            .Chunk("IDAT", pieces[0])
                            .Chunk("IDAT", pieces[1], 1)
                            .Chunk("IDAT", pieces[2])
                            .IEND()
                            .Bytes();
    EXPECT_THROW(Load(image, file), EPngInvalidCRC);
}

TEST(ImageDataReader, RejectsWrongCrcOnTheLastIdatChunk)
{
    TPngImage image;
    const TBytes file =
        PngBuilder().IHDR(20, 20, 8, 2).Chunk("IDAT", Deflate(RandomRgbScanlines()), 1).IEND().Bytes();
    EXPECT_THROW(Load(image, file), EPngInvalidCRC);
}

TEST(ImageDataReader, IendWhileRowsAreMissingRaisesMissingIdat)
{
    const TBytes zlib = Deflate(RandomRgbScanlines(), 0);
    const TBytes half(zlib.begin(), zlib.begin() + std::ptrdiff_t(zlib.size() / 2));
    TPngImage image;
    EXPECT_THROW(Load(image, PngBuilder().IHDR(20, 20, 8, 2).Chunk("IDAT", half).IEND().Bytes()),
                 EPNGMissingMultipleIDAT);
    // The rows read before the error stay in the store.
    ASSERT_TRUE(image.HeaderPresent());
    const TBytes raw = RandomRgbScanlines();
    EXPECT_EQ(RowBytes(image, 0, 3), (TBytes{raw[3], raw[2], raw[1]}));
}

TEST(ImageDataReader, ZlibStreamEndingBeforeTheImageRaisesMissingIdat)
{
    const TBytes raw = RawScanlines(4, 4, 8, false, [](int x, int y) { return std::uint64_t(x + 4 * y); });
    const TBytes twoRows(raw.begin(), raw.begin() + 10);
    TPngImage image;
    EXPECT_THROW(Load(image, Png(4, 4, 8, 0, twoRows)), EPNGMissingMultipleIDAT);
}

TEST(ImageDataReader, PresetDictionaryRaisesZlibErrorNeedDictionary)
{
    // Header 78 20: deflate, preset dictionary flag set, then the dictionary's Adler-32.
    const TBytes zlib = {0x78, 0x20, 0x00, 0x00, 0x00, 0x01, 0x03, 0x00};
    TPngImage image;
    TestSupport::ExpectThrowWithMessage<EPNGZLIBError>(
        [&] { Load(image, PngBuilder().IHDR(4, 4, 8, 0).Chunk("IDAT", zlib).IEND().Bytes()); },
        std::string(Messages::EPNGZLIBError) + "need dictionary (2)");
}

TEST(ImageDataReader, CorruptDeflateBlockRaisesZlibDataError)
{
    // A final block of the undefined block type 3.
    const TBytes zlib = {0x78, 0x9C, 0x07, 0x00, 0x00, 0x00, 0x00};
    TPngImage image;
    TestSupport::ExpectThrowWithMessage<EPNGZLIBError>(
        [&] { Load(image, PngBuilder().IHDR(4, 4, 8, 0).Chunk("IDAT", zlib).IEND().Bytes()); },
        std::string(Messages::EPNGZLIBError) + "data error (-3)");
}

TEST(ImageDataReader, BytesOfTheLastIdatAfterTheImageCountForItsCrc)
{
    // One IDAT of 3 x 65535 + 4 bytes: three full input blocks, then the 4 bytes of the
    // Adler-32 trailer, which the image does not need but its CRC covers.
    constexpr int Width = 49146, Height = 4;
    const TBytes raw = RawScanlines(Width, Height, 8, false, [](int x, int y) { return std::uint64_t((x ^ y) & 255); });
    const TBytes zlib = StoredZlib(raw, {65535, 65535, 0});
    ASSERT_EQ(zlib.size(), 3u * 65535 + 4);
    TPngImage image;
    Load(image, PngBuilder().IHDR(Width, Height, 8, 0).Chunk("IDAT", zlib).IEND().Bytes());
    EXPECT_EQ(image.Scanline(3)[Width - 1], std::uint8_t(((Width - 1) ^ 3) & 255));
}

TEST(ImageDataReader, StreamEndingInsideTheImageKeepsDecodedRowsAndRaisesCrcError)
{
    const TBytes raw = RawScanlines(16, 16, 8, false, [](int x, int y) { return std::uint64_t(1 + x + 16 * y); });
    // Cut inside the IDAT data: the stored deflate stream of level 0 keeps rows in order.
    const TBytes stored = PngBuilder().IHDR(16, 16, 8, 0).Chunk("IDAT", Deflate(raw, 0)).IEND().Bytes();
    const TBytes cut(stored.begin(), stored.begin() + 33 + 8 + 2 + 5 + 17 * 5);
    TPngImage image;
    EXPECT_THROW(Load(image, cut), EPngInvalidCRC);
    ASSERT_TRUE(image.HeaderPresent());
    EXPECT_EQ(image.Scanline(4)[0], 1 + 16 * 4);
    EXPECT_EQ(image.Scanline(15)[15], 0);
}

TEST(ImageDataReader, TruncatedHugeImageFailsQuicklyWithAComponentError)
{
    // 65535 x 65535 grey: 4 GiB of store that the data never reach.
    const TBytes rows = RandomBytes(3 * 65536, 3);
    TBytes raw;
    for (int y = 0; y < 3; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), rows.begin() + y * 65535, rows.begin() + (y + 1) * 65535);
    }
    TBytes zlib = Deflate(raw);
    zlib.resize(zlib.size() - 100);   // the stream is cut inside row 2
    TBytes file = PngBuilder().IHDR(65535, 65535, 8, 0).ChunkWithLength("IDAT", 0x7FFFFFF0u, zlib).Bytes();
    file.resize(file.size() - 4);   // no CRC: the file simply ends
    TPngImage image;
    const auto start = std::chrono::steady_clock::now();
    try {
        Load(image, file);
        ADD_FAILURE() << "no error";
    } catch (const Platform::Exception& error) {
        EXPECT_NE(dynamic_cast<const EPngInvalidCRC*>(&error), nullptr) << error.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    ASSERT_TRUE(image.HeaderPresent());
    EXPECT_EQ(image.Scanline(1)[100], rows[65535 + 100]);
}

// Row filters as the reader applies them ------------------------------------------------------

TEST(ImageDataReader, FirstRowIsUnfilteredAgainstZerosAndUnknownFilterTypesAreStored)
{
    struct Case {
        std::uint8_t Filter;
        TBytes Expected;
    };
    const Case cases[] = {
        {2, {10, 20, 30}},   // Up: unchanged
        {3, {10, 25, 42}},   // Average: half of the left byte added
        {4, {10, 30, 60}},   // Paeth: the left byte added
        {7, {10, 20, 30}},   // undefined type: taken as stored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.Filter));
        TPngImage image;
        Load(image, Png(3, 1, 8, 0, {c.Filter, 10, 20, 30}));
        EXPECT_EQ(RowBytes(image, 0, 3), c.Expected);
    }
}

// Pixel conversion -----------------------------------------------------------------------------

TEST(ImageDataReader, OneBitGreyRowIsCopiedAsStoredThenPadding)
{
    TPngImage image;
    Load(image, Png(10, 1, 1, 0, {0, 0xA5, 0xC0}));
    ASSERT_EQ(image.Header().BytesPerRow(), 4);
    EXPECT_EQ(RowBytes(image, 0, 4), (TBytes{0xA5, 0xC0, 0x00, 0x00}));
}

TEST(ImageDataReader, TwoBitPaletteIndicesBecomeFourBitIndices)
{
    TPngImage image;
    Load(image, Png(4, 1, 2, 3, {0, 0x1B}, 0, FourColours));
    EXPECT_EQ(RowBytes(image, 0, 2), (TBytes{0x01, 0x23}));
}

TEST(ImageDataReader, TwoBitGreyIsWidenedByBitReplicationInBothOrders)
{
    for (std::uint8_t interlace : {std::uint8_t(0), std::uint8_t(1)}) {
        SCOPED_TRACE(int(interlace));
        TPngImage image;
        Load(image, Png(4, 1, 2, 0, RawScanlines(4, 1, 2, interlace, [](int x, int) { return std::uint64_t(x); }),
                        interlace));
        EXPECT_EQ(RowBytes(image, 0, 2), (TBytes{0x05, 0xAF}));
    }
}

TEST(ImageDataReader, RgbSamplesAreStoredBlueGreenRed)
{
    TPngImage image;
    Load(image, Png(1, 1, 8, 2, {0, 10, 20, 30}));
    EXPECT_EQ(RowBytes(image, 0, 3), (TBytes{30, 20, 10}));
}

TEST(ImageDataReader, SixteenBitSamplesSplitIntoMainExtraAndAlphaPlanes)
{
    TPngImage rgba;
    Load(rgba, Png(1, 1, 16, 6, {0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}));
    EXPECT_EQ(RowBytes(rgba, 0, 3), (TBytes{0x9A, 0x56, 0x12}));
    EXPECT_EQ(TBytes(rgba.ExtraScanline(0), rgba.ExtraScanline(0) + 3), (TBytes{0xBC, 0x78, 0x34}));
    EXPECT_EQ(rgba.AlphaScanline(0)[0], 0xDE);

    TPngImage greyAlpha;
    Load(greyAlpha, Png(1, 1, 16, 4, {0, 0xA0, 0xB0, 0xC0, 0xD0}));
    EXPECT_EQ(StoredPixel(greyAlpha, 0, 0), (TBytes{0xA0, 0xC0, 0xB0}));   // main, alpha, extra
}

TEST(ImageDataReader, SixteenBitPaletteIsReadAsSixteenBitGrey)
{
    TPngImage image;
    Load(image, Png(2, 1, 16, 3, {0, 0x01, 0x02, 0x03, 0x04}, 0, FourColours));
    EXPECT_EQ(StoredPixel(image, 0, 0), (TBytes{0x01, 0x02}));
    EXPECT_EQ(StoredPixel(image, 1, 0), (TBytes{0x03, 0x04}));
}

TEST(ImageDataReader, GammaAppliesToRgbSamplesButNotToGreySamples)
{
    TBytes gamma100000 = TestSupport::BigEndian32(100000);
    TPngImage rgb;
    Load(rgb, PngBuilder()
                  .IHDR(1, 1, 8, 2)
                  .Chunk("gAMA", gamma100000)
                  .IDAT({0, 1, 128, 0})
                  .IEND()
                  .Bytes());
    EXPECT_EQ(RowBytes(rgb, 0, 3), (TBytes{0, 186, 21}));

    TPngImage grey;
    Load(grey, PngBuilder().IHDR(1, 1, 8, 0).Chunk("gAMA", gamma100000).IDAT({0, 128}).IEND().Bytes());
    EXPECT_EQ(grey.Scanline(0)[0], 128);
    EXPECT_EQ(grey.Header().BitmapInfo().bmiColors[128].rgbRed, 186);
}

// Adam7 -----------------------------------------------------------------------------------------

// The packed-pixel tables, indexed by bits per pixel: the mask of one pixel and the shift of
// the first pixel of a byte. Only 1, 4 and 8 bits are read (2-bit images are stored with 4);
// every other shift is 0.
TEST(ImageDataReader, Adam7BitTablesHoldMaskAndFirstShiftOfOneFourAndEightBits)
{
    EXPECT_EQ(BitTable, (std::array<int, 9>{0, 1, 3, 0, 15, 0, 0, 0, 255}));
    EXPECT_EQ(StartBit, (std::array<int, 9>{0, 7, 0, 0, 4, 0, 0, 0, 0}));
}

TEST(ImageDataReader, Adam7OneByOneReadsOnlyTheFirstPass)
{
    TPngImage image;
    Load(image, Png(1, 1, 8, 2, {0, 10, 20, 30}, 1));
    EXPECT_EQ(RowBytes(image, 0, 3), (TBytes{30, 20, 10}));
}

TEST(ImageDataReader, Adam7IgnoresBitsBeyondTheImageWidth)
{
    // 1-bit, 3 x 2: pass 0 (0,0), pass 3 (2,0), pass 5 (1,0), pass 6 row 1; spare bits all set.
    const TBytes raw = {0, 0xFF, 0, 0x7F, 0, 0xFF, 0, 0xBF};
    TPngImage image;
    Load(image, Png(3, 2, 1, 0, raw, 1));
    EXPECT_EQ(RowBytes(image, 0, 4), (TBytes{0xC0, 0, 0, 0}));
    EXPECT_EQ(RowBytes(image, 1, 4), (TBytes{0xA0, 0, 0, 0}));
}

// Interlaced and straight images of the same pixels give the same store, for every layout and
// for sizes where passes are empty or one pixel wide.
TEST(ImageDataReader, Adam7AndStraightOrderGiveTheSameStore)
{
    struct Format {
        std::uint8_t ColorType, BitDepth;
        int BitsPerPixel;
    };
    const Format formats[] = {{0, 1, 1},  {0, 2, 2},  {0, 4, 4},   {0, 8, 8},   {0, 16, 16}, {3, 1, 1},
                              {3, 2, 2},  {3, 4, 4},  {3, 8, 8},   {2, 8, 24},  {2, 16, 48}, {4, 8, 16},
                              {4, 16, 32}, {6, 8, 32}, {6, 16, 64}};
    const std::pair<int, int> sizes[] = {{1, 1}, {3, 8}, {13, 9}, {8, 1}, {1, 8}};
    std::mt19937_64 random(99);
    for (const Format& f : formats)
        for (auto [w, h] : sizes) {
            SCOPED_TRACE(std::to_string(f.ColorType) + "/" + std::to_string(f.BitDepth) + " " + std::to_string(w) +
                         "x" + std::to_string(h));
            std::vector<std::uint64_t> pixels(std::size_t(w * h));
            const std::uint64_t mask = f.BitsPerPixel == 64 ? ~0ull : (1ull << f.BitsPerPixel) - 1;
            for (auto& p : pixels)
                p = random() & mask;
            const auto pixel = [&](int x, int y) { return pixels[std::size_t(y * w + x)]; };
            const TBytes palette = f.ColorType == 3 ? RandomBytes(256 * 3, 5) : TBytes{};
            TPngImage straight, interlaced;
            Load(straight, Png(std::uint32_t(w), std::uint32_t(h), f.BitDepth, f.ColorType,
                               RawScanlines(w, h, f.BitsPerPixel, false, pixel), 0, palette));
            Load(interlaced, Png(std::uint32_t(w), std::uint32_t(h), f.BitDepth, f.ColorType,
                                 RawScanlines(w, h, f.BitsPerPixel, true, pixel), 1, palette));
            EXPECT_EQ(StoredPixels(interlaced), StoredPixels(straight));
        }
}

// Refused formats and empty images ------------------------------------------------------------

TEST(ImageDataReader, RgbWithFourBitsIsRefusedBeforeAnyPixelIsWritten)
{
    for (std::uint8_t interlace : {std::uint8_t(0), std::uint8_t(1)}) {
        SCOPED_TRACE(int(interlace));
        TPngImage image;
        EXPECT_THROW(Load(image, Png(2, 2, 4, 2, {0, 0xFF, 0xFF, 0xFF, 0, 0xFF, 0xFF, 0xFF}, interlace)),
                     EPNGInvalidBitDepth);
        ASSERT_TRUE(image.HeaderPresent());
        if (image.Scanline(0) != nullptr) {
            EXPECT_EQ(StoredPixels(image), TBytes(12, 0));
        }
    }
}

TEST(ImageDataReader, GreyWithThreeBitsHasNoStoreAndIsRefused)
{
    TPngImage image;
    EXPECT_THROW(Load(image, Png(8, 1, 3, 0, {0, 0xFF, 0xFF, 0xFF})), EPNGInvalidBitDepth);
    ASSERT_TRUE(image.HeaderPresent());
    EXPECT_EQ(image.Header().ImageData(), nullptr);
}

TEST(ImageDataReader, ZeroWidthOrHeightReadsTheDataAndWritesNoPixel)
{
    TPngImage noColumns;
    Load(noColumns, Png(0, 3, 8, 2, {0, 0, 0}));
    EXPECT_EQ(noColumns.Header().ImageData(), nullptr);

    TPngImage noRows;
    Load(noRows, Png(5, 0, 8, 6, {}));
    EXPECT_EQ(noRows.Header().ImageData(), nullptr);

    TPngImage interlaced;
    Load(interlaced, Png(0, 9, 16, 2, {}, 1));
    EXPECT_EQ(interlaced.Header().ImageData(), nullptr);
}

} // namespace

namespace {

// How a load of bytes ended under one inflater: the error's type and text ("" when it loaded),
// and every stored row of every plane.
struct TLoadOutcome {
    std::string Error;
    std::vector<TBytes> Rows;
    bool operator==(const TLoadOutcome&) const = default;
};

// Through a memory stream, or through a pipe (which cannot be read again).
TLoadOutcome LoadWith(TInflateEngine engine, const TBytes& bytes, bool pipe = false)
{
    TLoadOutcome outcome;
    TPngImage image;
    image.SetInflateEngine(engine);
    try {
        if (pipe)
            TestSupport::LoadThroughPipe(image, bytes);
        else
            Load(image, bytes);
    } catch (const Platform::Exception& error) {
        outcome.Error = std::string(typeid(error).name()) + ": " + error.what();
    }
    if (!image.HeaderPresent() || image.Header().ImageData() == nullptr)
        return outcome;
    const TChunkIHDR& header = image.Header();
    const auto row = [&](const std::uint8_t* at, std::size_t count) {
        outcome.Rows.push_back(at ? TBytes(at, at + count) : TBytes());
    };
    for (std::int64_t y = 0; y < std::int64_t(header.Height()); ++y) {
        row(header.ScanlineOf(y), std::size_t(header.BytesPerRow()));
        row(header.ExtraScanlineOf(y), std::size_t(header.BytesPerRow()));
        row(header.AlphaScanlineOf(y), header.Width());
    }
    return outcome;
}

// The data of every IDAT chunk of a file: where each starts and how long it is.
std::vector<std::pair<std::size_t, std::size_t>> IdatData(const TBytes& file)
{
    std::vector<std::pair<std::size_t, std::size_t>> chunks;
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::size_t length = std::size_t(file[at]) << 24 | std::size_t(file[at + 1]) << 16 |
                                   std::size_t(file[at + 2]) << 8 | file[at + 3];
        if (std::memcmp(&file[at + 4], "IDAT", 4) == 0)
            chunks.emplace_back(at + 8, length);
        at += 12 + length;
    }
    return chunks;
}

// Writes the CRC a chunk whose data start at dataAt should have.
void FixChunkCrc(TBytes& file, std::size_t dataAt, std::size_t length)
{
    const uLong crc = crc32(0, &file[dataAt - 4], uInt(length + 4));
    for (int i = 0; i < 4; ++i)
        file[dataAt + length + std::size_t(i)] = std::uint8_t(crc >> (24 - 8 * i));
}

} // namespace

// ISA-L reads the photograph's stream in large blocks and zlib row by row, yet a damaged stream
// leaves the same rows and the same error under both: deflate data changed at points spread
// over the image data (chunk CRCs made right, so the stream's own fault shows), a chunk CRC
// left wrong, the Adler-32 changed, the file cut short. Through a pipe too, which cannot be
// read again with zlib: there a file cut short inside the image data may lose the last one or
// two bytes zlib decodes (ISA-L gives back a group of literals whose last one is cut), so the
// last row stored, completed with zeros, may differ; every other row and the error are zlib's.
TEST(ImageDataReader, BothInflatersLeaveTheSameRowsAndErrorOnADamagedPhotograph)
{
    if (!TPngImage::InflateEngineAvailable(TInflateEngine::ieIsal))
        GTEST_SKIP() << "built without ISA-L";
    const TBytes original = TestSupport::ReadFileBytes(TestSupport::FixturePath("photos", "kodim23.png"));
    const auto chunks = IdatData(original);
    ASSERT_FALSE(chunks.empty());
    EXPECT_EQ(LoadWith(TInflateEngine::ieIsal, original), LoadWith(TInflateEngine::ieZlib, original));
    EXPECT_EQ(LoadWith(TInflateEngine::ieIsal, original).Error, "");

    std::vector<std::pair<std::string, TBytes>> damaged;
    std::size_t total = 0;
    for (const auto& [at, length] : chunks)
        total += length;
    for (int k = 0; k < 12; ++k) {
        // The k-th of 12 points of the image data, past the zlib header.
        std::size_t offset = 2 + (total - 6) * std::size_t(2 * k + 1) / 24;
        for (const auto& [at, length] : chunks) {
            if (offset >= length) {
                offset -= length;
                continue;
            }
            for (const bool fixCrc : {true, false}) {
                TBytes file = original;
                file[at + offset] ^= std::uint8_t(0x5A + k);
                if (fixCrc)
                    FixChunkCrc(file, at, length);
                damaged.emplace_back("byte " + std::to_string(at + offset) + (fixCrc ? "" : ", CRC left"), file);
            }
            damaged.emplace_back("cut at " + std::to_string(at + offset),
                                 TBytes(original.begin(), original.begin() + std::ptrdiff_t(at + offset)));
            break;
        }
    }
    const auto& [lastAt, lastLength] = chunks.back();
    TBytes adler = original;
    adler[lastAt + lastLength - 1] ^= 1;
    FixChunkCrc(adler, lastAt, lastLength);
    damaged.emplace_back("Adler-32", adler);

    for (const bool pipe : {false, true})
        for (const auto& [name, file] : damaged) {
            SCOPED_TRACE(name + (pipe ? ", through a pipe" : ""));
            // (A changed byte may still decode to the same pixels: then both load.)
            const TLoadOutcome isal = LoadWith(TInflateEngine::ieIsal, file, pipe);
            const TLoadOutcome zlib = LoadWith(TInflateEngine::ieZlib, file, pipe);
            if (!pipe || name.rfind("cut at", 0) != 0) {
                EXPECT_TRUE(isal == zlib) << isal.Error;
                continue;
            }
            EXPECT_EQ(isal.Error, zlib.Error);
            ASSERT_EQ(isal.Rows.size(), zlib.Rows.size());
            // The planes of one image row may differ: the last one zlib stored.
            const std::size_t planes = 3;
            std::size_t lastStored = 0;
            for (std::size_t at = 0; at < zlib.Rows.size(); ++at)
                if (std::any_of(zlib.Rows[at].begin(), zlib.Rows[at].end(), [](std::uint8_t b) { return b != 0; }))
                    lastStored = at / planes;
            for (std::size_t at = 0; at < zlib.Rows.size(); ++at) {
                if (at / planes == lastStored)
                    continue;
                EXPECT_EQ(isal.Rows[at], zlib.Rows[at]) << "plane row " << at << ", last row stored " << lastStored;
            }
        }
}
