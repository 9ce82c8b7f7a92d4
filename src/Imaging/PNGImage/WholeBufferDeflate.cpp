#include "Imaging/PNGImage/WholeBufferDeflate.h"

#include "Imaging/PNGImage/ZlibInflate.h"

#include <algorithm>
#include <limits>
#include <new>
#include <vector>

#ifdef CARRELIX_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace Imaging {

#ifdef CARRELIX_HAVE_LIBDEFLATE

namespace {

struct TCompressorRelease {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

// Gathers every filtered row of the save, then compresses them in one call and cuts the
// result into IDAT chunks. Nothing is written before FinishIDATZlib, so a save that fails on
// the way leaves the destination as it was after the chunks before IDAT.
class TIDATWholeBufferDeflate final : public TIDATCompressor {
public:
    TIDATWholeBufferDeflate(Platform::TStream& stream, int level, std::int32_t maxIdatSize, std::size_t filteredBytes)
        : fStream(&stream), fMaxIdatSize(std::size_t(std::max<std::int32_t>(maxIdatSize, 1)))
    {
        if (level < 0 || level > 9)
            RaiseZlibError(Z_STREAM_ERROR);   // as zlib answers such a level
        fCompressor.reset(libdeflate_alloc_compressor(level));
        if (!fCompressor)
            throw std::bad_alloc();
        // Reserved, not filled: pages are only touched as rows arrive.
        fRows.reserve(filteredBytes);
    }

    void IDATZlibWrite(const std::uint8_t* buffer, std::size_t length) override
    {
        fRows.insert(fRows.end(), buffer, buffer + length);
    }

    void FinishIDATZlib() override
    {
        const std::size_t bound = libdeflate_zlib_compress_bound(fCompressor.get(), fRows.size());
        // Left uninitialised: only the pages the compressed data reach are touched.
        const auto compressed = std::make_unique_for_overwrite<std::uint8_t[]>(bound);
        const std::size_t size =
            libdeflate_zlib_compress(fCompressor.get(), fRows.data(), fRows.size(), compressed.get(), bound);
        if (size == 0)
            RaiseZlibError(Z_BUF_ERROR);   // cannot happen with the bound, but never write a broken stream
        std::vector<std::uint8_t>().swap(fRows);
        fCompressor.reset();
        // A zlib stream is never empty, so there is at least one chunk and none is empty.
        for (std::size_t at = 0; at < size; at += fMaxIdatSize)
            WriteIDAT(*fStream, compressed.get() + at, std::uint32_t(std::min(fMaxIdatSize, size - at)));
    }

private:
    Platform::TStream* fStream;   // borrowed
    std::size_t fMaxIdatSize;
    std::unique_ptr<libdeflate_compressor, TCompressorRelease> fCompressor;
    std::vector<std::uint8_t> fRows;
};

} // namespace

bool LibdeflateAvailable()
{
    return true;
}

std::size_t WholeBufferMemory(std::size_t filteredBytes)
{
    const std::size_t bound = libdeflate_zlib_compress_bound(nullptr, filteredBytes);
    if (bound > std::numeric_limits<std::size_t>::max() - filteredBytes)
        return std::numeric_limits<std::size_t>::max();
    return filteredBytes + bound;
}

#else

bool LibdeflateAvailable()
{
    return false;
}

std::size_t WholeBufferMemory(std::size_t)
{
    return std::numeric_limits<std::size_t>::max();
}

#endif

std::unique_ptr<TIDATCompressor> MakeIDATCompressor(Platform::TStream& stream, const TIDATCompressorSettings& settings,
                                                    [[maybe_unused]] std::size_t filteredBytes)
{
#ifdef CARRELIX_HAVE_LIBDEFLATE
    if (settings.Engine == TDeflateEngine::deLibdeflate && WholeBufferMemory(filteredBytes) <= settings.MemoryBudget)
        return std::make_unique<TIDATWholeBufferDeflate>(stream, settings.Level, settings.MaxIdatSize, filteredBytes);
#endif
    return std::make_unique<TIDATDeflateStream>(stream, settings.Level, settings.MaxIdatSize, settings.Strategy);
}

} // namespace Imaging
