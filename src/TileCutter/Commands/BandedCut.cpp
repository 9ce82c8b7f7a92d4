// Cutting a file while it is read, one band of rows at a time, without ever holding the whole
// (non-interlaced) picture: the engine's second feed.
#include "TileCutter/Engine/Cutter.h"

#include "TileCutter/Engine/BandFeed.h"
#include "TileCutter/Commands/GridCut.h"
#include "TileCutter/TileErrors.h"
#include "TileCutter/TileMessages.h"

#include "Imaging/PNGImage/ImageDataReader.h"
#include "Platform/Classes.h"

#include <memory>

namespace TileCutter {

using Imaging::TPngImage;

void CutFileInBands(const std::string& fileName, int columns, int rows, const TCutOptions& options,
                    const TCutStatusHandler& status)
{
    // A pipe or FIFO is read as it comes, once, like a file.
    Platform::TFileStream stream(fileName == "-" ? std::string("/dev/stdin") : fileName, Platform::TFileMode::fmOpenRead);
    TPngImage image;
    Imaging::TPngRowReader reader(image, stream);

    // Everything the header tells is checked before the image data are read.
    const int height = int(image.Header().Height());
    const TGridPlan plan = PlanGrid(int(image.Header().Width()), height, columns, rows, options);
    if (fileName != "-")
        if (const int k = InputAmongTiles(fileName, plan.Files()))
            throw EInputIsOutput(Messages::InputIsATile(fileName, plan.Jobs[std::size_t(k - 1)].Path));
    const TTileSource source(image);
    TBandImages images([&source](int bandRows) { return source.MakeBand(bandRows); });   // outlives the engine

    RunGridCut(source, plan, options, status, [&](TCutEngine& engine) {
        // Two bands of the tallest row of tiles at a time; held whole when two such bands
        // would be the picture anyway.
        const std::uint64_t band = std::uint64_t(plan.TallestRow());
        const bool whole = reader.Interlaced() || 2 * band > std::uint64_t(height);
        if (whole && options.Note && StoreBytes(image) >= (std::uint64_t(64) << 20))
            options.Note(Messages::HeldWhole(StoreBytes(image), reader.Interlaced()));
        engine.Start(std::size_t(reader.Interlaced() ? StoreBytes(image)
                                                     : 2 * StoreBytes(image) * band / std::uint64_t(height)));
        FeedFile(reader, image, plan.Jobs, engine, images);
    });
}

} // namespace TileCutter
