#include "TileCutter/Engine/CutEngine.h"

#include "TileCutter/TileErrors.h"
#include "TileCutter/Files/TileFile.h"
#include "TileCutter/TileMessages.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <system_error>

#include <sys/resource.h>
#include <unistd.h>

namespace TileCutter {

namespace {

// Address space each thread takes besides its tiles: its stack and its allocator's arena.
constexpr std::uint64_t ThreadAddressSpace = std::uint64_t(72) << 20;

// Bytes the process may still take: the smaller of what its address space limit leaves and
// what the system has available; unlimited where neither is known.
std::uint64_t MemoryLeft(bool& addressSpaceLimited)
{
    std::uint64_t left = std::numeric_limits<std::uint64_t>::max();
    addressSpaceLimited = false;
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        std::uint64_t used = 0;
        std::ifstream statm("/proc/self/statm");
        if (statm >> used)
            used *= std::uint64_t(::sysconf(_SC_PAGESIZE));
        left = limit.rlim_cur > used ? limit.rlim_cur - used : 0;
        addressSpaceLimited = true;
    }
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::uint64_t kilobytes = 0;
    std::string unit;
    while (meminfo >> key >> kilobytes >> unit)
        if (key == "MemAvailable:") {
            left = std::min(left, kilobytes << 10);
            break;
        }
    return left;
}

} // namespace

std::size_t TileWorkingBytes(const Imaging::TPngImage& source, const std::vector<TTileJob>& tiles)
{
    std::uint64_t pixels = 0;
    for (const TTileJob& tile : tiles)
        pixels = std::max<std::uint64_t>(pixels, std::uint64_t(tile.Rect.Width()) * std::uint64_t(tile.Rect.Height()));
    // A tile of at most 8 bytes a pixel (16-bit RGBA), its filtered rows and their compressed
    // size at worst.
    const std::uint64_t bytesPerPixel = source.HeaderPresent() && source.Header().BitDepth() == 16 ? 8 : 4;
    return std::size_t(3 * pixels * bytesPerPixel);
}

TCutEngine::TCutEngine(const TTileSource& source, std::vector<TTileJob> tiles, const TCutOptions& options,
                       TCreatedFolders createdFolders, TCutStatusHandler status, TTileMaker maker)
    : fSource(source), fTiles(std::move(tiles)), fOptions(options), fCreatedFolders(std::move(createdFolders)),
      fStatus(std::move(status)), fMaker(std::move(maker)), fStates(fTiles.size(), TState::Waiting), fErrors(fTiles.size()),
      fTemporaries(fTiles.size()), fOffered(fTiles.size(), false), fLeftOut(fTiles.size(), 0)
{
    fReported.Total = int(fTiles.size());
}

TCutEngine::~TCutEngine()
{
    StopAndJoin();
    RemoveUnpublished();
}

void TCutEngine::Start(std::size_t reserved)
{
    const int asked = std::min(fOptions.Workers, int(fTiles.size()));
    if (asked <= 1)
        return;
    // As many as fit beside what the feed holds, each with its tile and, where the address
    // space is limited, its stack and arena; at least one.
    bool addressSpaceLimited = false;
    const std::uint64_t left = MemoryLeft(addressSpaceLimited);
    const std::uint64_t perWorker = std::uint64_t(TileWorkingBytes(fSource.Source(), fTiles)) +
                                    (addressSpaceLimited ? ThreadAddressSpace : 0) + 1;
    const std::uint64_t room = left > reserved ? left - reserved : 0;
    const int fit = int(std::clamp<std::uint64_t>(room / perWorker, 1, std::uint64_t(asked)));
    if (fit > 1) {
        fWorkers.reserve(std::size_t(fit));
        for (int n = 0; n < fit; ++n) {
            try {
                fWorkers.emplace_back([this] { Work(); });
            } catch (const std::system_error&) {
                break;   // the system gives no more threads
            }
        }
    }
    const int started = std::max(int(fWorkers.size()), 1);
    if (started < asked && fOptions.Note)
        fOptions.Note(Messages::FewerWorkers(started, asked));
    if (fWorkers.size() == 1) {
        // One worker beside a calling thread that only waits: the calling thread makes the
        // tiles itself, as with one worker asked.
        StopAndJoin();
        std::lock_guard lock(fLock);
        fStop = false;
    }
}

void TCutEngine::Offer(const Imaging::TPngImage& rows, int top, int bottom, std::function<void()> released,
                       int picture)
{
    auto holder = std::make_shared<THolder>();
    holder->Rows = &rows;
    holder->Top = top;
    holder->Released = std::move(released);
    std::vector<TQueued> taken;
    {
        std::lock_guard lock(fLock);
        for (int index = 0; index < int(fTiles.size()); ++index) {
            const TTileJob& job = fTiles[std::size_t(index)];
            const Platform::TRect& rect = job.Rect;
            if (fOffered[std::size_t(index)] || job.Picture != picture || rect.Top < top || rect.Bottom > bottom)
                continue;
            fOffered[std::size_t(index)] = true;
            fStates[std::size_t(index)] = TState::Queued;
            ++holder->Left;
            taken.push_back({index, holder});
        }
        if (!fWorkers.empty())
            fQueue.insert(fQueue.end(), taken.begin(), taken.end());
    }
    if (taken.empty()) {
        if (holder->Released)
            holder->Released();
        return;
    }
    if (!fWorkers.empty()) {
        fWork.notify_all();
        return;
    }
    for (const TQueued& queued : taken) {
        MakeOne(queued, fCallerScratch);
        PublishReady();
        Report();
    }
}

