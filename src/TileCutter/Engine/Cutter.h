// The whole cut: every tile of the grid made and written into the output folder, on the
// calling thread or by several workers, with progress reported in tile order.
#pragma once

#include "Imaging/PNGImage/PngImage.h"
#include "TileCutter/Encoders/TileFormats.h"
#include "TileCutter/Planning/Grid.h"
#include "TileCutter/Planning/NameModel.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Imaging {
class TPngRowReader;
}

namespace TileCutter {

// The command line's choices of tiles beside the window's grid; the defaults are the window's
// tiles: the columns and rows asked, no overlap, 1.png, 2.png ..., the window's tile types,
// every tile written.
struct TTileChoices {
    // Both above 0: tiles of TileWidth x TileHeight pixels, as many as fit, in place of the
    // columns and rows asked (ComputeGridBySize).
    int TileWidth = 0, TileHeight = 0;
    // Pixels each tile also holds of each neighbour (TTileLayout).
    int Overlap = 0;
    // The tile file names (TNameModel) and the picture's name its {image} field gives.
    std::string NameModel{DefaultNameModel};
    std::string Image;
    // tuiles.csv beside the tiles (TileList.h), published once every tile is.
    bool List = false;
    // Tiles of the picture's colour type and bit depth (TKeptType).
    bool KeepType = false;
    // Tiles whose every pixel is fully transparent are not written, and listed without a file
    // name; the others keep their numbers and names.
    bool SkipEmpty = false;
};

// The folder tiles go to unless told otherwise, in the current folder (the window's only one).
inline constexpr std::string_view DefaultFolder = "RESULTAT";

// The settings the tiles are written with (TEncodeSettings: PNG's compression, a lossy format's
// quality, the background) and the rest of the cut. The window keeps the defaults: PNG tiles at
// compression level 7 under the Sub filter, through zlib.
struct TCutOptions : TEncodeSettings {
    std::filesystem::path Folder{DefaultFolder};
    // Threads that make and write tiles; 1 (or less) cuts on the calling thread alone.
    int Workers = 1;
    // The tiles' format (TileFormats.h); never null.
    const TTileEncoder* Format = &PngFormat();
    // The last column and the last row of tiles take the remainders of the grid (TGrid::Edges).
    bool Edges = false;
    TTileChoices Tiles;
    // Receives the cut's remarks in French (fewer workers than asked, a picture held whole);
    // on the calling thread. None by default.
    std::function<void(const std::string& note)> Note;
    // Called once every check made before anything is written has passed (the grid, the names,
    // the tiles' type, an input among the tiles), just before the output folder is made: a
    // front end's remarks on the grid come then, never before a refusal. None by default.
    std::function<void()> Accepted;
};

// Where a cut stands: tiles made (written as hidden files), tiles published (under their
// names), and the bytes of the file read so far and in all (-1: not known, as for a pipe).
struct TCutStatus {
    int Made = 0;
    int Published = 0;
    int Total = 0;
    std::int64_t BytesRead = -1;
    std::int64_t BytesTotal = -1;
    // Tiles left out because nothing in them can be seen (TTileChoices::SkipEmpty); counted
    // among the published.
    int LeftOut = 0;
};
using TCutStatusHandler = std::function<void(const TCutStatus& status)>;

// True when the source holds pixels to cut: a header with a pixel store. A header whose load
// was refused (or was never completed) leaves none, and such a source is an empty image.
bool HasPixelStore(const Imaging::TPngImage& source);

// Gives a tile the PNG settings of the options (the way back writes its picture with these).
// A worker that writes tile after tile lends its scratch (borrowed by the tile, see
// TPngImage::SetDeflateScratch).
void ApplyTileOptions(Imaging::TPngImage& tile, const TCutOptions& options,
                      Imaging::TDeflateScratch* scratch = nullptr);

// Called after each tile is written, with k = 1..total in order, on the calling thread.
using TProgress = std::function<void(int k, int total)>;

// Cuts the source into the grid ComputeGrid gives (the options' choices of tiles beside) and
// writes tile k to Folder/k.png (or the name the options' model gives it), creating
// the folder when missing (a symbolic link to a folder counts as one). Invalid grids raise
// before the folder is created. The first error in tile order is raised once every worker has
// stopped, saying which tiles were kept; the tiles before it stay on disk, no other file of the
// cut and no folder it made and left empty. The source is only read, also by the workers, and
// must not change during the cut.
void CutIntoTiles(const Imaging::TPngImage& source, int columns, int rows, const TCutOptions& options,
                  const TProgress& progress);

// Cuts the PNG file ("-" is the standard input) as CutIntoTiles cuts the picture loaded whole,
// with the same files and failures, reading it once and never holding the whole picture: a
// non-interlaced file is read in bands, one row of tiles each, and a band is freed once its
// tiles are written (at most two exist at a time). An interlaced file is held whole. Faults
// known from the header (the grid, the folder, an input that is one of the tiles) are raised
// before the image data are read; tiles wait as hidden files until the whole file has been
// read without error, then are published in order. The status handler hears, on the calling
// thread, of tiles made, of the reading, and of tiles published.
void CutFileInBands(const std::string& fileName, int columns, int rows, const TCutOptions& options,
                    const TCutStatusHandler& status);
// The same cut of the picture reader reads (its header and the chunks before the image data read
// already, as the reader does when made): what the command line cuts once it has opened the
// picture (TPictureStream) and read its header. input, unless empty, is the file read, which no
// tile may be.
void CutInBands(Imaging::TPngRowReader& reader, const std::filesystem::path& input, int columns, int rows,
                const TCutOptions& options, const TCutStatusHandler& status);

// The number of the tile among `files` that is the file `input` (the same file, links
// included), or 0 when none is: such a cut would overwrite its own source.
int InputAmongTiles(const std::filesystem::path& input, const std::vector<std::filesystem::path>& files);

} // namespace TileCutter
