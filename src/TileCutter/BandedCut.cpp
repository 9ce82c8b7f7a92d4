// Cutting a file while it is read, one band of rows at a time, without ever holding the whole
// picture.
#include "TileCutter/Cutter.h"

#include "TileCutter/CutFolder.h"
#include "TileCutter/Grid.h"
#include "TileCutter/Tile.h"
#include "TileCutter/TileFile.h"

#include "Imaging/PNGImage/WholeBufferDeflate.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <unistd.h>

namespace TileCutter {

namespace {

using Imaging::TPngImage;

// A band's image taken again for later rows: every plane cleared, as a new band's.
void ClearBand(TPngImage& band)
{
    const auto& header = band.Header();
    const std::int64_t last = std::int64_t(header.Height()) - 1;
    if (last < 0)
        return;
    const auto clear = [](std::uint8_t* plane, std::size_t bytes) {
        if (plane && bytes > 0)
            std::memset(plane, 0, bytes);
    };
    const std::size_t pixels = std::size_t(header.Width()) * std::size_t(header.Height());
    clear(header.ScanlineOf(last), header.MainPlaneBytes());
    clear(header.ExtraScanlineOf(last), header.ExtraPlaneBytes());
    clear(header.AlphaScanlineOf(0), header.AlphaPlaneBytes());
    clear(header.KeyMarkScanlineOf(0), pixels);
}

// A band holds the rows of one row of tiles (with edges, the last band also the rows below the
// grid); rows below the grid without edges belong to no tile and are dropped as they come.
// The reader fills one band while the tiles of the previous one are made: a third band waits
// until the older of the two is freed, which happens as soon as its last tile is written. A
// freed band's image is kept for the next band of the same height (cleared, not taken anew:
// a picture's worth of fresh pages would otherwise be faulted in band after band), so at most
// two band images exist at any time.
//
// Tiles are made band after band, left to right, each into a hidden temporary file; they are
// published (renamed, in tile number order, with progress) only once the whole file has been
// read without error and describes itself as it did at its first row. With one worker the
// reading thread makes a band's tiles itself when the band is complete; with more, worker
// threads take tiles from a shared counter and wait for their band.
//
// A failed tile stops the cut: no tile is taken any more, the rest of the file is still read
// (into a scratch row) so that a damaged file is reported as such, then the tiles before the
// first failure in tile order are published and that failure is raised.
class TBandedCut {
public:
    TBandedCut(TPngImage& image, int columns, int rows, const TCutOptions& options)
        : fImage(image), fColumnsAsked(columns), fRowsAsked(rows), fOptions(options)
    {
    }
    ~TBandedCut()
    {
        StopAndJoin();
        RemoveTemporaries();
    }
    TBandedCut(const TBandedCut&) = delete;
    TBandedCut& operator=(const TBandedCut&) = delete;

    // Where row y goes; on the reading thread.
    TPngImage::TRowPlanes PlanesOf(int y)
    {
        if (!fStarted && !fSetUpError)
            SetUp();
        if (!fStarted || fStopRequested.load(std::memory_order_relaxed))
            return Scratch();
        const int band = BandOf(y);
        if (band < 0)
            return Scratch();
        if (band != fFilling && !Acquire(band))
            return Scratch();
        const auto& header = fFillingImage->Header();
        const int line = y - BandTop(band);
        return {header.ScanlineOf(line), header.AlphaScanlineOf(line), header.ExtraScanlineOf(line),
                header.KeyMarkScanlineOf(line)};
    }

    // Rows 0 .. rowsDone - 1 are decoded; on the reading thread.
    void RowsDone(int rowsDone)
    {
        if (!fStarted || fFilling < 0 || rowsDone != BandTop(fFilling) + BandRows(fFilling))
            return;
        const int band = fFilling;
        fFilling = -1;
        fFillingImage = nullptr;
        {
            std::lock_guard lock(fLock);
            fBandsReady = band + 1;
        }
        fBandReady.notify_all();
        if (fWorkers.empty()) {
            // One worker: the reading thread makes the band's tiles itself.
            for (int column = 0; column < fGrid.Columns && !fStopRequested.load(std::memory_order_relaxed); ++column)
                MakeTile(band * fGrid.Columns + column, fReaderScratch);
        }
    }

    std::exception_ptr SetUpError() const { return fSetUpError; }
    bool Started() const { return fStarted; }
    // Every band was filled (or a failed tile stopped the cut) and the source describes itself
    // as at its first row: the tiles written are those of a cut of the source as read.
    bool TilesAreValid() const
    {
        const bool allRead = fBandsReady == fGrid.Rows || fStopRequested.load(std::memory_order_relaxed);
        return fStarted && allRead && fDescription->SameDescription(TTileSource(fImage));
    }

