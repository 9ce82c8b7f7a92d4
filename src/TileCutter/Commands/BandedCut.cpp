// Cutting a file while it is read, one band of rows at a time, without ever holding the whole
// (non-interlaced) picture: the engine's second feed.
#include "TileCutter/Engine/Cutter.h"

#include "TileCutter/Engine/BandFeed.h"
#include "TileCutter/Engine/PictureStream.h"
#include "TileCutter/Commands/GridCut.h"
#include "TileCutter/TileErrors.h"
#include "TileCutter/TileMessages.h"

#include "Imaging/PNGImage/ImageDataReader.h"

#include <memory>

namespace TileCutter {

using Imaging::TPngImage;

void CutInBands(Imaging::TPngRowReader& reader, const std::filesystem::path& input, int columns, int rows,
                const TCutOptions& options, const TCutStatusHandler& status)
{
    const TPngImage& image = reader.Image();
    // Everything the header tells is checked before the image data are read.
    const int height = int(image.Header().Height());
    const TGridPlan plan = PlanGrid(int(image.Header().Width()), height, columns, rows, options);
    if (!input.empty())
        if (const int k = InputAmongTiles(input, plan.Files()))
            throw EInputIsOutput(Messages::InputIsATile(input.string(), plan.Jobs[std::size_t(k - 1)].Path));
    const TTileSource source(image);
    TBandImages images([&source](int bandRows) { return source.MakeBand(bandRows); });   // outlives the engine

    RunGridCut(source, plan, options, status, [&](TCutEngine& engine) {
        // Two bands of the tallest row of tiles at a time; held whole when two such bands
        // would be the picture anyway.
        const std::uint64_t band = std::uint64_t(plan.TallestRow());
        if (reader.Interlaced() || 2 * band > std::uint64_t(height))
            NoteHeldWhole(reader, options);
        engine.Start(std::size_t(PictureHeldBack(reader, band)));
        FeedFile(reader, image, plan.Jobs, engine, images);
    });
}

void CutFileInBands(const std::string& fileName, int columns, int rows, const TCutOptions& options,
                    const TCutStatusHandler& status)
{
    TPictureStream stream(fileName);
    TPngImage image;
    Imaging::TPngRowReader reader(image, stream);
    CutInBands(reader, stream.Path(), columns, rows, options, status);
}

} // namespace TileCutter
