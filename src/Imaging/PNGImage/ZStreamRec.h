// The record of one zlib stream with its buffer and the stream it reads from or writes to, as
// a program drives zlib itself over one of our streams.
#pragma once

#include "Imaging/PNGImage/ZlibDeflate.h"
#include "Imaging/PNGImage/ZlibInflate.h"
#include "Platform/Classes.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

namespace Imaging {

// One zlib stream (zlib format: two-byte header, Adler-32 trailer): zlib's record ZLIB, the
// buffer Data owned by the record and the stream fStream it works on, not owned. An inflating
// record reads compressed bytes from fStream into Data (InflateInputBlock bytes) and inflates them; a
// deflating record deflates into Data (its size given when it is made) and writes Data out to
// fStream as it fills. ZLIBInitInflate and ZLIBInitDeflate make a record; its end
// (ZLIBTerminateInflate, ZLIBTerminateDeflate, or simply its destructor) ends zlib's stream and
// releases Data. zlib points back at the record, which therefore never moves.
class TZStreamRec2 {
public:
    TZStreamRec2(const TZStreamRec2&) = delete;
    TZStreamRec2& operator=(const TZStreamRec2&) = delete;

    z_stream& ZLIB();
    bool Inflating() const { return std::holds_alternative<TZlibInflater>(fZlib); }
    // The zlib stream itself, of the record's direction only.
    TZlibInflater& Inflater() { return std::get<TZlibInflater>(fZlib); }
    TZlibDeflater& Deflater() { return std::get<TZlibDeflater>(fZlib); }

    std::vector<std::uint8_t> Data;
    Platform::TStream* fStream;

private:
    // Only the two factories can name these, so they alone make records.
    struct TInflate {};
    struct TDeflate {};

public:
    TZStreamRec2(TInflate, Platform::TStream& stream);
    TZStreamRec2(TDeflate, Platform::TStream& stream, int level, std::size_t size, TCompressionStrategy strategy);

private:
    friend std::unique_ptr<TZStreamRec2> ZLIBInitInflate(Platform::TStream& stream);
    friend std::unique_ptr<TZStreamRec2> ZLIBInitDeflate(Platform::TStream& stream, int level, std::size_t size,
                                                         TCompressionStrategy strategy);

    std::variant<TZlibInflater, TZlibDeflater> fZlib;
};

// A record ready to inflate from stream: input buffer of InflateInputBlock bytes, no input waiting.
// Raises EPNGZLIBError when zlib cannot set up the stream.
std::unique_ptr<TZStreamRec2> ZLIBInitInflate(Platform::TStream& stream);
// Ends an inflating record: inflateEnd, then its buffer goes.
void ZLIBTerminateInflate(std::unique_ptr<TZStreamRec2> zlibStream);

// A record ready to deflate at level (0..9) into a buffer of size bytes (at least 1), output
// pointed at the whole buffer; 15 window bits, memory level 8, the strategy (see
// TCompressionStrategy). Raises EPNGZLIBError when zlib cannot set up the stream (a level
// outside 0..9, no memory). The image data's deflate stream (TIDATDeflateStream) is one.
std::unique_ptr<TZStreamRec2> ZLIBInitDeflate(Platform::TStream& stream, int level, std::size_t size,
                                              TCompressionStrategy strategy = TCompressionStrategy::csDefault);
// Ends a deflating record: deflateEnd, then its buffer goes. What is still in the buffer is
// not written.
void ZLIBTerminateDeflate(std::unique_ptr<TZStreamRec2> zlibStream);

} // namespace Imaging
