// What a pixel store may take, asked before it is built: the memory the process can still
// have, or less where a caller sets a smaller budget for its own loads.
#pragma once

#include <cstdint>

namespace Imaging {

// A smaller budget for the pixel stores that this thread builds while the object lives: the
// loads it makes (LoadFromStream, LoadFromFile), and copies and blank images too. A store of
// more bytes is refused at once with EPNGOutMemory, before any memory is taken; the image is
// then left as any failed load leaves it (today: holding the header chunk just read, so its
// width and height can still be shown). Budgets nest; the smallest in force counts. For
// instance the open dialog's preview, on the thread that loads it:
//     TStoreBudget budget(PreviewStoreBytes);
//     preview.LoadFromFile(path);   // EPNGOutMemory for a picture too large to preview
// Stores are counted as all their planes: main (rows padded to 4 bytes), alpha and the low
// bytes of 16-bit samples. Reading that hands the rows to the caller (TPngRowReader::ReadRow,
// into rows of its own) builds no store and is not limited.
class TStoreBudget {
public:
    explicit TStoreBudget(std::uint64_t bytes);
    ~TStoreBudget();
    TStoreBudget(const TStoreBudget&) = delete;
    TStoreBudget& operator=(const TStoreBudget&) = delete;

    // The budget in force on this thread; UINT64_MAX without one.
    static std::uint64_t Current();

private:
    std::uint64_t fPrevious;
};

// Raises EPNGOutMemory when a store of storeBytes bytes does not fit: more than the budget of
// this thread (TStoreBudget), or more than the process can still have (Platform::
// AvailableMemory) less a margin for the rest of the work. Called before any plane exists.
void CheckStoreFits(std::uint64_t storeBytes);

} // namespace Imaging
