// Cutting a file while it is read, one band of rows at a time, without ever holding the whole
// (non-interlaced) picture: the engine's second feed.
#include "TileCutter/Cutter.h"

#include "TileCutter/CutEngine.h"
#include "TileCutter/CutFolder.h"
#include "TileCutter/Grid.h"
#include "TileCutter/Tile.h"
#include "TileCutter/TileErrors.h"
#include "TileCutter/TileMessages.h"

#include "Imaging/PNGImage/ImageDataReader.h"
#include "Imaging/PNGImage/StoreLayout.h"
#include "Platform/Classes.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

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
    clear(header.ScanlineOf(last), header.MainPlaneBytes());
    clear(header.ExtraScanlineOf(last), header.ExtraPlaneBytes());
    clear(header.AlphaScanlineOf(0), header.AlphaPlaneBytes());
    clear(header.KeyMarkScanlineOf(0), header.KeyMarkBytes());
}

// The planes of row `line` of an image laid out as the source's store.
Imaging::TRowPlanes PlanesOf(const TPngImage& image, int line)
{
    const auto& header = image.Header();
    return {header.ScanlineOf(line), header.AlphaScanlineOf(line), header.ExtraScanlineOf(line),
            header.KeyMarkScanlineOf(line)};
}

// Bytes of the source's store held whole.
std::uint64_t StoreBytes(const TPngImage& image)
{
    const auto& header = image.Header();
    const std::uint64_t pixels = std::uint64_t(header.Width()) * header.Height();
    const std::uint64_t plane = std::uint64_t(header.BytesPerRow()) * header.Height();
    const auto* layout = Imaging::StoreLayout::Find(header.ColorType(), header.BitDepth());
    const bool extra = layout && layout->Extra;
    const bool alpha = layout && layout->Alpha;
    return plane * (extra ? 2 : 1) + (alpha ? pixels : 0);
}

// The rows of the tiles that share them: the tiles whose rows are [Top, Bottom), made once
// the band holds them all.
struct TBand {
    int Top = 0;
    int Bottom = 0;
};

std::vector<TBand> BandsOf(const std::vector<TTileJob>& tiles)
{
    std::vector<TBand> bands;
    for (const TTileJob& tile : tiles) {
        const TBand band{tile.Rect.Top, tile.Rect.Bottom};
        if (std::none_of(bands.begin(), bands.end(),
                         [&](const TBand& b) { return b.Top == band.Top && b.Bottom == band.Bottom; }))
            bands.push_back(band);
    }
    std::sort(bands.begin(), bands.end(),
              [](const TBand& a, const TBand& b) { return a.Top != b.Top ? a.Top < b.Top : a.Bottom < b.Bottom; });
    return bands;
}

// Band images: at most two in use at a time (the one being filled and the one being cut); a
// freed one is kept for the next band of its height, cleared rather than taken anew (a
// picture's worth of fresh pages would otherwise be faulted in band after band).
class TBandImages {
public:
    explicit TBandImages(const TTileSource& source) : fSource(source) {}

    // An image for rows rows; waits while two are in use and one of them is complete (its
    // tiles are being made and will free it). Called by the reading thread only.
    TPngImage* Take(int rows)
    {
        std::unique_ptr<TPngImage> image;
        {
            std::unique_lock lock(fLock);
            fFreed.wait(lock, [&] { return fInUse < 2 || fComplete == 0; });
            ++fInUse;
            image = std::move(fSpare);
        }
        if (image && int(image->Header().Height()) == rows)
            ClearBand(*image);
        else {
            image.reset();   // before the new one is taken
            image = fSource.MakeBand(rows);
        }
        TPngImage* taken = image.get();
        std::lock_guard lock(fLock);
        fImages.push_back(std::move(image));
        return taken;
    }
    // The band's rows are all in: its tiles may be made.
    void Completed()
    {
        std::lock_guard lock(fLock);
        ++fComplete;
    }
    // Its tiles are made; on any thread.
    void Release(TPngImage* image)
    {
        std::unique_ptr<TPngImage> freed;
        {
            std::lock_guard lock(fLock);
            const auto at = std::find_if(fImages.begin(), fImages.end(), [&](const auto& p) { return p.get() == image; });
            if (at == fImages.end())
                return;
            freed = std::move(*at);
            fImages.erase(at);
            --fInUse;
            --fComplete;
            if (!fSpare)
                fSpare = std::move(freed);
        }
        freed.reset();   // outside the lock
        fFreed.notify_all();
    }

private:
    const TTileSource& fSource;
    std::mutex fLock;
    std::condition_variable fFreed;
    std::vector<std::unique_ptr<TPngImage>> fImages;
    std::unique_ptr<TPngImage> fSpare;
    int fInUse = 0;
    int fComplete = 0;
};

