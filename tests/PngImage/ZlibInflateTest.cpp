/*
 * Checks DecompressZLIB, which takes a whole zlib stream held in memory and returns true with the
 * inflated bytes or false with a message, and ZlibErrorText, which turns a zlib result code into
 * text. Every test stream comes from TestSupport::Deflate, so zlib's own compressor makes the
 * input.
 */
#include "Imaging/PNGImage/ZlibStream.h"
#include "Support/PngBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Imaging::DecompressZLIB;
using Imaging::ZlibErrorText;
using TestSupport::Deflate;
using TestSupport::TBytes;

namespace {

TEST(ZlibInflate, DecompressesAStreamWhoseOutputIsExactly256Bytes)
{
    // An output of exactly 256 bytes, each i * 7 cut to a byte (i = 37 gives 259, stored as 3).
    TBytes data(256);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = std::uint8_t(i * 7);
    const TBytes zlib = Deflate(data);
    TBytes output;
    std::string error;
    ASSERT_TRUE(DecompressZLIB(zlib.data(), zlib.size(), output, error));
    EXPECT_EQ(output, data);
    EXPECT_TRUE(error.empty());
}

TEST(ZlibInflate, DecompressesOutputMuchLargerThanItsInput)
{
    const TBytes data(3'000'000, 'a');   // about 1000 : 1, so the output grows many times
    const TBytes zlib = Deflate(data, 9);
    TBytes output;
    std::string error;
    ASSERT_TRUE(DecompressZLIB(zlib.data(), zlib.size(), output, error));
    EXPECT_EQ(output, data);
}

TEST(ZlibInflate, StreamCutShortIsAFailure)
{
    const TBytes zlib = Deflate(TBytes(1000, 'x'));
    TBytes output;
    std::string error;
    // Dropping the last 5 bytes cuts off the 4-byte Adler-32 trailer and the end of the data. An
    // empty input must fail too.
    EXPECT_FALSE(DecompressZLIB(zlib.data(), zlib.size() - 5, output, error));
    EXPECT_FALSE(DecompressZLIB(zlib.data(), 0, output, error));
}

TEST(ZlibInflate, CorruptStreamIsAFailureWithZlibsMessage)
{
    const TBytes zlib = {0x78, 0x9C, 0x07, 0x00};   // undefined block type
    TBytes output;
    std::string error;
    EXPECT_FALSE(DecompressZLIB(zlib.data(), zlib.size(), output, error));
    EXPECT_FALSE(error.empty());
}

TEST(ZlibInflate, ResultCodesHaveTheirTexts)
{
    EXPECT_EQ(ZlibErrorText(-6), "incompatible version (-6)");
    EXPECT_EQ(ZlibErrorText(-3), "data error (-3)");
    // Z_OK has no text, only its code in parentheses, while a code zlib does not define gives an
    // empty string.
    EXPECT_EQ(ZlibErrorText(0), "(0)");
    EXPECT_EQ(ZlibErrorText(2), "need dictionary (2)");
    EXPECT_EQ(ZlibErrorText(3), "");
}

} // namespace
