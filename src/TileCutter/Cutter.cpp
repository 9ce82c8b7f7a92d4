#include "TileCutter/Cutter.h"

#include "TileCutter/CutFolder.h"
#include "TileCutter/Grid.h"
#include "TileCutter/Tile.h"
#include "TileCutter/TileErrors.h"
#include "TileCutter/TileFile.h"
#include "TileCutter/TileMessages.h"

#include "Imaging/PNGImage/WholeBufferDeflate.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <unistd.h>

namespace TileCutter {

namespace {

std::unique_ptr<Imaging::TPngImage> PreparedTile(const TTileSource& source, const TGrid& grid,
                                                 const TCutOptions& options, int k, Imaging::TDeflateScratch& scratch)
{
    const TTilePosition position = TilePosition(grid, k);
    auto tile = source.MakeTile(grid, position.Column, position.Row);
    ApplyTileOptions(*tile, options, &scratch);
    return tile;
}

// Several workers take tile numbers from a shared counter, so tiles are started in order and
// each worker holds one tile at a time. A worker writes its tile into a hidden temporary file;
// the coordinating thread renames tile k to its name, reports it, then waits for k + 1, so the
// files appear in order and without holes. A failure stops the counter: tiles already started
// are finished, no new one is taken, the tiles before the first failure in tile order are
// published, the others removed, and that failure is raised after every worker joined.
//
// While the source is still being read, RowsReady tells how many of its rows are final; a
// worker waits until its tile's rows are all there before it starts it.
class TParallelCut {
public:
    TParallelCut(const TTileSource& source, const TGrid& grid, const TCutOptions& options, int rowsReady)
        : fSource(source), fGrid(grid), fOptions(options), fTotal(grid.Count()), fRowsReady(rowsReady),
          fResults(fTotal)
    {
    }

    void Start(int workers)
    {
        fWorkers.reserve(std::size_t(workers));
        for (int n = 0; n < workers; ++n)
            fWorkers.emplace_back([this] { Work(); });
    }

    // Rows 0 .. rows - 1 of the source are final. Called by the thread that reads the source.
    void RowsReady(int rows)
    {
        {
            std::lock_guard lock(fLock);
            if (rows <= fRowsReady)
                return;
            fRowsReady = rows;
        }
        fRowsChanged.notify_all();
    }

    // Publishes and reports every tile in order; raises the first failure. The source must be
    // complete (all rows ready).
    void Run(const TProgress& progress)
    {
        std::exception_ptr callerError;
        int k = 1;
        try {
            for (; k <= fTotal; ++k) {
                {
                    std::unique_lock lock(fLock);
                    fChanged.wait(lock, [&] { return !fResults.Pending(k) || fStop; });
                    if (!fResults.Written(k))
                        break;
                }
                if (!PublishOrFail(k))
                    break;
                if (progress)
                    progress(k, fTotal);
            }
        } catch (...) {
            callerError = std::current_exception();
        }
        StopAndJoin();
        if (callerError) {
            RemoveTemporaries();
            std::rethrow_exception(callerError);
        }

        // Every tile is final now: publish and report the finished ones up to the first that
        // is not, then raise the first failure in tile order.
        k = fResults.PublishWrittenFrom(k, fOptions.Folder, progress);
        RemoveTemporaries();
        fResults.RaiseFirstFailureFrom(k);
    }

    // The source could not be read: stops the workers and removes every tile written.
    void Abandon()
    {
        StopAndJoin();
        RemoveTemporaries();
    }

    ~TParallelCut()
    {
        StopAndJoin();
        RemoveTemporaries();
    }
    TParallelCut(const TParallelCut&) = delete;
    TParallelCut& operator=(const TParallelCut&) = delete;

private:
    // Renames tile k; a failure becomes the tile's failure and stops the cut (false).
    bool PublishOrFail(int k)
    {
        if (fResults.Publish(k, fOptions.Folder))
            return true;
        std::lock_guard lock(fLock);
        fStop = true;
        fStopRequested.store(true, std::memory_order_relaxed);
        return false;
    }

    // Waits until the rows of tile k are final; false when the cut stops first.
    bool WaitForRows(int k)
    {
        const TTilePosition position = TilePosition(fGrid, k);
        const int needed = (position.Row + 1) * fGrid.TileHeight;
        std::unique_lock lock(fLock);
        fRowsChanged.wait(lock, [&] { return fRowsReady >= needed || fStop; });
        return !fStop;
    }

    void Work()
    {
        Imaging::TDeflateScratch scratch;   // this worker's, tile after tile
        while (!fStopRequested.load(std::memory_order_relaxed)) {
            const int k = fNext.fetch_add(1, std::memory_order_relaxed);
            if (k > fTotal || !WaitForRows(k))
                return;
            std::exception_ptr error;
            std::filesystem::path temporary;
            try {
                auto tile = PreparedTile(fSource, fGrid, fOptions, k, scratch);
                temporary = WriteTemporaryTile(*tile, TilePath(fOptions.Folder, k));
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard lock(fLock);
                fResults.Record(k, error, std::move(temporary));
                if (error) {
                    fStop = true;
                    fStopRequested.store(true, std::memory_order_relaxed);
                }
            }
            fChanged.notify_one();
            if (error)
                fRowsChanged.notify_all();
        }
    }