// Reads every row of a non-interlaced file into the bands that hold it (a scratch row for the
// rows no tile needs) and offers each band to the engine once it is complete.
void FeedBands(Imaging::TPngRowReader& reader, const TPngImage& image, const std::vector<TTileJob>& tiles,
               TCutEngine& engine, TBandImages& images)
{
    const std::vector<TBand> bands = BandsOf(tiles);
    struct TOpen {
        TBand Band;
        TPngImage* Image = nullptr;
    };
    std::vector<TOpen> open;
    std::size_t next = 0;
    const auto& header = image.Header();
    std::vector<std::uint8_t> scratchMain(std::size_t(std::max(header.BytesPerRow(), 1)));
    std::vector<std::uint8_t> scratchExtra(scratchMain.size());
    std::vector<std::uint8_t> scratchAlpha(std::max<std::size_t>(header.Width(), 1));
    std::vector<std::uint8_t> scratchMarks(scratchAlpha.size());
    const Imaging::TRowPlanes scratch{scratchMain.data(), scratchAlpha.data(), scratchExtra.data(),
                                      scratchMarks.data()};
    bool dataEnded = false;
    const int height = int(header.Height());
    for (int y = 0; y < height; ++y) {
        while (next < bands.size() && bands[next].Top <= y) {
            open.push_back({bands[next], images.Take(bands[next].Bottom - bands[next].Top)});
            ++next;
        }
        // The first band that holds the row receives it; the others (bands that overlap)
        // take a copy.
        TOpen* first = nullptr;
        for (TOpen& band : open) {
            if (band.Band.Bottom <= y)
                continue;
            if (!first) {
                first = &band;
                if (!dataEnded && !reader.ReadRow(PlanesOf(*band.Image, y - band.Band.Top)))
                    dataEnded = true;
                continue;
            }
            const Imaging::TRowPlanes from = PlanesOf(*first->Image, y - first->Band.Top);
            const Imaging::TRowPlanes to = PlanesOf(*band.Image, y - band.Band.Top);
            const auto copy = [](std::uint8_t* dest, const std::uint8_t* src, std::size_t bytes) {
                if (dest && src)
                    std::memcpy(dest, src, bytes);
            };
            copy(to.Main, from.Main, std::size_t(header.BytesPerRow()));
            copy(to.Extra, from.Extra, std::size_t(header.BytesPerRow()));
            copy(to.Alpha, from.Alpha, header.Width());
            copy(to.KeyMarks, from.KeyMarks, header.Width());
        }
        if (!first && !dataEnded && !reader.ReadRow(scratch))
            dataEnded = true;
        // Bands complete with this row go to the engine.
        for (auto at = open.begin(); at != open.end();) {
            if (at->Band.Bottom != y + 1) {
                ++at;
                continue;
            }
            TPngImage* band = at->Image;
            const TBand rowsHeld = at->Band;
            images.Completed();
            at = open.erase(at);
            engine.Offer(*band, rowsHeld.Top, rowsHeld.Bottom, [&images, band] { images.Release(band); });
        }
        engine.Report(reader.BytesRead(), reader.StreamSize());
    }
}

} // namespace

void CutFileInBands(const std::string& fileName, int columns, int rows, const TCutOptions& options,
                    const TCutStatusHandler& status)
{
    // A pipe or FIFO is read as it comes, once, like a file.
    Platform::TFileStream stream(fileName == "-" ? std::string("/dev/stdin") : fileName, Platform::TFileMode::fmOpenRead);
    TPngImage image;
    Imaging::TPngRowReader reader(image, stream);

    // Everything the header tells is checked before the image data are read.
    TGrid grid = ComputeGrid(int(image.Header().Width()), int(image.Header().Height()), columns, rows);
    grid.Edges = options.Edges;
    if (fileName != "-")
        if (const int k = InputAmongTiles(fileName, options.Folder, grid))
            throw EInputIsOutput(Messages::InputIsATile(fileName, TilePath(options.Folder, k)));
    std::vector<TTileJob> tiles = GridTiles(grid, options.Folder);
    const TTileSource source(image);
    TCreatedFolders created = EnsureFolder(options.Folder);
    TBandImages images(source);   // outlives the engine, whose workers read the bands
    TCutEngine engine(source, tiles, options, std::move(created), status);

    engine.Run([&] {
        const int tileRows = grid.Edges ? grid.SourceHeight - (grid.Rows - 1) * grid.TileHeight : grid.TileHeight;
        const bool whole = reader.Interlaced() || 2 * std::uint64_t(tileRows) > image.Header().Height();
        if (whole && options.Note && StoreBytes(image) >= (std::uint64_t(64) << 20))
            options.Note(Messages::HeldWhole(StoreBytes(image), reader.Interlaced()));
        if (reader.Interlaced()) {
            engine.Start(std::size_t(StoreBytes(image)));
            reader.ReadImage();
            engine.Offer(image, 0, int(image.Header().Height()));
        } else {
            engine.Start(std::size_t(2 * StoreBytes(image) / std::uint64_t(grid.Rows)));
            FeedBands(reader, image, tiles, engine, images);
        }
        reader.Finish();
        engine.Report(reader.BytesRead(), reader.StreamSize());
    });
}

} // namespace TileCutter