void TCutEngine::Work()
{
    TEncoderScratch scratch;   // this worker's, tile after tile
    for (;;) {
        TQueued queued;
        {
            std::unique_lock lock(fLock);
            fWork.wait(lock, [&] { return fStop || !fQueue.empty() || fNoMoreOffers; });
            if (fStop || fQueue.empty())
                return;
            queued = std::move(fQueue.front());
            fQueue.pop_front();
        }
        MakeOne(queued, scratch);
    }
}

void TCutEngine::MakeOne(const TQueued& queued, TEncoderScratch& scratch)
{
    const int index = queued.Index;
    bool skip = false;
    {
        std::lock_guard lock(fLock);
        // A tile after the first failure can never be published.
        skip = index > fFirstFailure;
        if (skip)
            fStates[std::size_t(index)] = TState::Skipped;
    }
    if (!skip) {
        const TTileJob& job = fTiles[std::size_t(index)];
        std::exception_ptr error;
        std::vector<std::filesystem::path> temporaries;
        try {
            auto tile = fMaker ? fMaker(job, *queued.Holder->Rows, queued.Holder->Top)
                               : fSource.MakeTile(job.Rect, *queued.Holder->Rows, queued.Holder->Top);
            if (tile) {
                // Each name its own file, by the one way every tile file is written (the
                // encoders give the same bytes for the same tile); its own name first, as
                // they are published.
                const TTileEncoder& format = *fOptions.Format;
                const auto write = [&](Platform::TStream& stream) { format.Write(*tile, fOptions, stream, scratch); };
                temporaries.push_back(WriteTemporaryTile(write, job.Path));
                for (const std::filesystem::path& alias : job.Aliases)
                    temporaries.push_back(WriteTemporaryTile(write, alias));
            }
        } catch (...) {
            error = std::current_exception();
            for (const std::filesystem::path& temporary : temporaries)
                RemoveTemporaryTile(temporary);
            temporaries.clear();
        }
        Record(index, error, std::move(temporaries));
    }
    Done(queued.Holder);
    fChanged.notify_all();
}

void TCutEngine::Record(int index, std::exception_ptr error, std::vector<std::filesystem::path> temporaries)
{
    std::vector<std::filesystem::path> useless;
    {
        std::lock_guard lock(fLock);
        const auto at = std::size_t(index);
        if (!error) {
            fStates[at] = TState::Written;
            fLeftOut[at] = temporaries.empty() ? 1 : 0;
            fTemporaries[at] = std::move(temporaries);
            ++fMade;
            if (index < fFirstFailure)
                return;
            useless = std::move(fTemporaries[at]);   // made meanwhile, never published
            fTemporaries[at].clear();
        } else {
            fStates[at] = TState::Failed;
            fErrors[at] = std::move(error);
            if (index > fFirstFailure)
                return;
            fFirstFailure = index;
            // The tiles written after it can never be published: their room goes back at
            // once (a full disk may then still take the tiles before it).
            for (std::size_t later = at + 1; later < fTemporaries.size(); ++later) {
                useless.insert(useless.end(), fTemporaries[later].begin(), fTemporaries[later].end());
                fTemporaries[later].clear();
            }
        }
    }
    for (const auto& file : useless)
        ::unlink(file.c_str());
}

void TCutEngine::Done(const std::shared_ptr<THolder>& holder)
{
    bool last = false;
    {
        std::lock_guard lock(fLock);
        last = --holder->Left == 0;
    }
    if (last && holder->Released)
        holder->Released();
}

bool TCutEngine::Finished(int index) const
{
    const TState state = fStates[std::size_t(index)];
    return state != TState::Waiting && state != TState::Queued;
}

