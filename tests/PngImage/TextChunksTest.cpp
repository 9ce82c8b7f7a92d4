// Text, compressed text, time and physical-size chunks: parsed from files, rebuilt from their
// fields when written, and added through the image.
#include "FileChunks.h"
#include "Imaging/PNGImage/PngImage.h"
#include "Imaging/PNGImage/ZlibStream.h"
#include "Support/PngBuilder.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

using namespace Imaging;
using TestSupport::PngBuilder;
using TestSupport::TBytes;
using TestSupport::Save;
using FileChunks::Chunks;
using FileChunks::Types;

namespace {

// A 1 x 1 grey image with the given chunk between header and image data.
TBytes FileWith(const std::string& type, const TBytes& data)
{
    // Header of a 1 x 1, 8-bit grey picture, then the chunk under test, then one row of raw image
    // data: filter byte 0 followed by the single sample 0x80.
    return PngBuilder().IHDR(1, 1, 8, 0).Chunk(type, data).IDAT({0, 0x80}).IEND().Bytes();
}

// The image is returned on the heap so that tests can keep references to its chunks after the
// memory stream it was read from is gone.
std::unique_ptr<TPngImage> Load(const TBytes& file)
{
    auto image = std::make_unique<TPngImage>();
    Platform::TMemoryStream stream(file);
    image->LoadFromStream(stream);
    return image;
}

// The data of the only chunk of this type in the file.
TBytes DataOf(const TBytes& file, const std::string& type)
{
    // Every chunk of the type is counted. A test fails unless there is exactly one, but the data
    // of the last match is still returned, or nothing if there is none.
    TBytes found;
    int count = 0;
    for (const auto& chunk : Chunks(file))
        if (chunk.Type == type) {
            found = chunk.Data;
            ++count;
        }
    EXPECT_EQ(count, 1) << type;
    return found;
}

// The chunk of exactly class T (a zTXt is also a tEXt by class).
template <class T>
T& Only(TPngImage& image)
{
    // The name test comes before the cast so that only a chunk of exactly class T is taken. If
    // there are several, the last one wins. A missing chunk throws, so the test fails instead of
    // dereferencing null.
    T* found = nullptr;
    for (std::uint32_t i = 0; i < image.Chunks().Count(); ++i)
        if (image.Chunks().Item(i)->GetName() == T::ClassChunkName)
            found = dynamic_cast<T*>(image.Chunks().Item(i));
    if (found == nullptr)
        throw std::runtime_error("chunk missing");
    return *found;
}

// The characters are copied without a terminating zero, so separators must be added explicitly as
// {0}.
TBytes Bytes(const std::string& text)
{
    return TBytes(text.begin(), text.end());
}

TBytes Concat(std::initializer_list<TBytes> parts)
{
    TBytes all;
    for (const TBytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A failed decompression fails the test and reports its error text; whatever output was produced
// is still returned as a string.
std::string Inflated(const TBytes& compressed)
{
    std::vector<std::uint8_t> out;
    std::string error;
    EXPECT_TRUE(DecompressZLIB(compressed.data(), compressed.size(), out, error)) << error;
    return std::string(out.begin(), out.end());
}

// --- tEXt --------------------------------------------------------------------------------

TEST(TextChunks, ReadsAndWritesKeywordAndTextAsBytes)
{
    // Keyword, a zero separator, then text holding a byte above 127, a control byte and 0xFF; all
    // of them must survive unchanged when read and when written again.
    const TBytes data = Concat({Bytes("Comment"), {0}, Bytes("caf\xE9 \x01\xFF")});
    auto image = Load(FileWith("tEXt", data));
    EXPECT_EQ(Only<TChunktEXt>(*image).Keyword(), "Comment");
    EXPECT_EQ(Only<TChunktEXt>(*image).Text(), "caf\xE9 \x01\xFF");
    EXPECT_EQ(DataOf(Save(*image), "tEXt"), data);
}

TEST(TextChunks, TakesTextWithoutSeparatorAsKeyword)
{
    // With no zero byte, the whole data becomes the keyword and the text is empty. Writing it
    // again adds the separator.
    auto image = Load(FileWith("tEXt", Bytes("Title")));
    EXPECT_EQ(Only<TChunktEXt>(*image).Keyword(), "Title");
    EXPECT_EQ(Only<TChunktEXt>(*image).Text(), "");
    EXPECT_EQ(DataOf(Save(*image), "tEXt"), Concat({Bytes("Title"), {0}}));
}

TEST(TextChunks, KeepsFieldsEmptyForTextDataOfOneOrTwoBytes)
{
    // Data of one or two bytes leaves both fields empty, so the saved chunk is a single zero: an
    // empty keyword followed by its separator.
    for (const TBytes& data : {TBytes{'A'}, TBytes{'A', 0}}) {
        auto image = Load(FileWith("tEXt", data));
        EXPECT_EQ(Only<TChunktEXt>(*image).Keyword(), "");
        EXPECT_EQ(Only<TChunktEXt>(*image).Text(), "");
        EXPECT_EQ(DataOf(Save(*image), "tEXt"), TBytes{0});
    }
}

// --- zTXt --------------------------------------------------------------------------------

TEST(TextChunks, InflatesCompressedText)
{
    const std::string text(1000, 'z');
    // The compressed layout is keyword, zero separator, method byte 0, then a zlib stream; 1000
    // identical letters check that the full text is inflated.
    const TBytes data = Concat({Bytes("Description"), {0, 0}, TestSupport::Deflate(Bytes(text))});
    auto image = Load(FileWith("zTXt", data));
    EXPECT_EQ(Only<TChunkzTXt>(*image).Keyword(), "Description");
    EXPECT_EQ(Only<TChunkzTXt>(*image).Text(), text);
}

TEST(TextChunks, WritesCompressedTextThatInflatesBack)
{
    // The numbers i * 7919 % 997 vary enough that the compressed stream stays longer than 256
    // bytes, which the check after saving confirms.
    std::string text;
    for (int i = 0; i < 400; ++i)
        text += std::to_string(i * 7919 % 997) + ',';   // far longer than 256 compressed bytes
    TPngImage image(COLOR_GRAYSCALE, 8, 1, 1);
    image.AddzTXt("Log", text);
    const TBytes data = DataOf(Save(image), "zTXt");
    ASSERT_GT(data.size(), 5u + 256u);
    // Five leading bytes: the keyword "Log", its separator and compression method 0.
    EXPECT_EQ(TBytes(data.begin(), data.begin() + 5), Concat({Bytes("Log"), {0, 0}}));
    EXPECT_EQ(Inflated(TBytes(data.begin() + 5, data.end())), text);
}

TEST(TextChunks, ParsesCompressedTextOfThreeBytesAsPlainText)
{
    // Three bytes cannot hold a keyword, separator, method byte and stream, so they are read like
    // a text chunk: keyword "K", text "v".
    auto image = Load(FileWith("zTXt", {'K', 0, 'v'}));
    EXPECT_EQ(Only<TChunkzTXt>(*image).Keyword(), "K");
    EXPECT_EQ(Only<TChunkzTXt>(*image).Text(), "v");
}

TEST(TextChunks, EmptiesTextOfAnUnknownMethodAndWritesASpaceWithMethodZero)
{
    // Method byte 1 is not understood, so the text is left empty; on saving, method 0 is written
    // with the compressed form of one space.
    auto image = Load(FileWith("zTXt", Concat({Bytes("Key"), {0, 1}, TestSupport::Deflate(Bytes("hidden"))})));
    EXPECT_EQ(Only<TChunkzTXt>(*image).Keyword(), "Key");
    EXPECT_EQ(Only<TChunkzTXt>(*image).Text(), "");
    const TBytes data = DataOf(Save(*image), "zTXt");
    ASSERT_GT(data.size(), 5u);
    EXPECT_EQ(TBytes(data.begin(), data.begin() + 5), Concat({Bytes("Key"), {0, 0}}));
    EXPECT_EQ(Inflated(TBytes(data.begin() + 5, data.end())), " ");
}

TEST(TextChunks, LoadsCorruptCompressedTextAsEmptyText)
{
    // Byte 3 of the stream is flipped and its last two bytes are cut. Loading must not throw; the
    // chunk just keeps an empty text.
    TBytes stream = TestSupport::Deflate(Bytes("some words here"));
    stream[3] ^= 0xFF;
    stream.resize(stream.size() - 2);
    auto image = Load(FileWith("zTXt", Concat({Bytes("Key"), {0, 0}, stream})));
    EXPECT_EQ(Only<TChunkzTXt>(*image).Keyword(), "Key");
    EXPECT_EQ(Only<TChunkzTXt>(*image).Text(), "");
}

TEST(TextChunks, WritesEmptyCompressedTextAsOneSpaceAndReadsItBack)
{
    // Saving rewrites the empty text of the added chunk in memory as one space, and that space is
    // what comes back after a reload.
    auto image = Load(FileWith("tEXt", Concat({Bytes("a"), {0}, Bytes("b")})));
    image->AddzTXt("Empty", "");
    const TBytes file = Save(*image);
    EXPECT_EQ(Only<TChunkzTXt>(*image).Text(), " ");
    auto reloaded = Load(file);
    EXPECT_EQ(Only<TChunkzTXt>(*reloaded).Keyword(), "Empty");
    EXPECT_EQ(Only<TChunkzTXt>(*reloaded).Text(), " ");
}

// --- tIME and pHYs -----------------------------------------------------------------------

TEST(TextChunks, ReadsAndWritesTheTimeFields)
{
    // The year is big-endian, 0x07E8 = 2024. Second 60 is kept as given, not clamped.
    const TBytes data{0x07, 0xE8, 12, 31, 23, 59, 60};
    auto image = Load(FileWith("tIME", data));
    const TChunktIME& time = Only<TChunktIME>(*image);
    EXPECT_EQ(time.Year(), 2024);
    EXPECT_EQ(time.Month(), 12);
    EXPECT_EQ(time.Day(), 31);
    EXPECT_EQ(time.Hour(), 23);
    EXPECT_EQ(time.Minute(), 59);
    EXPECT_EQ(time.Second(), 60);
    EXPECT_EQ(DataOf(Save(*image), "tIME"), data);
}

TEST(TextChunks, IgnoresTimeDataOfTheWrongSizeAndWritesSevenZeroBytes)
{
    // Six bytes instead of seven set no field; the chunk still saves as seven zero bytes.
    auto image = Load(FileWith("tIME", {0x07, 0xE8, 1, 2, 3, 4}));
    EXPECT_EQ(Only<TChunktIME>(*image).Year(), 0);
    EXPECT_EQ(Only<TChunktIME>(*image).Second(), 0);
    EXPECT_EQ(DataOf(Save(*image), "tIME"), TBytes(7, 0));
}

TEST(TextChunks, ReadsPhysicalSizeBigEndianAndKeepsAnyUnitByte)
{
    // 0x00000B13 = 2835 and 0x01020304 are read big-endian. Unit byte 7 is outside the usual
    // values but is kept on read and on write.
    const TBytes data{0x00, 0x00, 0x0B, 0x13, 0x01, 0x02, 0x03, 0x04, 7};
    auto image = Load(FileWith("pHYs", data));
    ASSERT_TRUE(image->HasPixelInformation());
    EXPECT_EQ(image->PixelInformation().PPUnitX(), 2835u);
    EXPECT_EQ(image->PixelInformation().PPUnitY(), 0x01020304u);
    EXPECT_EQ(image->PixelInformation().UnitType(), TUnitType(7));
    EXPECT_EQ(DataOf(Save(*image), "pHYs"), data);
}

TEST(TextChunks, IgnoresPhysicalSizeDataOfTheWrongSize)
{
    // Eight bytes instead of nine leave the values at zero; saving writes nine zero bytes.
    auto image = Load(FileWith("pHYs", {0, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(image->PixelInformation().PPUnitX(), 0u);
    EXPECT_EQ(DataOf(Save(*image), "pHYs"), TBytes(9, 0));
}

TEST(TextChunks, AddsPhysicalSizeAfterTheHeaderWhenAskedForIt)
{
    // PixelInformation creates the chunk on first use (zero densities, metre unit) and returns the
    // same object afterwards. It is saved right after IHDR, ahead of the existing tEXt, with unit
    // byte 1.
    auto image = Load(FileWith("tEXt", Concat({Bytes("a"), {0}, Bytes("b")})));
    EXPECT_FALSE(image->HasPixelInformation());
    const TChunkpHYs& added = image->PixelInformation();
    EXPECT_EQ(added.PPUnitX(), 0u);
    EXPECT_EQ(added.PPUnitY(), 0u);
    EXPECT_EQ(added.UnitType(), TUnitType::utMeter);
    EXPECT_TRUE(image->HasPixelInformation());
    EXPECT_EQ(&image->PixelInformation(), &added);
    const TBytes file = Save(*image);
    EXPECT_EQ(Types(file), (std::vector<std::string>{"IHDR", "pHYs", "tEXt", "IDAT", "IEND"}));
    EXPECT_EQ(DataOf(file, "pHYs"), TBytes({0, 0, 0, 0, 0, 0, 0, 0, 1}));
}

// --- Adding text -------------------------------------------------------------------------

TEST(TextChunks, AddsTextChunksBeforeTheEndInCallOrder)
{
    // Text added to a new image goes after its IDAT and before IEND. A repeated keyword adds a
    // second chunk rather than replacing the first.
    TPngImage image(COLOR_RGB, 8, 2, 2);
    image.AddtEXt("Author", "first");
    image.AddtEXt("Author", "second");
    const TBytes file = Save(image);
    EXPECT_EQ(Types(file), (std::vector<std::string>{"IHDR", "IDAT", "tEXt", "tEXt", "IEND"}));
    const auto chunks = Chunks(file);
    EXPECT_EQ(chunks[2].Data, Concat({Bytes("Author"), {0}, Bytes("first")}));
    EXPECT_EQ(chunks[3].Data, Concat({Bytes("Author"), {0}, Bytes("second")}));
}

TEST(TextChunks, RefusesToAddTextToAnImageWithoutPicture)
{
    // Without a header, both kinds of text are refused and nothing is left behind in the chunk
    // list.
    TPngImage image;
    EXPECT_THROW(image.AddzTXt("Key", "text"), EPngError);
    EXPECT_THROW(image.AddtEXt("Key", "text"), EPngError);
    EXPECT_EQ(image.Chunks().Count(), 0u);
}

TEST(TextChunks, CopiesFieldsOnAssign)
{
    TPngImage image(COLOR_GRAYSCALE, 8, 1, 1);
    image.AddzTXt("Key", "value");
    // A chunk made for this image takes keyword and text from another zTXt through Assign, while
    // assigning a zTXt to a pHYs throws.
    TChunkzTXt copy(image);
    copy.Assign(Only<TChunkzTXt>(image));
    EXPECT_EQ(copy.Keyword(), "Key");
    EXPECT_EQ(copy.Text(), "value");
    TChunkpHYs size(image);
    EXPECT_THROW(size.Assign(copy), EPngError);
}

} // namespace
