#include "TileCutter/Cutter.h"

#include "TileCutter/Grid.h"
#include "TileCutter/Tile.h"
#include "TileCutter/TileErrors.h"
#include "TileCutter/TileFile.h"
#include "TileCutter/TileMessages.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace TileCutter {

namespace {

void EnsureFolder(const std::filesystem::path& folder)
{
    std::error_code error;
    if (std::filesystem::is_directory(folder, error))   // follows a symbolic link
        return;
    if (std::filesystem::exists(std::filesystem::symlink_status(folder, error)))
        throw EFolderError(Messages::FolderFailed(folder, std::string(Messages::FolderIsAFile)));
    std::filesystem::create_directories(folder, error);
    if (error)
        throw EFolderError(Messages::FolderFailed(folder, Platform::SystemErrorText(error.value())));
}

std::filesystem::path TilePath(const std::filesystem::path& folder, int k)
{
    return folder / (std::to_string(k) + ".png");
}

// One tile from start to finish; the tile image lives only inside this call.
void CutOne(const TTileSource& source, const TGrid& grid, const TCutOptions& options, int k)
{
    const TTilePosition position = TilePosition(grid, k);
    auto tile = source.MakeTile(grid, position.Column, position.Row);
    tile->SetCompressionLevel(options.CompressionLevel);
    tile->SetFilters(options.Filters);
    SaveTile(*tile, TilePath(options.Folder, k));
}

// Several workers take tile numbers from a shared counter, so tiles are started in order and
// each worker holds one tile at a time. The calling thread waits for tile k, reports it, then
// waits for k + 1. A failure stops the counter: tiles already started are finished, no new
// one is taken, and the error of the lowest failed tile is raised after every worker joined.
class TParallelCut {
public:
    TParallelCut(const TTileSource& source, const TGrid& grid, const TCutOptions& options)
        : fSource(source), fGrid(grid), fOptions(options), fTotal(grid.Count()),
          fStates(std::size_t(fTotal), TState::Pending), fErrors(std::size_t(fTotal))
    {
    }

    void Run(int workers, const TProgress& progress)
    {
        std::exception_ptr callerError;
        int reported = 0;
        try {
            fWorkers.reserve(std::size_t(workers));
            for (int n = 0; n < workers; ++n)
                fWorkers.emplace_back([this] { Work(); });
            for (int k = 1; k <= fTotal; ++k) {
                {
                    std::unique_lock lock(fLock);
                    fChanged.wait(lock, [&] { return State(k) != TState::Pending || fStop; });
                    if (State(k) != TState::Done)
                        break;
                }
                if (progress)
                    progress(k, fTotal);
                reported = k;
            }
        } catch (...) {
            callerError = std::current_exception();
        }
        StopAndJoin();
        if (callerError)
            std::rethrow_exception(callerError);

        // Every tile is final now: report the finished ones up to the first failure in tile
        // order, then raise that failure.
        for (int k = reported + 1; k <= fTotal; ++k) {
            if (State(k) == TState::Failed)
                std::rethrow_exception(fErrors[std::size_t(k - 1)]);
            if (State(k) != TState::Done)
                break;
            if (progress)
                progress(k, fTotal);
        }
    }

    ~TParallelCut() { StopAndJoin(); }
    TParallelCut(const TParallelCut&) = delete;
    TParallelCut& operator=(const TParallelCut&) = delete;

private:
    enum class TState : std::uint8_t { Pending, Done, Failed };

    TState State(int k) const { return fStates[std::size_t(k - 1)]; }

    void Work()
    {
        while (!fStopRequested.load(std::memory_order_relaxed)) {
            const int k = fNext.fetch_add(1, std::memory_order_relaxed);
            if (k > fTotal)
                return;
            std::exception_ptr error;
            try {
                CutOne(fSource, fGrid, fOptions, k);
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard lock(fLock);
                fStates[std::size_t(k - 1)] = error ? TState::Failed : TState::Done;
                if (error) {
                    fErrors[std::size_t(k - 1)] = error;
                    fStop = true;
                    fStopRequested.store(true, std::memory_order_relaxed);
                }
            }
            fChanged.notify_one();
        }
    }

    void StopAndJoin()
    {
        {
            std::lock_guard lock(fLock);
            fStop = true;
        }
        fStopRequested.store(true, std::memory_order_relaxed);
        for (auto& worker : fWorkers)
            if (worker.joinable())
                worker.join();
        fWorkers.clear();
    }

    const TTileSource& fSource;
    const TGrid& fGrid;
    const TCutOptions& fOptions;
    const int fTotal;

    std::atomic<int> fNext{1};
    std::atomic<bool> fStopRequested{false};   // read by workers without the lock
    std::mutex fLock;                            // guards fStates, fErrors, fStop
    std::condition_variable fChanged;
    std::vector<TState> fStates;                 // tile k at index k - 1
    std::vector<std::exception_ptr> fErrors;
    bool fStop = false;
    std::vector<std::thread> fWorkers;
};

} // namespace

void CutIntoTiles(const Imaging::TPngImage& source, int columns, int rows, const TCutOptions& options,
                  const TProgress& progress)
{
    const TGrid grid = ComputeGrid(source.Width(), source.Height(), columns, rows);
    const TTileSource tileSource(source);
    EnsureFolder(options.Folder);

    const int total = grid.Count();
    const int workers = std::min(options.Workers, total);
    if (workers <= 1) {
        for (int k = 1; k <= total; ++k) {
            CutOne(tileSource, grid, options, k);
            if (progress)
                progress(k, total);
        }
        return;
    }
    TParallelCut(tileSource, grid, options).Run(workers, progress);
}

} // namespace TileCutter
