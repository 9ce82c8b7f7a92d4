// Cutting a file while it is read, one band of rows at a time, without ever holding the whole
// (non-interlaced) picture: the engine's second feed.
#include "TileCutter/Cutter.h"

#include "TileCutter/BandFeed.h"
#include "TileCutter/CutEngine.h"
#include "TileCutter/CutFolder.h"
#include "TileCutter/Grid.h"
#include "TileCutter/Tile.h"
#include "TileCutter/TileErrors.h"
#include "TileCutter/TileMessages.h"

#include "Imaging/PNGImage/ImageDataReader.h"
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
    TBandImages images([&source](int bandRows) { return source.MakeBand(bandRows); });   // outlives the engine
    TCutEngine engine(source, tiles, options, std::move(created), status);

    engine.Run([&] {
        const int tileRows = grid.Edges ? grid.SourceHeight - (grid.Rows - 1) * grid.TileHeight : grid.TileHeight;
        const bool whole = reader.Interlaced() || 2 * std::uint64_t(tileRows) > image.Header().Height();
        if (whole && options.Note && StoreBytes(image) >= (std::uint64_t(64) << 20))
            options.Note(Messages::HeldWhole(StoreBytes(image), reader.Interlaced()));
        engine.Start(std::size_t(reader.Interlaced() ? StoreBytes(image)
                                                     : 2 * StoreBytes(image) / std::uint64_t(grid.Rows)));
        FeedFile(reader, image, tiles, engine, images);
    });
}

} // namespace TileCutter
