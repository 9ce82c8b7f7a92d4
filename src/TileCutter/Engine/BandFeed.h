// Feeding the cut engine in bands: the rows that tiles share gathered into band images as they
// arrive, each band offered to the engine once complete and freed once its tiles are made.
#pragma once

#include "TileCutter/Engine/CutEngine.h"

#include "Imaging/PNGImage/ImageDataReader.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace TileCutter {

// Band images of one picture: at most two in use at a time while the older is complete (the
// one being filled and the one being cut); a freed one is kept for the next band of its height,
// cleared rather than taken anew (a picture's worth of fresh pages would otherwise be faulted in
// band after band).
class TBandImages {
public:
    // make gives a new band image of the given number of rows, all samples zero.
    explicit TBandImages(std::function<std::unique_ptr<Imaging::TPngImage>(int rows)> make);

    // An image for rows rows; waits while two are in use and one of them is complete (its
    // tiles are being made and will free it). Called by the filling thread only.
    Imaging::TPngImage* Take(int rows);
    // The band's rows are all in: its tiles may be made.
    void Completed();
    // Its tiles are made; on any thread.
    void Release(Imaging::TPngImage* image);

private:
    std::function<std::unique_ptr<Imaging::TPngImage>(int rows)> fMake;
    std::mutex fLock;
    std::condition_variable fFreed;
    std::vector<std::unique_ptr<Imaging::TPngImage>> fImages;
    std::unique_ptr<Imaging::TPngImage> fSpare;
    int fInUse = 0;
    int fComplete = 0;
};

// The bands of one picture of a cut (TTileJob::Picture): the rows its tiles share, each band
// opened at its first row and offered to the engine with its last. Rows arrive top-down, one
// call each; overlapping bands each receive the row.
class TBandFiller {
public:
    TBandFiller(const std::vector<TTileJob>& tiles, int picture, TCutEngine& engine, TBandImages& images);

    // Where row y goes: fill writes it into row `line` of `band`; it is called once, for the
    // first band that holds the row, and the other bands holding it get a copy. Without a band
    // for the row, nothing is called. Bands complete with this row go to the engine.
    void Row(int y, const std::function<void(Imaging::TPngImage& band, int line)>& fill);
    // Whether some band holds row y (rows below every tile are needed by none).
    bool Holds(int y) const;

private:
    struct TBand {
        int Top = 0, Bottom = 0;
    };
    struct TOpen {
        TBand Band;
        Imaging::TPngImage* Image = nullptr;
    };
    std::vector<TBand> fBands;
    std::size_t fNext = 0;
    std::vector<TOpen> fOpen;
    int fPicture;
    TCutEngine& fEngine;
    TBandImages& fImages;
};

// Bytes of the source's store held whole.
std::uint64_t StoreBytes(const Imaging::TPngImage& image);

// What a cut holds back for the rows of the picture reader reads: its whole store when the file
// is interlaced (read whole), else two bands of bandRows rows of it.
std::uint64_t PictureHeldBack(const Imaging::TPngRowReader& reader, std::uint64_t bandRows);

// Tells (options.Note) that the picture reader reads is held whole, when its store takes
// enough memory to be worth saying (64 MiB or more).
void NoteHeldWhole(const Imaging::TPngRowReader& reader, const TCutOptions& options);

// The planes of row `line` of an image laid out as a store.
Imaging::TRowPlanes PlanesOf(const Imaging::TPngImage& image, int line);

// Reads every row of a non-interlaced file into the bands of the source's tiles (a scratch row
// for the rows no tile needs), offering each band to the engine once complete and reporting the
// reading. rowRead, when given, sees each row once it is in a band (the band and its line).
void FeedBands(Imaging::TPngRowReader& reader, const Imaging::TPngImage& image, const std::vector<TTileJob>& tiles,
               TCutEngine& engine, TBandImages& images,
               const std::function<void(int y, const Imaging::TPngImage& band, int line)>& rowRead = {});

// Reads the whole file into the engine, the course of every feed that reads a file: an interlaced
// file whole (its rows offered at once, then seen by rowRead one by one), a non-interlaced one in
// bands (FeedBands); then checks what follows the image data (the reader's Finish) and reports
// the reading.
void FeedFile(Imaging::TPngRowReader& reader, const Imaging::TPngImage& image, const std::vector<TTileJob>& tiles,
              TCutEngine& engine, TBandImages& images,
              const std::function<void(int y, const Imaging::TPngImage& band, int line)>& rowRead = {});

} // namespace TileCutter