    void StopAndJoin()
    {
        {
            std::lock_guard lock(fLock);
            fStop = true;
        }
        fStopRequested.store(true, std::memory_order_relaxed);
        fRowsChanged.notify_all();
        for (auto& worker : fWorkers)
            if (worker.joinable())
                worker.join();
        fWorkers.clear();
    }

    // Only once the workers have joined.
    void RemoveTemporaries() { fResults.RemoveTemporaries(); }

    const TTileSource& fSource;
    const TGrid& fGrid;
    const TCutOptions& fOptions;
    const int fTotal;

    std::atomic<int> fNext{1};
    std::atomic<bool> fStopRequested{false};   // read by workers without the lock
    std::mutex fLock;                            // guards fResults, fStop, fRowsReady
    std::condition_variable fChanged;            // a tile is finished
    std::condition_variable fRowsChanged;        // more rows are ready, or the cut stops
    int fRowsReady;
    TTileResults fResults;
    bool fStop = false;
    std::vector<std::thread> fWorkers;
};

} // namespace

bool HasPixelStore(const Imaging::TPngImage& source)
{
    return source.HeaderPresent() && source.Header().ImageData() != nullptr;
}

void ApplyTileOptions(Imaging::TPngImage& tile, const TCutOptions& options, Imaging::TDeflateScratch* scratch)
{
    tile.SetDeflateScratch(scratch);
    tile.SetCompressionLevel(options.CompressionLevel);
    tile.SetFilters(options.Filters);
    tile.SetDeflateEngine(options.DeflateEngine);
    tile.SetCompressionStrategy(options.CompressionStrategy);
}

void CutIntoTiles(const Imaging::TPngImage& source, int columns, int rows, const TCutOptions& options,
                  const TProgress& progress)
{
    const bool stored = HasPixelStore(source);
    TGrid grid = ComputeGrid(stored ? source.Width() : 0, stored ? source.Height() : 0, columns, rows);
    grid.Edges = options.Edges;
    const TTileSource tileSource(source);
    EnsureFolder(options.Folder);

    const int total = grid.Count();
    const int workers = std::min(options.Workers, total);
    if (workers <= 1) {
        Imaging::TDeflateScratch scratch;
        for (int k = 1; k <= total; ++k) {
            SaveTile(*PreparedTile(tileSource, grid, options, k, scratch), TilePath(options.Folder, k));
            if (progress)
                progress(k, total);
        }
        return;
    }
    TParallelCut cut(tileSource, grid, options, source.Height());
    cut.Start(workers);
    cut.Run(progress);
}

void LoadAndCutIntoTiles(Imaging::TPngImage& image, const std::string& fileName, int columns, int rows,
                         const TCutOptions& options, const TProgress& progress)
{
    if (options.Workers <= 1) {
        image.LoadFromFile(fileName);
        CutIntoTiles(image, columns, rows, options, progress);
        return;
    }

    // Everything the early start needs; set up on the reading thread at the first row, when
    // the header and every chunk before the image data are known. Anything that fails there
    // (a grid the image cannot hold, a folder that cannot be made) is left to the ordinary
    // cut after reading, which reports it as always.
    std::optional<TGrid> grid;
    std::optional<TTileSource> tileSource;
    std::unique_ptr<TParallelCut> cut;
    TCreatedFolders createdFolders;
    bool setUpFailed = false;
    const auto startCut = [&] {
        try {
            grid.emplace(ComputeGrid(image.Width(), image.Height(), columns, rows));
            grid->Edges = options.Edges;
            tileSource.emplace(image);
            createdFolders = EnsureFolder(options.Folder);
            cut = std::make_unique<TParallelCut>(*tileSource, *grid, options, 0);
            cut->Start(std::min(options.Workers, grid->Count()));
        } catch (...) {
            cut.reset();
            setUpFailed = true;
        }
    };
    image.OnRowsDecoded = [&](int rowsDone) {
        if (!cut && !setUpFailed)
            startCut();
        if (cut)
            cut->RowsReady(rowsDone);
    };
    struct TEventReset {
        Imaging::TPngImage& Image;
        ~TEventReset() { Image.OnRowsDecoded = nullptr; }
    } eventReset{image};

    try {
        image.LoadFromFile(fileName);
    } catch (...) {
        if (cut) {
            cut->Abandon();
            cut.reset();
            RemoveCreatedFolders(createdFolders);
        }
        throw;
    }
    image.OnRowsDecoded = nullptr;
    if (cut && !tileSource->SameDescription(TTileSource(image))) {
        // A chunk after the image data (tRNS, gAMA) changed what the tiles begun early were
        // made with: they are thrown away and made again from the complete source.
        cut->Abandon();
        cut.reset();
    }
    if (!cut) {
        // Interlaced files (no row is final before the last pass), early set-up failures and
        // sources described anew after their image data.
        CutIntoTiles(image, columns, rows, options, progress);
        return;
    }
    cut->RowsReady(image.Height());
    cut->Run(progress);
}

} // namespace TileCutter