    // After a successful read: waits for the last tiles, publishes and reports them in order,
    // raises the first failure.
    void Run(const TProgress& progress)
    {
        for (auto& worker : fWorkers)
            worker.join();
        fWorkers.clear();
        const int k = fResults.PublishWrittenFrom(1, fOptions.Folder, progress);
        RemoveTemporaries();
        fResults.RaiseFirstFailureFrom(k);
    }

    // The file could not be read, or the tiles made are not those of the source as read: stops
    // the workers and removes every tile file and every folder made for the cut.
    void Abandon()
    {
        StopAndJoin();
        RemoveTemporaries();
        RemoveCreatedFolders(fCreatedFolders);
        fCreatedFolders.clear();
    }

private:
    // At the first row: the header and every chunk before the image data are known.
    void SetUp()
    {
        try {
            fGrid = ComputeGrid(fImage.Width(), fImage.Height(), fColumnsAsked, fRowsAsked);
            fGrid.Edges = fOptions.Edges;
            fDescription.emplace(fImage);
            fTotal = fGrid.Count();
            fResults = TTileResults(fTotal);
            fCreatedFolders = EnsureFolder(fOptions.Folder);
            fStarted = true;
            const int workers = std::min(fOptions.Workers, fTotal);
            if (workers > 1) {
                fWorkers.reserve(std::size_t(workers));
                for (int n = 0; n < workers; ++n)
                    fWorkers.emplace_back([this] { Work(); });
            }
        } catch (...) {
            fStarted = false;
            fSetUpError = std::current_exception();
        }
    }

    int BandTop(int band) const { return band * fGrid.TileHeight; }
    int BandRows(int band) const
    {
        return fGrid.Edges && band == fGrid.Rows - 1 ? fGrid.SourceHeight - BandTop(band) : fGrid.TileHeight;
    }
    int BandOf(int y) const
    {
        const int band = y / fGrid.TileHeight;
        if (band < fGrid.Rows)
            return band;
        return fGrid.Edges ? fGrid.Rows - 1 : -1;
    }

    // Gives the band its image once the band two before it is freed; false when the cut stops
    // first.
    bool Acquire(int band)
    {
        const std::size_t slot = std::size_t(band % 2);
        {
            std::unique_lock lock(fLock);
            fBandFreed.wait(lock, [&] { return !fBands[slot] || fStop; });
            if (fStop)
                return false;
        }
        std::unique_ptr<TPngImage> image;
        {
            std::lock_guard lock(fLock);
            image = std::move(fSpareBand);
        }
        if (image && int(image->Header().Height()) == BandRows(band))
            ClearBand(*image);
        else {
            image.reset();   // before the new one is taken
            image = fDescription->MakeBand(BandRows(band));
        }
        std::lock_guard lock(fLock);
        fBands[slot] = std::move(image);
        fTilesLeft[slot] = fGrid.Columns;
        fFilling = band;
        fFillingImage = fBands[slot].get();
        return true;
    }

    // A row that no tile needs, or that a stopped cut reads only to check the file.
    TPngImage::TRowPlanes Scratch()
    {
        if (fScratchMain.empty()) {
            const auto& header = fImage.Header();
            const std::size_t rowBytes = std::size_t(std::max(header.BytesPerRow(), 1));
            fScratchMain.assign(rowBytes, 0);
            fScratchExtra.assign(rowBytes, 0);
            fScratchAlpha.assign(std::max<std::size_t>(header.Width(), 1), 0);
        }
        return {fScratchMain.data(), fScratchAlpha.data(), fScratchExtra.data()};
    }

    void Work()
    {
        Imaging::TDeflateScratch scratch;   // this worker's, tile after tile
        while (!fStopRequested.load(std::memory_order_relaxed)) {
            const int taken = fNext.fetch_add(1, std::memory_order_relaxed);
            if (taken >= fTotal)
                return;
            {
                std::unique_lock lock(fLock);
                const int band = taken / fGrid.Columns;
                fBandReady.wait(lock, [&] { return fBandsReady > band || fStop; });
                if (fStop)
                    return;
            }
            MakeTile(taken, scratch);
        }
    }

