// The whole cut: every tile of the grid made and written into the output folder, on the
// calling thread or by several workers, with progress reported in tile order.
#pragma once

#include "Imaging/PNGImage/PngImage.h"

#include <filesystem>
#include <functional>
#include <string>

namespace TileCutter {

struct TCutOptions {
    std::filesystem::path Folder = "RESULTAT";
    // Threads that make and write tiles; 1 (or less) cuts on the calling thread alone.
    int Workers = 1;
    int CompressionLevel = 7;
    Imaging::TFilters Filters{Imaging::TFilter::pfSub};
    // The tiles' image data compressor and zlib strategy (the window keeps the defaults).
    Imaging::TDeflateEngine DeflateEngine = Imaging::TDeflateEngine::deZlib;
    Imaging::TCompressionStrategy CompressionStrategy = Imaging::TCompressionStrategy::csDefault;
    // The last column and the last row of tiles take the remainders of the grid (TGrid::Edges).
    bool Edges = false;
};

// True when the source holds pixels to cut: a header with a pixel store. A header whose load
// was refused (or was never completed) leaves none, and such a source is an empty image.
bool HasPixelStore(const Imaging::TPngImage& source);

// Gives a tile the encoder settings of the options; every cut writes its tiles with these.
// A worker that writes tile after tile lends its scratch (borrowed by the tile, see
// TPngImage::SetDeflateScratch).
void ApplyTileOptions(Imaging::TPngImage& tile, const TCutOptions& options,
                      Imaging::TDeflateScratch* scratch = nullptr);

// Called after each tile is written, with k = 1..total in order, on the calling thread.
using TProgress = std::function<void(int k, int total)>;

// Cuts the source into the grid ComputeGrid gives and writes tile k to Folder/k.png, creating
// the folder when missing (a symbolic link to a folder counts as one). Invalid grids raise
// before the folder is created. The first error in tile order is raised once every worker has
// stopped; tiles finished before stay on disk, and no partial tile file is left. The source is
// only read, also by the workers, and must not change during the cut.
void CutIntoTiles(const Imaging::TPngImage& source, int columns, int rows, const TCutOptions& options,
                  const TProgress& progress);

// Loads the PNG file into image and cuts it as CutIntoTiles does. With several workers and a
// non-interlaced file, the tiles start while the file is still being read: a tile begins as
// soon as the rows it covers are in the store, and the files appear, in order, once the whole
// file has been read without error. A file that fails to load raises its reading error and
// leaves no tile, no temporary file and no folder made for the cut behind. Chunks after the
// image data that change how the source is described (a tRNS or gAMA chunk there) make the
// tiles again from the complete source: the files are always those of one worker.
void LoadAndCutIntoTiles(Imaging::TPngImage& image, const std::string& fileName, int columns, int rows,
                         const TCutOptions& options, const TProgress& progress);

// Cuts the PNG file as LoadAndCutIntoTiles does, with the same files, order, progress and
// failures, without ever holding the whole picture: a non-interlaced file is read in bands,
// one row of tiles each, and a band is freed once its tiles are written (at most two bands,
// the one being filled and the one being cut, exist at a time). Interlaced files, and files
// whose chunks after the image data change how the source is described, are cut from the
// whole picture instead.
void CutFileInBands(const std::string& fileName, int columns, int rows, const TCutOptions& options,
                    const TProgress& progress);

} // namespace TileCutter
