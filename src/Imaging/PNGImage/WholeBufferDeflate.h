// The whole-buffer compressor of the image data (libdeflate), and the choice between it and
// the streaming zlib compressor for one save.
#pragma once

#include "Imaging/PNGImage/DeflateSettings.h"
#include "Imaging/PNGImage/ZlibDeflate.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Imaging {

// True when the component was built with libdeflate; without it every save uses zlib.
bool LibdeflateAvailable();

// Memory the whole-buffer compressor holds for one save of filteredBytes bytes of filtered
// rows: the rows themselves and room for their compressed form in the worst case (a little
// more than the rows). The compressor's own tables come on top.
std::size_t WholeBufferMemory(std::size_t filteredBytes);

// The whole-buffer compressor's buffers (the filtered rows, their compressed form) and its
// libdeflate state, kept from one save to the next. A program that saves many images in turn
// on one thread (a tile worker) gives each of its saves the same scratch: the memory is then
// taken once, at the size of the largest save, instead of being taken and given back, page by
// page, at every save. One thread at a time; the images borrow it (TPngImage::SetDeflateScratch).
class TDeflateScratch {
public:
    TDeflateScratch();
    ~TDeflateScratch();
    TDeflateScratch(const TDeflateScratch&) = delete;
    TDeflateScratch& operator=(const TDeflateScratch&) = delete;

    // Bytes held between saves (0 before the first one, and in a build without libdeflate).
    std::size_t HeldBytes() const;

    // The compressor's own (defined with it), made at the first save.
    struct TState;
    TState& State();

private:
    std::unique_ptr<TState> fState;
};

// What a save asks of its compressor.
struct TIDATCompressorSettings {
    int Level = 7;
    std::int32_t MaxIdatSize = MinIdatSize;
    TDeflateEngine Engine = TDeflateEngine::deZlib;
    TCompressionStrategy Strategy = TCompressionStrategy::csDefault;
    std::size_t MemoryBudget = DefaultDeflateMemoryBudget;
    TDeflateScratch* Scratch = nullptr;   // borrowed; none: the save takes its own buffers
};

// The compressor for a save that will feed exactly filteredBytes bytes: libdeflate when it is
// asked for, built in and WholeBufferMemory(filteredBytes) is within the budget; otherwise the
// streaming zlib compressor with the strategy. Raises EPNGZLIBError for a level outside 0..9.
std::unique_ptr<TIDATCompressor> MakeIDATCompressor(Platform::TStream& stream, const TIDATCompressorSettings& settings,
                                                    std::size_t filteredBytes);

} // namespace Imaging
