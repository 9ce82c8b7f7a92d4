/*
 * Wraps ISA-L's zlib-format inflate state behind TIsalInflater, which callers feed by setting
 * input and output windows, then calling Inflate until it reports StreamEnd or Fault; built
 * without ISA-L, IsalAvailable is false and the constructor throws.
 */
#include "Imaging/PNGImage/IsalInflate.h"

#include <stdexcept>

#if defined(CARRELIX_HAVE_ISAL)
#include <isa-l/igzip_lib.h>
#else
// An empty definition makes inflate_state a complete type, so the unique_ptr destructor below
// compiles without ISA-L.
struct inflate_state {};
#endif

namespace Imaging {

#if defined(CARRELIX_HAVE_ISAL)

bool IsalAvailable()
{
    return true;
}

TIsalInflater::TIsalInflater() : fState(std::make_unique<inflate_state>())
{
    isal_inflate_init(fState.get());
    // Asks ISA-L to expect and check the zlib header and Adler-32 trailer rather than raw deflate.
    fState->crc_flag = ISAL_ZLIB;
}

void TIsalInflater::SetInput(const std::uint8_t* data, std::uint32_t size)
{
    // ISA-L only reads its input; its record has no const.
    fState->next_in = const_cast<std::uint8_t*>(data);
    fState->avail_in = size;
}

std::uint32_t TIsalInflater::AvailableInput() const
{
    return fState->avail_in;
}

void TIsalInflater::SetOutput(std::uint8_t* data, std::uint32_t size)
{
    fState->next_out = data;
    fState->avail_out = size;
}

std::uint32_t TIsalInflater::AvailableOutput() const
{
    return fState->avail_out;
}

TIsalInflater::TResult TIsalInflater::Inflate()
{
    const int result = isal_inflate(fState.get());
    if (result != ISAL_DECOMP_OK)
        return TResult::Fault;
    // Block state ISAL_BLOCK_FINISH means the trailer was read; otherwise the call merely ran out
    // of input or output room.
    return fState->block_state == ISAL_BLOCK_FINISH ? TResult::StreamEnd : TResult::Progress;
}

#else

bool IsalAvailable()
{
    return false;
}

TIsalInflater::TIsalInflater()
{
    throw std::logic_error("TIsalInflater: built without ISA-L");
}

void TIsalInflater::SetInput(const std::uint8_t*, std::uint32_t) {}
std::uint32_t TIsalInflater::AvailableInput() const
{
    return 0;
}
void TIsalInflater::SetOutput(std::uint8_t*, std::uint32_t) {}
std::uint32_t TIsalInflater::AvailableOutput() const
{
    return 0;
}
TIsalInflater::TResult TIsalInflater::Inflate()
{
    return TResult::Fault;
}

#endif

// Defined here, where inflate_state is complete, so unique_ptr can delete it.
TIsalInflater::~TIsalInflater() = default;

} // namespace Imaging
