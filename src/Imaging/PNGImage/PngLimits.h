// The limits of the PNG component, in one place, each with why it has its value. Where a
// caller may sensibly want another value the image has a property for it and the value here is
// its default (TPngImage::SetTextInflationCeiling, TPngImage::SetDeflateMemoryBudget).
#pragma once

#include "Platform/Gdi.h"

#include <cstddef>
#include <cstdint>

namespace Imaging {

// Widest and tallest image, loaded, made or resized: width x height then fits in 32 bits.
inline constexpr std::uint32_t MaxImageSide = 65535;

// The largest value of PNG's four-byte numbers (a chunk's length, a header's width and
// height): they stop below 2^31.
inline constexpr std::uint32_t MaxPngNumber = 0x7FFFFFFFu;

// The largest data length of a chunk: PNG lengths stop below 2 GiB.
inline constexpr std::uint32_t MaxChunkLength = MaxPngNumber;

// The most chunks an image keeps from one stream: real files hold a few dozen, and at about
// 100 bytes of bookkeeping per chunk, however empty, this bounds the list near 10 MB.
inline constexpr std::uint32_t MaxChunkCount = 100000;

// The smallest and the default data size of the image data chunks a save cuts: smaller chunks
// only add 12 bytes of framing each.
inline constexpr std::int32_t MinIdatSize = 65535;

// Compressed bytes the reader takes from the file per step: one image data chunk of the
// default size, read whole.
inline constexpr std::size_t InflateInputBlock = 65535;

// Default of the most text one load may inflate from compressed text chunks, all together: far
// more than any real text, while a compressed text of a few kilobytes can stand for gigabytes.
inline constexpr std::size_t DefaultTextInflationCeiling = std::size_t(8) << 20;

// Default memory budget of the whole-buffer compressor (filtered rows and their worst-case
// compressed size): tiles and pictures up to about 10 megapixels of RGB fit; larger ones
// stream through zlib, so one save's memory stays bounded whatever the image's size.
inline constexpr std::size_t DefaultDeflateMemoryBudget = std::size_t(64) << 20;

// The largest plane the platform hands out; far above any store of MaxImageSide sides
// (65535 x 65535 x 3 bytes is below 2^34), so MaxImageSide is what bounds the store.
inline constexpr std::uint64_t MaxPlaneBytes = Platform::MaxPlaneBytes;
static_assert(std::uint64_t(MaxImageSide) * MaxImageSide * 3 < MaxPlaneBytes);

} // namespace Imaging
