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

} // namespace

struct TDeflateScratch::TState {
    std::unique_ptr<libdeflate_compressor, TCompressorRelease> Compressor;
    int Level = -1;
    std::vector<std::uint8_t> Rows;
    std::unique_ptr<std::uint8_t[]> Compressed;
    std::size_t CompressedCapacity = 0;

    libdeflate_compressor& CompressorFor(int level)
    {
        if (!Compressor || Level != level) {
            Compressor.reset();
            Level = -1;
            Compressor.reset(libdeflate_alloc_compressor(level));
            if (!Compressor)
                throw std::bad_alloc();
            Level = level;
        }
        return *Compressor;
    }

    std::uint8_t* CompressedRoom(std::size_t bytes)
    {
        if (CompressedCapacity < bytes) {
            Compressed.reset();
            CompressedCapacity = 0;
            // Left uninitialised: only the pages the compressed data reach are touched.
            Compressed = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
            CompressedCapacity = bytes;
        }
        return Compressed.get();
    }
};

namespace {

// Gathers every filtered row of the save, then compresses them in one call and cuts the
// result into IDAT chunks. Nothing is written before FinishIDATZlib, so a save that fails on
// the way leaves the destination as it was after the chunks before IDAT. Works in the
// caller's scratch when there is one, else in buffers of its own given back once the
// compressed data are made.
class TIDATWholeBufferDeflate final : public TIDATCompressor {
public:
    TIDATWholeBufferDeflate(Platform::TStream& stream, int level, std::int32_t maxIdatSize, std::size_t filteredBytes,
                            TDeflateScratch* scratch)
        : fStream(&stream), fMaxIdatSize(std::size_t(std::max<std::int32_t>(maxIdatSize, 1))), fLevel(level)
    {
        if (level < 0 || level > 9)
            RaiseZlibError(Z_STREAM_ERROR);   // as zlib answers such a level
        if (scratch) {
            fState = &scratch->State();
        } else {
            fOwnState = std::make_unique<TDeflateScratch::TState>();
            fState = fOwnState.get();
        }
        fState->CompressorFor(level);
        fState->Rows.clear();
        // Reserved, not filled: pages are only touched as rows arrive.
        fState->Rows.reserve(filteredBytes);
    }

    void IDATZlibWrite(const std::uint8_t* buffer, std::size_t length) override
    {
        fState->Rows.insert(fState->Rows.end(), buffer, buffer + length);
    }

    void FinishIDATZlib() override
    {
        std::vector<std::uint8_t>& rows = fState->Rows;
        libdeflate_compressor& compressor = fState->CompressorFor(fLevel);
        const std::size_t bound = libdeflate_zlib_compress_bound(&compressor, rows.size());
        std::uint8_t* compressed = fState->CompressedRoom(bound);
        const std::size_t size = libdeflate_zlib_compress(&compressor, rows.data(), rows.size(), compressed, bound);
        if (size == 0)
            RaiseZlibError(Z_BUF_ERROR);   // cannot happen with the bound, but never write a broken stream
        rows.clear();
        if (fOwnState) {
            std::vector<std::uint8_t>().swap(rows);
            fOwnState->Compressor.reset();
        }
        // A zlib stream is never empty, so there is at least one chunk and none is empty.
        for (std::size_t at = 0; at < size; at += fMaxIdatSize)
            WriteIDAT(*fStream, compressed + at, std::uint32_t(std::min(fMaxIdatSize, size - at)));
    }

private:
    Platform::TStream* fStream;   // borrowed
    std::size_t fMaxIdatSize;
    int fLevel;
    std::unique_ptr<TDeflateScratch::TState> fOwnState;
    TDeflateScratch::TState* fState = nullptr;   // fOwnState or the caller's scratch
};

} // namespace

bool LibdeflateAvailable()
{
    return true;
}

std::size_t TDeflateScratch::HeldBytes() const
{
    if (!fState)
        return 0;
    return fState->Rows.capacity() + fState->CompressedCapacity;
}

std::size_t WholeBufferMemory(std::size_t filteredBytes)
{
    const std::size_t bound = libdeflate_zlib_compress_bound(nullptr, filteredBytes);
    if (bound > std::numeric_limits<std::size_t>::max() - filteredBytes)
        return std::numeric_limits<std::size_t>::max();
    return filteredBytes + bound;
}

#else

struct TDeflateScratch::TState {};

bool LibdeflateAvailable()
{
    return false;
}

std::size_t TDeflateScratch::HeldBytes() const
{
    return 0;
}

std::size_t WholeBufferMemory(std::size_t)
{
    return std::numeric_limits<std::size_t>::max();
}

#endif

TDeflateScratch::TDeflateScratch() = default;
TDeflateScratch::~TDeflateScratch() = default;

TDeflateScratch::TState& TDeflateScratch::State()
{
    if (!fState)
        fState = std::make_unique<TState>();
    return *fState;
}

std::unique_ptr<TIDATCompressor> MakeIDATCompressor(Platform::TStream& stream, const TIDATCompressorSettings& settings,
                                                    [[maybe_unused]] std::size_t filteredBytes)
{
#ifdef CARRELIX_HAVE_LIBDEFLATE
    if (settings.Engine == TDeflateEngine::deLibdeflate && WholeBufferMemory(filteredBytes) <= settings.MemoryBudget)
        return std::make_unique<TIDATWholeBufferDeflate>(stream, settings.Level, settings.MaxIdatSize, filteredBytes,
                                                         settings.Scratch);
#endif
    return std::make_unique<TIDATDeflateStream>(stream, settings.Level, settings.MaxIdatSize, settings.Strategy);
}

} // namespace Imaging
