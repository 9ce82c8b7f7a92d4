/*
 * Splits a picture's rows into the bands its tiles need and hands each band to the cut engine once
 * its last row is in. FeedFile chooses the path: an interlaced file is read whole and offered as
 * one band, otherwise FeedBands reads row by row. In that case a TBandFiller opens bands as their
 * top row arrives and copies each row into every band that overlaps it. Band images come from
 * TBandImages, which limits how many exist at once and reuses a freed one. The engine's release
 * callback returns each image once its tiles are made.
 */
#include "TileCutter/Engine/BandFeed.h"

#include "TileCutter/TileMessages.h"

#include "Imaging/PNGImage/StoreLayout.h"

#include <algorithm>
#include <cstring>

namespace TileCutter {

using Imaging::TPngImage;

namespace {

// A picture held whole is told from this size of its store on.
constexpr std::uint64_t HeldWholeNoteBytes = std::uint64_t(64) << 20;

// A band's image taken again for later rows: every plane cleared, as a new band's.
void ClearBand(TPngImage& band)
{
    const auto& header = band.Header();
    const std::int64_t last = std::int64_t(header.Height()) - 1;
    // A band of no rows has nothing to clear.
    if (last < 0)
        return;
    const auto clear = [](std::uint8_t* plane, std::size_t bytes) {
        if (plane && bytes > 0)
            std::memset(plane, 0, bytes);
    };
    // Each plane is cleared whole from the address where its store starts: the main and extra
    // planes from the last row's scanline, the alpha and key-mark planes from row 0's. A plane the
    // layout lacks is null and skipped.
    clear(header.ScanlineOf(last), header.MainPlaneBytes());
    clear(header.ExtraScanlineOf(last), header.ExtraPlaneBytes());
    clear(header.AlphaScanlineOf(0), header.AlphaPlaneBytes());
    clear(header.KeyMarkScanlineOf(0), header.KeyMarkBytes());
}

} // namespace

std::uint64_t PictureHeldBack(const Imaging::TPngRowReader& reader, std::uint64_t bandRows)
{
    const TPngImage& image = reader.Image();
    const std::uint64_t store = StoreBytes(image);
    // An interlaced file is read whole, so its whole store is held.
    if (reader.Interlaced())
        return store;
    // Otherwise two bands' share of the store. With a 100 MB store, 1000 rows and bands of 50: 2 x
    // 100 MB x 50 / 1000 = 10 MB. The max keeps a picture of no rows from dividing by zero.
    return 2 * store * bandRows / std::max<std::uint64_t>(image.Header().Height(), 1);
}

void NoteHeldWhole(const Imaging::TPngRowReader& reader, const TCutOptions& options)
{
    const std::uint64_t store = StoreBytes(reader.Image());
    // Said only when a Note handler is set and the store reaches 64 MiB.
    if (options.Note && store >= HeldWholeNoteBytes)
        options.Note(Messages::HeldWhole(store, reader.Interlaced()));
}

Imaging::TRowPlanes PlanesOf(const TPngImage& image, int line)
{
    const auto& header = image.Header();
    // In TRowPlanes order: main, alpha, extra, key marks.
    return {header.ScanlineOf(line), header.AlphaScanlineOf(line), header.ExtraScanlineOf(line),
            header.KeyMarkScanlineOf(line)};
}

std::uint64_t StoreBytes(const TPngImage& image)
{
    const auto& header = image.Header();
    const std::uint64_t pixels = std::uint64_t(header.Width()) * header.Height();
    const std::uint64_t plane = std::uint64_t(header.BytesPerRow()) * header.Height();
    const auto* layout = Imaging::StoreLayout::Find(header.ColorType(), header.BitDepth());
    const bool extra = layout && layout->Extra;
    const bool alpha = layout && layout->Alpha;
    // Example: 100 x 10 pixels, 300 bytes a row, a layout with both extra and alpha planes gives
    // 3000 x 2 + 1000 = 7000 bytes. A layout not found counts the main plane alone.
    return plane * (extra ? 2 : 1) + (alpha ? pixels : 0);
}

TBandImages::TBandImages(std::function<std::unique_ptr<TPngImage>(int rows)> make) : fMake(std::move(make)) {}

TPngImage* TBandImages::Take(int rows)
{
    std::unique_ptr<TPngImage> image;
    {
        std::unique_lock lock(fLock);
        // Blocks only while two images are in use and at least one is complete. A second band can
        // fill while the first is cut, but a third never starts. The image is counted as in use
        // before it is made.
        fFreed.wait(lock, [&] { return fInUse < 2 || fComplete == 0; });
        ++fInUse;
        image = std::move(fSpare);
    }
    // The spare serves only a band of the same height; ClearBand zeroes it so it reads as new.
    if (image && int(image->Header().Height()) == rows)
        ClearBand(*image);
    else {
        image.reset();   // before the new one is taken
        image = fMake(rows);
    }
    TPngImage* taken = image.get();
    std::lock_guard lock(fLock);
    // fImages owns the image until Release, and the caller gets the raw pointer. The lock is taken
    // again because Release may run at the same time on a worker.
    fImages.push_back(std::move(image));
    return taken;
}

void TBandImages::Completed()
{
    std::lock_guard lock(fLock);
    // Lets Take's wait count this band as one being cut.
    ++fComplete;
}

void TBandImages::Release(TPngImage* image)
{
    std::unique_ptr<TPngImage> freed;
    {
        std::lock_guard lock(fLock);
        const auto at = std::find_if(fImages.begin(), fImages.end(), [&](const auto& p) { return p.get() == image; });
        // A pointer not held, such as one released twice, is ignored.
        if (at == fImages.end())
            return;
        freed = std::move(*at);
        fImages.erase(at);
        --fInUse;
        --fComplete;
        // The first freed image becomes the spare; any other is destroyed after the lock is let
        // go.
        if (!fSpare)
            fSpare = std::move(freed);
    }
    freed.reset();   // outside the lock
    // Wakes a Take waiting for an image to be freed.
    fFreed.notify_all();
}

TBandFiller::TBandFiller(const std::vector<TTileJob>& tiles, int picture, TCutEngine& engine, TBandImages& images)
    : fPicture(picture), fEngine(engine), fImages(images)
{
    // Only this picture's tiles count. Each distinct top and bottom pair becomes one band, however
    // many tiles share it.
    for (const TTileJob& tile : tiles) {
        if (tile.Picture != picture)
            continue;
        const TBand band{tile.Rect.Top, tile.Rect.Bottom};
        if (std::none_of(fBands.begin(), fBands.end(),
                         [&](const TBand& b) { return b.Top == band.Top && b.Bottom == band.Bottom; }))
            fBands.push_back(band);
    }
    // Sorted by top, then bottom, so Row can open bands with one forward index. Example: tiles
    // over rows 0 to 256, 0 to 256 and 0 to 128 give the bands [0,128) then [0,256).
    std::sort(fBands.begin(), fBands.end(),
              [](const TBand& a, const TBand& b) { return a.Top != b.Top ? a.Top < b.Top : a.Bottom < b.Bottom; });
}

bool TBandFiller::Holds(int y) const
{
    return std::any_of(fBands.begin(), fBands.end(), [&](const TBand& band) { return band.Top <= y && y < band.Bottom; });
}

void TBandFiller::Row(int y, const std::function<void(TPngImage& band, int line)>& fill)
{
    // Opens each band whose top row has come and takes its image. Row is given every row some band
    // holds, in rising order, so a band's top is not passed over.
    while (fNext < fBands.size() && fBands[fNext].Top <= y) {
        fOpen.push_back({fBands[fNext], fImages.Take(fBands[fNext].Bottom - fBands[fNext].Top)});
        ++fNext;
    }
    // The first band that holds the row receives it; the others (bands that overlap) take a copy.
    TOpen* first = nullptr;
    for (TOpen& band : fOpen) {
        // A band whose rows end above y receives nothing.
        if (band.Band.Bottom <= y)
            continue;
        if (!first) {
            first = &band;
            fill(*band.Image, y - band.Band.Top);
            continue;
        }
        // Copy sizes come from the first band's header; the bands are of one picture, so widths
        // and row sizes agree.
        const auto& header = first->Image->Header();
        const Imaging::TRowPlanes from = PlanesOf(*first->Image, y - first->Band.Top);
        const Imaging::TRowPlanes to = PlanesOf(*band.Image, y - band.Band.Top);
        const auto copy = [](std::uint8_t* dest, const std::uint8_t* src, std::size_t bytes) {
            if (dest && src)
                std::memcpy(dest, src, bytes);
        };
        // Main and extra rows are BytesPerRow bytes; alpha and key marks are one byte a pixel.
        copy(to.Main, from.Main, std::size_t(header.BytesPerRow()));
        copy(to.Extra, from.Extra, std::size_t(header.BytesPerRow()));
        copy(to.Alpha, from.Alpha, header.Width());
        copy(to.KeyMarks, from.KeyMarks, header.Width());
    }
    // Bands complete with this row go to the engine.
    for (auto at = fOpen.begin(); at != fOpen.end();) {
        // A band is complete at its last row, Bottom - 1.
        if (at->Band.Bottom != y + 1) {
            ++at;
            continue;
        }
        TPngImage* band = at->Image;
        // Copied before the erase, which removes the element the iterator points to.
        const TBand rowsHeld = at->Band;
        // Marked complete before the offer, so Take already counts it while the engine cuts it.
        fImages.Completed();
        at = fOpen.erase(at);
        TBandImages& images = fImages;
        // The callback may run on a worker thread once the band's last tile is made, returning the
        // image through Release. It holds a reference to the TBandImages, which must therefore
        // outlive the cut.
        fEngine.Offer(*band, rowsHeld.Top, rowsHeld.Bottom, [&images, band] { images.Release(band); }, fPicture);
    }
}

void FeedBands(Imaging::TPngRowReader& reader, const TPngImage& image, const std::vector<TTileJob>& tiles,
               TCutEngine& engine, TBandImages& images,
               const std::function<void(int y, const TPngImage& band, int line)>& rowRead)
{
    // Picture 0: a file feeds one picture.
    TBandFiller filler(tiles, 0, engine, images);
    const auto& header = image.Header();
    // Each scratch plane has at least one byte, so its data pointer exists even for an empty
    // header.
    std::vector<std::uint8_t> scratchMain(std::size_t(std::max(header.BytesPerRow(), 1)));
    std::vector<std::uint8_t> scratchExtra(scratchMain.size());
    std::vector<std::uint8_t> scratchAlpha(std::max<std::size_t>(header.Width(), 1));
    std::vector<std::uint8_t> scratchMarks(scratchAlpha.size());
    const Imaging::TRowPlanes scratch{scratchMain.data(), scratchAlpha.data(), scratchExtra.data(),
                                      scratchMarks.data()};
    bool dataEnded = false;
    const int height = int(header.Height());
    for (int y = 0; y < height; ++y) {
        if (!filler.Holds(y)) {
            // Rows no band needs are still read, into scratch, to move the reader on. Once ReadRow
            // reports no more data, no further read is tried, and later rows keep the zeros their
            // band started with.
            if (!dataEnded && !reader.ReadRow(scratch))
                dataEnded = true;
        } else {
            filler.Row(y, [&](TPngImage& band, int line) {
                if (!dataEnded && !reader.ReadRow(PlanesOf(band, line)))
                    dataEnded = true;
                if (rowRead)
                    rowRead(y, band, line);
            });
        }
        // Called after every row; Report itself tells the status handler only when the made count
        // or the read percentage moves.
        engine.Report(reader.BytesRead(), reader.StreamSize());
    }
}

void FeedFile(Imaging::TPngRowReader& reader, const TPngImage& image, const std::vector<TTileJob>& tiles,
              TCutEngine& engine, TBandImages& images,
              const std::function<void(int y, const TPngImage& band, int line)>& rowRead)
{
    if (reader.Interlaced()) {
        // The whole image is read before anything is offered, then offered as one band of every
        // row. It has no release callback, since it is not a band image.
        reader.ReadImage();
        const int height = int(image.Header().Height());
        engine.Offer(image, 0, height);
        for (int y = 0; rowRead && y < height; ++y)
            rowRead(y, image, y);
    } else {
        FeedBands(reader, image, tiles, engine, images, rowRead);
    }
    reader.Finish();
    engine.Report(reader.BytesRead(), reader.StreamSize());
}

} // namespace TileCutter
