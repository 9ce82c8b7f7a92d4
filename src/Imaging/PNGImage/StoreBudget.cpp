#include "Imaging/PNGImage/StoreBudget.h"

#include "Imaging/PNGImage/PngErrors.h"
#include "Imaging/PNGImage/i18n/fr/PngMessages.h"
#include "Platform/MemoryBudget.h"

#include <algorithm>

namespace Imaging {

namespace {

thread_local std::uint64_t ThreadBudget = UINT64_MAX;

// Planes are mapped without reserve, and the system gives pages only as they are written: a
// store larger than the memory the process can have would map at once and then end the process
// half way through decoding. So a store is compared first with the least of what the process's
// own limits leave, what its control groups leave and what the system can give (free memory,
// droppable cache and free swap), less this margin for what the work needs besides the store
// (row buffers, the inflater, the window's drawing).
constexpr std::uint64_t WorkMargin = std::uint64_t(64) << 20;
// Smaller stores are not compared with the system: reading its figures costs more than such a
// store, tiles of a cut are this small, and a system that cannot give that much has refused
// memory to others before us.
constexpr std::uint64_t SmallStore = std::uint64_t(64) << 20;

} // namespace

TStoreBudget::TStoreBudget(std::uint64_t bytes) : fPrevious(ThreadBudget)
{
    ThreadBudget = std::min(ThreadBudget, bytes);
}

TStoreBudget::~TStoreBudget()
{
    ThreadBudget = fPrevious;
}

std::uint64_t TStoreBudget::Current()
{
    return ThreadBudget;
}

void CheckStoreFits(std::uint64_t storeBytes)
{
    if (storeBytes == 0)
        return;
    if (storeBytes > ThreadBudget)
        RaiseError<EPNGOutMemory>(Messages::EPNGOutMemory);
    if (storeBytes < SmallStore)
        return;
    const std::uint64_t room = Platform::AvailableMemory();
    if (room != Platform::TMemoryFacts::NoBound && (room < WorkMargin || storeBytes > room - WorkMargin))
        RaiseError<EPNGOutMemory>(Messages::EPNGOutMemory);
}

} // namespace Imaging
