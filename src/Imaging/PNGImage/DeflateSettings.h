// Choices of how the image data are compressed, beside the compression level.
#pragma once

#include "Imaging/PNGImage/PngLimits.h"

#include <cstddef>

namespace Imaging {

// The compressor of the image data. deZlib streams the filtered rows through zlib's deflate
// as they are made, whatever the image's size. deLibdeflate gathers the whole filtered image
// and compresses it in one call of libdeflate (faster, and a little smaller at the same level),
// as long as the filtered rows and their compressed form fit the image's memory budget; a
// larger image is compressed by streaming zlib instead. Both write a zlib stream (two-byte
// header, Adler-32) cut into IDAT chunks the same way.
enum class TDeflateEngine { deZlib, deLibdeflate };

// zlib's strategy for the image data. csDefault: zlib's default strategy, memory level 8, the
// level's own search settings. csFiltered: zlib's filtered strategy with half the level's
// chain of match candidates, often smaller and faster on photographs, larger on some
// paintings. libdeflate has no strategy: the setting only matters where zlib compresses.
enum class TCompressionStrategy { csDefault, csFiltered };

// Buffers of the libdeflate engine kept between saves (WholeBufferDeflate.h).
class TDeflateScratch;

} // namespace Imaging
