// Reading and writing whole PNG streams: signature, chunk walk, order rules, limits.
#include "FileChunks.h"
#include "Imaging/PNGImage/Crc.h"
#include "Imaging/PNGImage/PngImage.h"
#include "Support/PngBuilder.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

using namespace Imaging;
using TestSupport::PngBuilder;
using TestSupport::TBytes;
using TestSupport::Load;
using TestSupport::ChunkNames;

namespace {

// A 2 x 1 grey image: filter byte 0, then the two samples.
const TBytes GreyRows{0, 0x10, 0xF0};
// Returns a builder that already holds the signature and a header for a 2 x 1 image of 8-bit grey,
// so GreyRows is exactly one row: one filter byte and two samples. Each test appends its own
// chunks after it.
PngBuilder GreyStart()
{
    PngBuilder builder;
    builder.IHDR(2, 1, 8, COLOR_GRAYSCALE);
    return builder;
}

} // namespace

// The cases are an empty stream, the first 5 and first 7 signature bytes, and eight bytes of
// another format's header. Each must raise EPNGInvalidFileHeader and leave the image empty.
TEST(TPngImageLoad, ShortOrForeignStartIsNoPngHeader)
{
    const TBytes signature{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    const TBytes cases[] = {{}, TBytes(signature.begin(), signature.begin() + 5),
                            TBytes(signature.begin(), signature.begin() + 7), {'G', 'I', 'F', '8', '9', 'a', 0, 0}};
    for (const TBytes& bytes : cases) {
        SCOPED_TRACE(bytes.size());
        TPngImage image;
        EXPECT_THROW(Load(image, bytes), EPNGInvalidFileHeader);
        EXPECT_TRUE(image.Empty());
    }
}

// A complete signature passes the header check. The error then comes from the first chunk's
// length, which cannot be read, so it is EPngUnexpectedEnd and not EPNGInvalidFileHeader.
TEST(TPngImageLoad, SignatureAloneEndsUnexpectedly)
{
    TPngImage image;
    EXPECT_THROW(Load(image, PngBuilder().Bytes()), EPngUnexpectedEnd);
}

// The image starts as a 2 x 2 RGB image. Empty() afterwards shows that a refused load also clears
// what was there before, and does not merely leave it unchanged.
TEST(TPngImageLoad, FirstChunkOtherThanHeaderIsRefusedAndLeavesTheImageEmpty)
{
    TPngImage image(COLOR_RGB, 8, 2, 2);
    const TBytes file = PngBuilder().Chunk("gAMA", TestSupport::BigEndian32(45455)).IHDR(2, 1, 8, 0).IEND().Bytes();
    EXPECT_THROW(Load(image, file), EPNGIHDRNotFirst);
    EXPECT_TRUE(image.Empty());
}

// The error is raised only once IEND has been read. By then the header has built the store, which
// is why the chunk list holds IHDR and IEND and the width is 2.
TEST(TPngImageLoad, FileWithoutImageDataIsRefusedAfterItsEndChunk)
{
    TPngImage image;
    EXPECT_THROW(Load(image, GreyStart().IEND().Bytes()), EPNGNoImageData);
    EXPECT_EQ(ChunkNames(image), (std::vector<std::string>{"IHDR", "IEND"}));
    EXPECT_EQ(image.Width(), 2);
}

// The cHRM chunk is built with a wrong checksum, yet the load succeeds. Neither the chunk list nor
// the saved file's chunk types include cHRM.
TEST(TPngImageLoad, ChromaticityChunkIsDroppedEvenWithAWrongCrc)
{
    TPngImage image;
    const TBytes file = GreyStart().Chunk("cHRM", TBytes(32, 7), 1).IDAT(GreyRows).IEND().Bytes();
    Load(image, file);
    EXPECT_EQ(ChunkNames(image), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    Platform::TMemoryStream saved;
    image.SaveToStream(saved);
    EXPECT_EQ(FileChunks::Types(saved.Bytes()), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
}

// The load succeeds despite trailing bytes that do not form a chunk. Sample 0xF0 of pixel 1 shows
// up in all three colour bytes as 0xF0F0F0.
TEST(TPngImageLoad, BytesAfterTheEndChunkAreNotRead)
{
    TPngImage image;
    Load(image, GreyStart().IDAT(GreyRows).IEND().Raw({0xDE, 0xAD, 0xBE, 0xEF, 0, 0, 0}).Bytes());
    EXPECT_EQ(image.GetPixels(1, 0), 0xF0F0F0);
}

// The extra IDAT is neither decoded nor listed. Pixel 0 still reads as the first chunk's sample
// 0x10, repeated as 0x101010.
TEST(TPngImageLoad, ImageDataChunkAfterTheCompleteDataIsSkipped)
{
    TPngImage image;
    Load(image, GreyStart().IDAT(GreyRows).Chunk("IDAT", {0x03, 0x00}).IEND().Bytes());
    EXPECT_EQ(ChunkNames(image), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    EXPECT_EQ(image.GetPixels(0, 0), 0x101010);
}

// The PNG starts at offset 3, so the check succeeds only from position 3 and fails from 0. In
// every case the stream position is put back. A stream of only 5 signature bytes is too short and
// gives false.
TEST(TPngImageLoad, CanLoadFromStreamLooksAtTheSignatureAndKeepsThePosition)
{
    TBytes bytes{1, 2, 3};
    const TBytes png = GreyStart().IDAT(GreyRows).IEND().Bytes();
    bytes.insert(bytes.end(), png.begin(), png.end());
    Platform::TMemoryStream stream(bytes);
    stream.SetPosition(3);
    EXPECT_TRUE(TPngImage::CanLoadFromStream(stream));
    EXPECT_EQ(stream.Position(), 3);
    stream.SetPosition(0);
    EXPECT_FALSE(TPngImage::CanLoadFromStream(stream));
    EXPECT_EQ(stream.Position(), 0);

    Platform::TMemoryStream shortStream(TBytes(png.begin(), png.begin() + 5));
    EXPECT_FALSE(TPngImage::CanLoadFromStream(shortStream));
    EXPECT_EQ(shortStream.Position(), 0);
}

// A second header would replace the store that the other chunks already refer to.
TEST(TPngImageLoad, SecondHeaderChunkIsRefused)
{
    // The load throws, but the first header's store is still there: width 2 and grey colour type,
    // not the second header's 4 x 4 RGB.
    TPngImage image;
    const TBytes file = GreyStart().IHDR(4, 4, 8, COLOR_RGB).IDAT(GreyRows).IEND().Bytes();
    EXPECT_THROW(Load(image, file), EPngInvalidIHDR);
    EXPECT_EQ(image.Width(), 2);
    EXPECT_EQ(image.Header().ColorType(), COLOR_GRAYSCALE);
}

// A length the stream cannot hold is reported before any buffer is made for it.
TEST(TPngImageLoad, ChunkLengthPastTheStreamEndsUnexpectedly)
{
    // Each declared length is larger than what follows it: three payload bytes and an IEND chunk.
    // The lengths run from barely too long up to all ones, and one case is an IDAT.
    const struct {
        const char* Name;
        const char* Type;
        std::uint32_t Length;
    } cases[] = {{"2^31", "tEXt", 0x80000000u},
                 {"all ones", "bKGD", 0xFFFFFFFFu},
                 {"just under 2^31", "tEXt", 0x7FFFFFF0u},
                 {"a little longer than the stream", "zTXt", 1000},
                 {"image data of 2^31", "IDAT", 0x80000000u}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Name);
        TPngImage image;
        const TBytes file = GreyStart().ChunkWithLength(row.Type, row.Length, {'a', 0, 'b'}).IEND().Bytes();
        EXPECT_THROW(Load(image, file), EPngUnexpectedEnd);
    }
}

// The ancillary chunks sit between IHDR and IDAT, and tIME comes after IDAT. A save must keep the
// signature bytes and this exact type order, and reloading the saved file must give the same two
// pixels.
TEST(TPngImageSave, RoundTripKeepsTheChunkOrder)
{
    const TBytes file = PngBuilder()
                            .IHDR(2, 1, 8, COLOR_GRAYSCALE)
                            .Chunk("gAMA", TestSupport::BigEndian32(45455))
                            .Chunk("tEXt", {'T', 'i', 't', 'l', 'e', 0, 'x'})
                            .Chunk("bKGD", {0, 0x20})
                            .Chunk("pHYs", {0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1})
                            .IDAT(GreyRows)
                            .Chunk("tIME", {0x07, 0xE9, 1, 2, 3, 4, 5})
                            .IEND()
                            .Bytes();
    TPngImage image;
    Load(image, file);
    Platform::TMemoryStream saved;
    image.SaveToStream(saved);

    EXPECT_EQ(TBytes(saved.Bytes().begin(), saved.Bytes().begin() + 8), TBytes(file.begin(), file.begin() + 8));
    EXPECT_EQ(FileChunks::Types(saved.Bytes()), FileChunks::Types(file));
    TPngImage again;
    Load(again, saved.Bytes());
    EXPECT_EQ(again.GetPixels(0, 0), 0x101010);
    EXPECT_EQ(again.GetPixels(1, 0), 0xF0F0F0);
}

// Every chunk's CRC, read and written, is update_crc's: zlib's crc32 (its register complemented
// on entry and exit) whichever code computes it, over any split of the bytes, an empty piece
// (with or without a buffer) leaving the register as it was.
TEST(ChunkCrcCode, UpdateCrcIsZlibsCrcOverAnySplit)
{
    // A linear congruential generator with a fixed seed makes the 100000 bytes the same on every
    // run. Each byte is taken from bits 16 to 23 of the state.
    std::vector<std::uint8_t> bytes(100000);
    std::uint32_t seed = 12345;
    for (auto& byte : bytes) {
        seed = seed * 1103515245u + 12345u;
        byte = std::uint8_t(seed >> 16);
    }
    // The lengths include 0, values on both sides of 16, and the whole buffer. The split loop
    // below is checked at each of them.
    for (const std::size_t length : {std::size_t(0), std::size_t(1), std::size_t(3), std::size_t(15), std::size_t(16),
                                     std::size_t(17), std::size_t(255), std::size_t(4096), bytes.size()}) {
        SCOPED_TRACE(length);
        const std::uint32_t expected = std::uint32_t(crc32(0, bytes.data(), uInt(length)));
        EXPECT_EQ(~update_crc(0xFFFFFFFFu, bytes.data(), length), expected);
        std::uint32_t pieces = 0xFFFFFFFFu;
        // Piece sizes follow step = step * 3 % 977 + 1, giving 1, 4, 13, 40, 121, 364, 116 and so
        // on. std::min clips the last piece to the bytes left.
        for (std::size_t at = 0, step = 1; at < length; at += step, step = step * 3 % 977 + 1)
            pieces = update_crc(pieces, bytes.data() + at, std::min(step, length - at));
        EXPECT_EQ(~pieces, expected);
    }
    EXPECT_EQ(update_crc(0x1234ABCDu, nullptr, 0), 0x1234ABCDu);
    EXPECT_EQ(update_crc(0x1234ABCDu, bytes.data(), 0), 0x1234ABCDu);
    const std::uint8_t type[4] = {'I', 'E', 'N', 'D'};
    EXPECT_EQ(ChunkCrc(type, nullptr, 0), 0xAE426082u);   // the end chunk's CRC in every PNG file
}