// Publishes, in order, the written tiles from the next one on; on the calling thread.
void TCutEngine::PublishReady()
{
    for (;;) {
        int index = 0;
        {
            std::lock_guard lock(fLock);
            if (!fSourceComplete || fNextPublish >= int(fTiles.size()) || fNextPublish >= fFirstFailure ||
                fStates[std::size_t(fNextPublish)] != TState::Written)
                return;
            index = fNextPublish;
        }
        const auto at = std::size_t(index);
        const TTileJob& job = fTiles[at];
        // No worker touches a written tile: its hidden files, its own name's then the aliases'.
        // Its own name comes first, so that no alias is ever found without it, even when a
        // signal ends the process between two of them.
        const std::vector<std::filesystem::path> temporaries = fTemporaries[at];
        const auto name = [&](std::size_t n) { return n == 0 ? job.Path : job.Aliases[n - 1]; };
        std::size_t published = 0;
        try {
            for (; published < temporaries.size(); ++published)
                PublishTile(temporaries[published], name(published));
        } catch (...) {
            // PublishTile removed the one that failed; the others after it go too, and the names
            // it was given already, the aliases before its own: a tile that fails keeps no name,
            // as the tiles kept are counted.
            for (std::size_t left = published + 1; left < temporaries.size(); ++left)
                RemoveTemporaryTile(temporaries[left]);
            for (std::size_t given = published; given-- > 0;)
                ::unlink(name(given).c_str());
            {
                std::lock_guard lock(fLock);
                fTemporaries[at].clear();
            }
            Record(index, std::current_exception(), {});
            return;
        }
        {
            std::lock_guard lock(fLock);
            fTemporaries[at].clear();
            fStates[at] = TState::Published;
            ++fNextPublish;
        }
        if (fStatus) {
            std::lock_guard lock(fLock);
            fReported.Made = fMade;
        }
        if (fLeftOut[at])
            ++fReported.LeftOut;
        if (fStatus) {
            fReported.Published = index + 1;
            fStatus(fReported);
        }
    }
}

void TCutEngine::SourceComplete()
{
    {
        std::lock_guard lock(fLock);
        fSourceComplete = true;
    }
    PublishReady();
}

void TCutEngine::Report(std::int64_t bytesRead, std::int64_t bytesTotal)
{
    if (!fStatus)
        return;
    int made = 0;
    {
        std::lock_guard lock(fLock);
        made = fMade;
    }
    const auto percent = [](std::int64_t read, std::int64_t total) { return total > 0 ? read * 100 / total : -1; };
    const bool readingMoved = bytesTotal >= 0 && percent(bytesRead, bytesTotal) !=
                                                     percent(fReported.BytesRead, fReported.BytesTotal);
    if (made == fReported.Made && !readingMoved)
        return;
    fReported.Made = made;
    if (bytesTotal >= 0) {
        fReported.BytesRead = bytesRead;
        fReported.BytesTotal = bytesTotal;
    }
    fStatus(fReported);
}

void TCutEngine::Finish()
{
    {
        std::lock_guard lock(fLock);
        fSourceComplete = true;
        fNoMoreOffers = true;
        for (std::size_t index = 0; index < fTiles.size(); ++index)
            if (!fOffered[index])
                fStates[index] = TState::Skipped;
    }
    fWork.notify_all();
    for (;;) {
        PublishReady();
        {
            std::unique_lock lock(fLock);
            if (fNextPublish >= int(fTiles.size()) || fNextPublish >= fFirstFailure)
                break;
            const TState state = fStates[std::size_t(fNextPublish)];
            if (state == TState::Skipped)
                break;   // never offered: nothing can follow
            if (!Finished(fNextPublish)) {
                const int made = fMade;
                fChanged.wait(lock, [&] { return Finished(fNextPublish) || fMade != made; });
            }
        }
        Report();
    }
    StopAndJoin();
    RemoveUnpublished();
    if (fFirstFailure == std::numeric_limits<int>::max()) {
        ForgetNotedFolders(fCreatedFolders);   // they hold the tiles: an interruption leaves them
        return;
    }
    RemoveCreatedFolders(fCreatedFolders);
    const std::exception_ptr error = fErrors[std::size_t(fFirstFailure)];
    if (fFirstFailure == 0)
        std::rethrow_exception(error);
    try {
        std::rethrow_exception(error);
    } catch (const ETileWriteError& failure) {
        if (!failure.Path().empty())
            throw ETileWriteError(failure.Path(), failure.Reason(), fFirstFailure);
        throw ETileWriteError(failure.Message() + " " + Messages::TilesKept(fFirstFailure));
    }
}

void TCutEngine::Abandon()
{
    StopAndJoin();
    RemoveUnpublished();
    RemoveCreatedFolders(fCreatedFolders);
    fCreatedFolders.clear();
}

void TCutEngine::Run(const std::function<void()>& feed)
{
    try {
        feed();
    } catch (...) {
        Abandon();
        throw;
    }
    Finish();
}

void TCutEngine::StopAndJoin()
{
    {
        std::lock_guard lock(fLock);
        fStop = true;
    }
    fWork.notify_all();
    for (auto& worker : fWorkers)
        if (worker.joinable())
            worker.join();
    fWorkers.clear();
    // What the workers had not taken is done with its rows.
    std::deque<TQueued> left;
    {
        std::lock_guard lock(fLock);
        left.swap(fQueue);
        for (const TQueued& queued : left)
            fStates[std::size_t(queued.Index)] = TState::Skipped;
    }
    for (const TQueued& queued : left)
        Done(queued.Holder);
}

// Only once the workers have joined.
void TCutEngine::RemoveUnpublished()
{
    for (auto& temporaries : fTemporaries) {
        for (const auto& temporary : temporaries)
            ::unlink(temporary.c_str());
        temporaries.clear();
    }
}

} // namespace TileCutter
