#include "Imaging/PNGImage/ZlibDeflate.h"

#include "Imaging/PNGImage/ByteOrder.h"
#include "Imaging/PNGImage/Crc.h"
#include "Imaging/PNGImage/ZStreamRec.h"
#include "Imaging/PNGImage/ZlibInflate.h"
#include "Imaging/PNGImage/ZlibStream.h"

#include <algorithm>
#include <climits>
#include <string>

namespace Imaging {

namespace {

constexpr std::uint8_t IDATHeader[4] = {'I', 'D', 'A', 'T'};

// zlib counts bytes in uInt (32 bits); larger blocks are given to it in pieces of this size.
constexpr std::size_t MaxZlibPiece = UINT_MAX;

// zlib's search settings of the levels that match lazily (4 to 9): length of a match good
// enough to shorten the search, length beyond which no lazy match is tried, length that stops
// the search, longest chain of candidates.
struct TLazyMatchSettings {
    int GoodLength, MaxLazy, NiceLength, MaxChain;
};
constexpr TLazyMatchSettings LazyMatchSettings[10] = {
    {}, {}, {}, {},
    {4, 4, 16, 16}, {8, 16, 32, 32}, {8, 16, 128, 128},
    {8, 32, 128, 256}, {32, 128, 258, 1024}, {32, 258, 258, 4096},
};

// Filtered rows are mostly small differences with noise in them: a short match found far back
// costs about as many bits as the literals it replaces. zlib's filtered strategy drops matches
// of five bytes or less (what the reference PNG library does too), which makes most
// photographs a few per cent smaller, but it then searches at more positions. Halving the
// chain of candidates pays for that: measured on photographs, files stay smaller than with the
// default strategy and the time stays at or below the plain level's. Pictures with long
// repeats of short runs (paintings, drawings) can come out larger, which is why this is a
// choice and not the default.
void TuneForFilteredRows(z_stream& stream, int level)
{
    if (level < 4 || level > 9)
        return;   // stored, or the fast levels, where the strategy changes nothing
    const TLazyMatchSettings& settings = LazyMatchSettings[level];
    deflateTune(&stream, settings.GoodLength, settings.MaxLazy, settings.NiceLength, settings.MaxChain / 2);
}

} // namespace

TZlibDeflater::TZlibDeflater(int level, TCompressionStrategy strategy)
{
    const bool filtered = strategy == TCompressionStrategy::csFiltered;
    fInitResult = deflateInit2(&fStream, level, Z_DEFLATED, MAX_WBITS, 8, filtered ? Z_FILTERED : Z_DEFAULT_STRATEGY);
    if (filtered && Initialized())
        TuneForFilteredRows(fStream, level);
}

TZlibDeflater::~TZlibDeflater()
{
    if (Initialized())
        deflateEnd(&fStream);
}

int TZlibDeflater::Deflate(int flush)
{
    if (!Initialized())
        return Z_STREAM_ERROR;
    return deflate(&fStream, flush);
}

void WriteIDAT(Platform::TStream& stream, const std::uint8_t* data, std::uint32_t length)
{
    std::uint8_t head[8];
    WriteU32BE(head, length);
    std::copy(std::begin(IDATHeader), std::end(IDATHeader), head + 4);
    stream.WriteBuffer(head, sizeof head);
    stream.WriteBuffer(data, length);
    std::uint8_t crc[4];
    WriteU32BE(crc, ChunkCrc(IDATHeader, data, length));
    stream.WriteBuffer(crc, sizeof crc);
}

TIDATDeflateStream::TIDATDeflateStream(Platform::TStream& stream, int level, std::int32_t maxIdatSize,
                                       TCompressionStrategy strategy)
    // The image's setter keeps the size at MinIdatSize or more; anything smaller here is a
    // caller's mistake, and the record's buffer of at least one byte keeps the loops below
    // making progress.
    : fRecord(ZLIBInitDeflate(stream, level, std::size_t(std::max<std::int32_t>(maxIdatSize, 1)), strategy)),
      fDeflater(fRecord->Deflater())
{
}

TIDATDeflateStream::~TIDATDeflateStream() = default;

void TIDATDeflateStream::WriteFullBuffer()
{
    std::vector<std::uint8_t>& data = fRecord->Data;
    WriteIDAT(*fRecord->fStream, data.data(), std::uint32_t(data.size()));
    z_stream& z = fDeflater.Stream();
    z.next_out = data.data();
    z.avail_out = uInt(data.size());
}

void TIDATDeflateStream::IDATZlibWrite(const std::uint8_t* buffer, std::size_t length)
{
    z_stream& z = fDeflater.Stream();
    while (length > 0) {
        const std::size_t piece = std::min(length, MaxZlibPiece);
        z.next_in = const_cast<Bytef*>(buffer);   // zlib only reads through next_in
        z.avail_in = uInt(piece);
        while (z.avail_in > 0) {
            const uInt inBefore = z.avail_in;
            const uInt outBefore = z.avail_out;
            const int result = fDeflater.Deflate(Z_NO_FLUSH);
            if (result < 0)
                RaiseZlibError(result);
            if (z.avail_out == 0)
                WriteFullBuffer();
            else if (z.avail_in == inBefore && z.avail_out == outBefore)
                RaiseZlibError(Z_BUF_ERROR);
        }
        buffer += piece;
        length -= piece;
    }
}

void TIDATDeflateStream::FinishIDATZlib()
{
    z_stream& z = fDeflater.Stream();
    z.next_in = nullptr;
    z.avail_in = 0;
    for (;;) {
        const uInt outBefore = z.avail_out;
        const int result = fDeflater.Deflate(Z_FINISH);
        if (result == Z_STREAM_END)
            break;
        if (result < 0)
            RaiseZlibError(result);
        if (z.avail_out == 0)
            WriteFullBuffer();
        else if (z.avail_out == outBefore)
            RaiseZlibError(Z_BUF_ERROR);
    }
    // The stream may end exactly at a full buffer already written: then there is nothing
    // left, and no empty chunk is written.
    const std::size_t filled = fRecord->Data.size() - z.avail_out;
    if (filled > 0)
        WriteIDAT(*fRecord->fStream, fRecord->Data.data(), std::uint32_t(filled));
}

bool CompressZLIB(const std::uint8_t* input, std::size_t inputSize, int compressionLevel,
                  std::vector<std::uint8_t>& output, std::string& errorOutput)
{
    output.clear();
    errorOutput.clear();
    TZlibDeflater deflater(compressionLevel);
    z_stream& z = deflater.Stream();
    const auto fail = [&](int code) {
        errorOutput = z.msg != nullptr ? std::string(z.msg) : std::string(ZlibErrorText(code));
        output.clear();
        return false;
    };
    if (!deflater.Initialized())
        return fail(deflater.InitResult());

    output.resize(std::max<std::size_t>(deflateBound(&z, uLong(inputSize)), 64));
    std::size_t produced = 0;
    std::size_t consumed = 0;
    for (;;) {
        if (z.avail_in == 0 && consumed < inputSize) {
            const std::size_t piece = std::min(inputSize - consumed, MaxZlibPiece);
            z.next_in = const_cast<Bytef*>(input + consumed);   // zlib only reads through next_in
            z.avail_in = uInt(piece);
            consumed += piece;
        }
        if (produced == output.size())
            output.resize(output.size() * 2);
        z.next_out = output.data() + produced;
        z.avail_out = uInt(std::min(output.size() - produced, MaxZlibPiece));
        const uInt outBefore = z.avail_out;
        const int result = deflater.Deflate(consumed < inputSize ? Z_NO_FLUSH : Z_FINISH);
        produced += outBefore - z.avail_out;
        if (result == Z_STREAM_END)
            break;
        if (result < 0)
            return fail(result);
    }
    output.resize(produced);
    return true;
}

} // namespace Imaging
