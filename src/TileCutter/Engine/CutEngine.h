// The one engine of every cut: the tiles in publication order, the workers that make them, the
// hidden files they wait in, their publication in order with progress, the first failure in
// tile order and the removal of what is not published. Fed either by the whole store or by
// bands of rows as a file is read.
#pragma once

#include "TileCutter/Files/CutFolder.h"
#include "TileCutter/Engine/Cutter.h"
#include "TileCutter/Pixels/Tile.h"

#include "Imaging/PNGImage/WholeBufferDeflate.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace TileCutter {

// One output of a cut: the rectangle of the source it holds (it needs the source's rows
// [Rect.Top, Rect.Bottom)) and the file it is published as. Tiles are published in the order
// of their list, numbered from 1.
struct TTileJob {
    Platform::TRect Rect{};
    std::filesystem::path Path;
    // The picture whose rows Rect lies in: 0 the source; a cut that makes pictures of its own
    // (a pyramid's smaller levels) numbers them from 1 and offers their rows under that number.
    int Picture = 0;
    // Other names the same tile is published under (a layout's clients that ask for it by
    // several), each a file of its own written and published as Path is, just after it. A tile
    // whose publication fails keeps none of its names; one stopped by a signal may keep Path
    // and some aliases, never an alias without Path.
    std::vector<std::filesystem::path> Aliases = {};
};

// Makes the tile of a job from rows, an image whose row 0 is row `top` of the job's picture;
// no tile (nullptr) leaves the job out: no file is written for it, and the cut goes on.
// An engine without one makes every tile of the source (TTileSource::MakeTile).
using TTileMaker =
    std::function<std::unique_ptr<Imaging::TPngImage>(const TTileJob& job, const Imaging::TPngImage& rows, int top)>;

// Bytes a worker needs for one tile of the source at most (its image and its compressor's
// buffers), for the choice of how many workers fit.
std::size_t TileWorkingBytes(const Imaging::TPngImage& source, const std::vector<TTileJob>& tiles);

class TCutEngine {
public:
    // The folders listed were made for this cut: they go again, when left empty, if it fails.
    TCutEngine(const TTileSource& source, std::vector<TTileJob> tiles, const TCutOptions& options,
               TCreatedFolders createdFolders, TCutStatusHandler status, TTileMaker maker = {});
    ~TCutEngine();
    TCutEngine(const TCutEngine&) = delete;
    TCutEngine& operator=(const TCutEngine&) = delete;

    // Starts the workers: as many of the options' as can start and fit in memory beside
    // `reserved` bytes the feed holds (the options' Note says so when fewer). With one, the
    // calling thread makes the tiles itself, inside Offer.
    void Start(std::size_t reserved);

    // Rows [top, bottom) of a picture (the source unless told) are final in `rows`, whose row 0
    // is the picture's row top: every tile of that picture lying within them that was not
    // offered before is made from there. `released` is called, on any thread and once, when
    // none of them needs `rows` any more.
    void Offer(const Imaging::TPngImage& rows, int top, int bottom, std::function<void()> released = {},
               int picture = 0);

    // The source is complete and checked: tiles are published as soon as they and every tile
    // before them are written.
    void SourceComplete();

    // On the calling thread: gives the status handler what changed (tiles made, bytes read).
    void Report(std::int64_t bytesRead = -1, std::int64_t bytesTotal = -1);

    // After the last Offer: waits for the tiles, publishes them in order and raises the first
    // failure in tile order, saying which tiles were kept. The tiles before it are published;
    // no other file of the cut stays, nor a folder it made and left empty.
    void Finish();

    // The source could not be read: stops, and removes every file and folder made for the cut.
    void Abandon();

    // Every feed's course: feed starts the workers, offers the source's rows and checks the
    // source to its end; then Finish. A failure of the feed abandons the cut (Abandon) and is
    // raised again.
    void Run(const std::function<void()>& feed);

    int Workers() const { return int(fWorkers.size()); }
    // After Finish: whether the maker left job `index` out (no file).
    bool LeftOut(int index) const { return fLeftOut[std::size_t(index)] != 0; }

private:
    enum class TState : std::uint8_t { Waiting, Queued, Written, Failed, Skipped, Published };
    struct THolder {
        const Imaging::TPngImage* Rows = nullptr;
        int Top = 0;
        int Left = 0;   // tiles still to be made from it
        std::function<void()> Released;
    };
    struct TQueued {
        int Index = 0;
        std::shared_ptr<THolder> Holder;
    };

    void Work();
    // Makes tile `index` from its holder and records the outcome; the caller holds no lock.
    void MakeOne(const TQueued& queued, TEncoderScratch& scratch);
    void Record(int index, std::exception_ptr error, std::vector<std::filesystem::path> temporaries);
    void Done(const std::shared_ptr<THolder>& holder);
    void PublishReady();
    void StopAndJoin();
    void RemoveUnpublished();
    bool Finished(int index) const;

    const TTileSource& fSource;
    const std::vector<TTileJob> fTiles;
    const TCutOptions& fOptions;
    TCreatedFolders fCreatedFolders;
    TCutStatusHandler fStatus;
    TTileMaker fMaker;
    TCutStatus fReported;

    std::mutex fLock;                   // guards everything below but the workers' list
    std::condition_variable fWork;      // a tile is queued, or the cut ends
    std::condition_variable fChanged;   // a tile is finished
    std::deque<TQueued> fQueue;
    std::vector<TState> fStates;
    std::vector<std::exception_ptr> fErrors;
    // Per tile, its hidden files: the tile's own, then one per alias (TTileJob::Aliases).
    std::vector<std::vector<std::filesystem::path>> fTemporaries;
    std::vector<bool> fOffered;
    std::vector<std::uint8_t> fLeftOut;   // bytes, not bits: read outside the lock
    int fFirstFailure = std::numeric_limits<int>::max();   // index of the first failed tile
    int fNextPublish = 0;
    int fMade = 0;
    bool fSourceComplete = false;
    bool fNoMoreOffers = false;
    bool fStop = false;

    std::vector<std::thread> fWorkers;
    TEncoderScratch fCallerScratch;   // the calling thread's, without workers
};

} // namespace TileCutter
