// The inflating side of zlib, held by one owner object: the image data reader and the
// one-shot DecompressZLIB (declared in ZlibStream.h) both use it.
#pragma once

#include <zlib.h>

namespace Imaging {

// One zlib inflate stream (zlib stream format: two-byte header, Adler-32 trailer). The record
// starts cleared, so zlib uses its own allocator; inflateEnd runs in the destructor.
class TZlibInflater {
public:
    // Raises EPNGZLIBError, with the text of zlib's result, when zlib cannot set up the stream.
    TZlibInflater();
    ~TZlibInflater();
    TZlibInflater(const TZlibInflater&) = delete;
    TZlibInflater& operator=(const TZlibInflater&) = delete;
    TZlibInflater(TZlibInflater&&) = delete;
    TZlibInflater& operator=(TZlibInflater&&) = delete;

    // zlib's record: input and output pointers, counts, totals. zlib keeps a pointer back to
    // it, which is why the object never moves.
    z_stream& Stream() { return fStream; }
    // inflate with Z_NO_FLUSH; gives zlib's result code.
    int Inflate() { return inflate(&fStream, Z_NO_FLUSH); }

private:
    z_stream fStream{};
};

// The message of an EPNGZLIBError for a zlib result code: the French explanation followed by
// the code's text.
[[noreturn]] void RaiseZlibError(int code);

} // namespace Imaging