    // Makes and writes the tile taken in position taken (band after band, left to right),
    // then frees its band when it was the band's last.
    void MakeTile(int taken, Imaging::TDeflateScratch& scratch)
    {
        const int band = taken / fGrid.Columns;
        const int column = taken % fGrid.Columns;
        const int k = column * fGrid.Rows + band + 1;
        const std::size_t slot = std::size_t(band % 2);
        const TPngImage* bandImage = nullptr;
        {
            std::lock_guard lock(fLock);
            bandImage = fBands[slot].get();
        }
        std::exception_ptr error;
        std::filesystem::path temporary;
        try {
            auto tile = fDescription->MakeTile(fGrid, column, band, *bandImage, BandTop(band));
            ApplyTileOptions(*tile, fOptions, &scratch);
            temporary = WriteTemporaryTile(*tile, TilePath(fOptions.Folder, k));
        } catch (...) {
            error = std::current_exception();
        }
        std::unique_ptr<TPngImage> freed;
        {
            std::lock_guard lock(fLock);
            fResults.Record(k, error, std::move(temporary));
            if (error) {
                fStop = true;
                fStopRequested.store(true, std::memory_order_relaxed);
            }
            if (--fTilesLeft[slot] == 0) {
                if (!fSpareBand && !fStop)
                    fSpareBand = std::move(fBands[slot]);
                else
                    freed = std::move(fBands[slot]);
            }
        }
        freed.reset();   // outside the lock
        fBandFreed.notify_all();
        if (error)
            fBandReady.notify_all();
    }

    void StopAndJoin()
    {
        {
            std::lock_guard lock(fLock);
            fStop = true;
        }
        fStopRequested.store(true, std::memory_order_relaxed);
        fBandReady.notify_all();
        fBandFreed.notify_all();
        for (auto& worker : fWorkers)
            if (worker.joinable())
                worker.join();
        fWorkers.clear();
    }

    // Only once the workers have joined.
    void RemoveTemporaries() { fResults.RemoveTemporaries(); }

    TPngImage& fImage;
    const int fColumnsAsked;
    const int fRowsAsked;
    const TCutOptions& fOptions;

    // Set up at the first row, on the reading thread, before any worker starts.
    bool fStarted = false;
    std::exception_ptr fSetUpError;
    TGrid fGrid;
    int fTotal = 0;
    std::optional<TTileSource> fDescription;
    TCreatedFolders fCreatedFolders;

    // The reading thread's own: the band being filled and the scratch row.
    int fFilling = -1;
    TPngImage* fFillingImage = nullptr;
    std::vector<std::uint8_t> fScratchMain, fScratchAlpha, fScratchExtra;
    Imaging::TDeflateScratch fReaderScratch;   // the tiles it makes itself with one worker

    std::atomic<int> fNext{0};
    std::atomic<bool> fStopRequested{false};   // read without the lock
    std::mutex fLock;                            // guards everything below
    std::condition_variable fBandReady;          // a band is complete, or the cut stops
    std::condition_variable fBandFreed;          // a band's tiles are all written, or the cut stops
    std::array<std::unique_ptr<TPngImage>, 2> fBands;   // band b in slot b % 2
    std::unique_ptr<TPngImage> fSpareBand;               // freed, kept for the next band
    std::array<int, 2> fTilesLeft{};
    int fBandsReady = 0;
    bool fStop = false;
    TTileResults fResults;
    std::vector<std::thread> fWorkers;
};

// Unhooks the cut from the image however the load ends.
struct THandOver {
    TPngImage& Image;
    THandOver(TPngImage& image, TBandedCut& cut) : Image(image)
    {
        Image.RowPlanes = [&cut](int y) { return cut.PlanesOf(y); };
        Image.OnRowsDecoded = [&cut](int rowsDone) { cut.RowsDone(rowsDone); };
    }
    ~THandOver()
    {
        Image.RowPlanes = nullptr;
        Image.OnRowsDecoded = nullptr;
    }
    THandOver(const THandOver&) = delete;
    THandOver& operator=(const THandOver&) = delete;
};

} // namespace

void CutFileInBands(const std::string& fileName, int columns, int rows, const TCutOptions& options,
                    const TProgress& progress)
{
    TPngImage image;
    {
        TBandedCut cut(image, columns, rows, options);
        try {
            THandOver handOver(image, cut);
            image.LoadFromFile(fileName);
        } catch (...) {
            cut.Abandon();
            throw;
        }
        if (const std::exception_ptr error = cut.SetUpError()) {
            cut.Abandon();
            std::rethrow_exception(error);
        }
        if (cut.TilesAreValid()) {
            cut.Run(progress);
            return;
        }
        cut.Abandon();
    }
    // Interlaced files have their whole store already; a source described anew after its
    // image data is read again whole.
    const bool whole = image.HeaderPresent() && image.Header().ImageData() != nullptr;
    if (whole || image.Width() <= 0 || image.Height() <= 0) {
        CutIntoTiles(image, columns, rows, options, progress);
        return;
    }
    TPngImage again;
    again.LoadFromFile(fileName);
    CutIntoTiles(again, columns, rows, options, progress);
}

} // namespace TileCutter
