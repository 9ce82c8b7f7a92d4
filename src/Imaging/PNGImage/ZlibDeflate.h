// The writing side of zlib: a deflate stream owned by one object, and the image data
// compressor that cuts one continuous zlib stream into IDAT chunks as it is produced.
#pragma once

#include "Imaging/PNGImage/DeflateSettings.h"
#include "Platform/Classes.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Imaging {

class TZStreamRec2;

// One zlib deflate stream (zlib format: two-byte header, Adler-32 trailer; 15 window bits,
// memory level 8) with the given strategy (see TCompressionStrategy). A failed
// initialisation is kept in InitResult rather than raised, so that the one-shot compressor
// can report it as a plain failure; the stream then refuses every Deflate call.
class TZlibDeflater {
public:
    explicit TZlibDeflater(int level, TCompressionStrategy strategy = TCompressionStrategy::csDefault);
    ~TZlibDeflater();
    TZlibDeflater(const TZlibDeflater&) = delete;
    TZlibDeflater& operator=(const TZlibDeflater&) = delete;
    TZlibDeflater(TZlibDeflater&&) = delete;
    TZlibDeflater& operator=(TZlibDeflater&&) = delete;

    int InitResult() const { return fInitResult; }
    bool Initialized() const { return fInitResult == Z_OK; }
    z_stream& Stream() { return fStream; }
    // deflate(flush) on the stream as set up by the caller; Z_STREAM_ERROR when the
    // initialisation failed, without calling zlib.
    int Deflate(int flush);

private:
    z_stream fStream{};
    int fInitResult;
};

// Writes one IDAT chunk: length, "IDAT", the length data bytes, CRC over type and data.
// A short write of the stream raises the platform's EWriteError.
void WriteIDAT(Platform::TStream& stream, const std::uint8_t* data, std::uint32_t length);

// The compressor of one save of the image data: fed the filtered rows in order, it writes
// one zlib stream as IDAT chunks. Every chunk but the last carries exactly maxIdatSize bytes,
// the last 1 to maxIdatSize bytes; no chunk is empty.
class TIDATCompressor {
public:
    virtual ~TIDATCompressor() = default;
    // Feeds length bytes of filtered rows; may write chunks.
    virtual void IDATZlibWrite(const std::uint8_t* buffer, std::size_t length) = 0;
    // Ends the zlib stream and writes the chunks not yet written.
    virtual void FinishIDATZlib() = 0;
};

// The deflate stream of one save of the image data: a deflating zlib record (TZStreamRec2,
// ZLIBInitDeflate) whose buffer holds maxIdatSize bytes; every time it fills, it goes out as
// one IDAT chunk, so every chunk but the last
// carries exactly maxIdatSize bytes, the last carries 1 to maxIdatSize bytes, and the
// compressed image is never held whole in memory. Every zlib failure, including a call that
// makes no progress, raises EPNGZLIBError: nothing here loops on a stuck stream.
class TIDATDeflateStream final : public TIDATCompressor {
public:
    // Raises EPNGZLIBError when deflate cannot be initialised (a level outside 0..9, no memory).
    TIDATDeflateStream(Platform::TStream& stream, int level, std::int32_t maxIdatSize,
                       TCompressionStrategy strategy = TCompressionStrategy::csDefault);
    ~TIDATDeflateStream() override;

    // Feeds length bytes to the compressor (no flush); writes each IDAT chunk that fills.
    void IDATZlibWrite(const std::uint8_t* buffer, std::size_t length) override;
    // Ends the zlib stream and writes what is left as the last IDAT chunk.
    void FinishIDATZlib() override;

private:
    void WriteFullBuffer();

    std::unique_ptr<TZStreamRec2> fRecord;   // its Data is the output buffer, its fStream the file
    TZlibDeflater& fDeflater;                // the record's
};

} // namespace Imaging
