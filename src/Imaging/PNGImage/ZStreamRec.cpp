/*
 * Builds and ends TZStreamRec2 records. The inflate constructor sizes Data to the input block. The
 * deflate constructor raises when zlib's setup failed and points zlib's output at all of Data.
 * ZLIB reaches whichever stream the variant holds. The factories put records on the heap so they
 * never move.
 */
#include "Imaging/PNGImage/ZStreamRec.h"

#include "Imaging/PNGImage/PngLimits.h"

#include <algorithm>

namespace Imaging {

TZStreamRec2::TZStreamRec2(TInflate, Platform::TStream& stream)
    : Data(InflateInputBlock), fStream(&stream), fZlib(std::in_place_type<TZlibInflater>)
{
}

TZStreamRec2::TZStreamRec2(TDeflate, Platform::TStream& stream, int level, std::size_t size,
                           TCompressionStrategy strategy)
    : Data(std::max<std::size_t>(size, 1)), fStream(&stream), fZlib(std::in_place_type<TZlibDeflater>, level, strategy)
{
    const TZlibDeflater& deflater = std::get<TZlibDeflater>(fZlib);
    if (!deflater.Initialized())
        RaiseZlibError(deflater.InitResult());
    z_stream& z = ZLIB();
    z.next_out = Data.data();
    // avail_out is a uInt, so a larger buffer is offered only up to what zlib can count.
    z.avail_out = uInt(std::min<std::size_t>(Data.size(), 0xFFFFFFFFu));
}

z_stream& TZStreamRec2::ZLIB()
{
    return std::visit([](auto& zlib) -> z_stream& { return zlib.Stream(); }, fZlib);
}

std::unique_ptr<TZStreamRec2> ZLIBInitInflate(Platform::TStream& stream)
{
    return std::make_unique<TZStreamRec2>(TZStreamRec2::TInflate{}, stream);
}

void ZLIBTerminateInflate(std::unique_ptr<TZStreamRec2> zlibStream)
{
    // Destroying the record ends the zlib stream through its member and frees Data.
    zlibStream.reset();
}

std::unique_ptr<TZStreamRec2> ZLIBInitDeflate(Platform::TStream& stream, int level, std::size_t size,
                                              TCompressionStrategy strategy)
{
    return std::make_unique<TZStreamRec2>(TZStreamRec2::TDeflate{}, stream, level, size, strategy);
}

void ZLIBTerminateDeflate(std::unique_ptr<TZStreamRec2> zlibStream)
{
    zlibStream.reset();
}

} // namespace Imaging
