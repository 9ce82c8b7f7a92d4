// The zlib stream record: a program drives zlib over one of our streams with it, inflating and
// deflating, and gets zlib's failure to set up as the component's error.
#include "Imaging/PNGImage/PngErrors.h"
#include "Imaging/PNGImage/ZStreamRec.h"
#include "Support/PngBuilder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

using namespace Imaging;
using TestSupport::TBytes;

namespace {

// Something that compresses, but not to nothing: a few hundred kilobytes of a short cycle
// with noise.
TBytes Sample(std::size_t size)
{
    // Each step is a linear congruential update, and bits 16 and 17 of the state add 0 to 3 to a
    // cycle of 251. The largest byte is 250 + 3 = 253, so nothing wraps.
    TBytes bytes(size);
    std::uint32_t noise = 12345;
    for (std::size_t i = 0; i < size; ++i) {
        noise = noise * 1103515245u + 12345u;
        bytes[i] = std::uint8_t(i % 251 + ((noise >> 16) & 3));
    }
    return bytes;
}

} // namespace

TEST(TZStreamRec2, DeflatingRecordWritesAStreamThatZlibInflatesBack)
{
    const TBytes input = Sample(300000);
    Platform::TMemoryStream output;
    // Level 9 with a 1000-byte output buffer, which is far smaller than the stream, so the loop
    // below drains the buffer many times.
    std::unique_ptr<TZStreamRec2> record = ZLIBInitDeflate(output, 9, 1000);
    ASSERT_FALSE(record->Inflating());
    EXPECT_EQ(record->Data.size(), 1000u);
    EXPECT_EQ(record->fStream, &output);
    // The first write in the loop counts on the record having pointed next_out at Data with
    // avail_out equal to its size. After each call the buffer is emptied into the stream and set
    // up again.
    z_stream& z = record->ZLIB();
    z.next_in = const_cast<Bytef*>(input.data());
    z.avail_in = uInt(input.size());
    int result = Z_OK;
    while (result != Z_STREAM_END) {
        result = deflate(&z, Z_FINISH);
        // Z_BUF_ERROR counts as a call that made no progress. The buffer is still reset and
        // deflate is called again.
        ASSERT_TRUE(result == Z_OK || result == Z_STREAM_END || result == Z_BUF_ERROR) << result;
        record->fStream->WriteBuffer(record->Data.data(), record->Data.size() - z.avail_out);
        z.next_out = record->Data.data();
        z.avail_out = uInt(record->Data.size());
    }
    ZLIBTerminateDeflate(std::move(record));

    // zlib's own one-shot inflater is the judge.
    const TBytes compressed = output.Bytes();
    EXPECT_LT(compressed.size(), input.size());
    TBytes back(input.size());
    uLongf backSize = uLongf(back.size());
    ASSERT_EQ(uncompress(back.data(), &backSize, compressed.data(), uLong(compressed.size())), Z_OK);
    EXPECT_EQ(backSize, input.size());
    EXPECT_EQ(back, input);
}

TEST(TZStreamRec2, InflatingRecordReadsItsStreamInBlocksOfItsBuffer)
{
    const TBytes input = Sample(400000);
    TBytes compressed(compressBound(uLong(input.size())));
    uLongf compressedSize = uLongf(compressed.size());
    ASSERT_EQ(compress2(compressed.data(), &compressedSize, input.data(), uLong(input.size()), 1), Z_OK);
    compressed.resize(compressedSize);
    // Level 1 keeps the compressed stream longer than one 65535-byte buffer, so the record must
    // read its stream more than once.
    ASSERT_GT(compressed.size(), 65535u);   // more than one buffer of input

    Platform::TMemoryStream source(compressed);
    std::unique_ptr<TZStreamRec2> record = ZLIBInitInflate(source);
    ASSERT_TRUE(record->Inflating());
    EXPECT_EQ(record->Data.size(), 65535u);
    z_stream& z = record->ZLIB();
    // The record starts with no input, so the first pass of the loop reads.
    EXPECT_EQ(z.avail_in, 0u);
    // One spare byte keeps room in the output, so inflate can reach the stream's end instead of
    // stopping on a full buffer.
    TBytes output(input.size() + 1);
    z.next_out = output.data();
    z.avail_out = uInt(output.size());
    int result = Z_OK;
    int reads = 0;
    while (result == Z_OK) {
        if (z.avail_in == 0) {
            z.avail_in = uInt(record->fStream->Read(record->Data.data(), record->Data.size()));
            z.next_in = record->Data.data();
            ++reads;
        }
        result = inflate(&z, Z_NO_FLUSH);
    }
    EXPECT_EQ(result, Z_STREAM_END);
    // One read per started buffer. For example, 140000 compressed bytes give (140000 + 65534) /
    // 65535 = 3 reads.
    EXPECT_EQ(reads, int((compressed.size() + 65534) / 65535));
    output.resize(output.size() - z.avail_out);
    EXPECT_EQ(output, input);
    ZLIBTerminateInflate(std::move(record));
}

TEST(TZStreamRec2, DeflatingRecordRefusesALevelZlibDoesNotKnow)
{
    Platform::TMemoryStream output;
    for (int level : {10, -2, 100}) {
        SCOPED_TRACE(level);
        // zlib knows only -1 and 0 to 9. Each of these levels must fail at setup with the
        // component's error.
        EXPECT_THROW(ZLIBInitDeflate(output, level, 100), EPNGZLIBError);
    }
    EXPECT_EQ(output.Size(), 0);
}
