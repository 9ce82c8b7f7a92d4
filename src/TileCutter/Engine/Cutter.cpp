/*
 * Cuts a picture already loaded whole by giving its entire pixel store to a cut engine as the one
 * feed, and tells whether an input file is one of the tile files. CutIntoTiles plans the grid,
 * turns the caller's tile-by-tile progress into a status handler for the engine, and lets
 * RunGridCut drive the engine through the feed lambda.
 */
#include "TileCutter/Engine/Cutter.h"

#include "TileCutter/Engine/CutEngine.h"
#include "TileCutter/Planning/Grid.h"
#include "TileCutter/Commands/GridCut.h"
#include "TileCutter/Encoders/PngEncoder.h"
#include "TileCutter/Pixels/Tile.h"

#include <sys/stat.h>

namespace TileCutter {

bool HasPixelStore(const Imaging::TPngImage& source)
{
    return source.HeaderPresent() && source.Header().ImageData() != nullptr;
}

void ApplyTileOptions(Imaging::TPngImage& tile, const TCutOptions& options, Imaging::TDeflateScratch* scratch)
{
    ApplyPngSettings(tile, options, scratch);
}

// The whole store is the feed: every tile can be made at once, and is published as soon as it
// and those before it are written.
void CutIntoTiles(const Imaging::TPngImage& source, int columns, int rows, const TCutOptions& options,
                  const TProgress& progress)
{
    const bool stored = HasPixelStore(source);
    // A source without a pixel store is planned with width and height 0.
    const TGridPlan plan = PlanGrid(stored ? source.Width() : 0, stored ? source.Height() : 0, columns, rows, options);
    const TTileSource tileSource(source);

    TCutStatusHandler status;
    if (progress)
        status = [&progress, published = 0](const TCutStatus& now) mutable {
            for (; published < now.Published; )
                progress(++published, now.Total);
        };
    RunGridCut(tileSource, plan, options, status, [&](TCutEngine& engine) {
        // The feed holds no bytes beside the source, and the source is complete before Offer, so a
        // tile can be published as soon as it and those before it are written.
        engine.Start(0);
        engine.SourceComplete();
        engine.Offer(source, 0, source.Height());
    });
}

int InputAmongTiles(const std::filesystem::path& input, const std::vector<std::filesystem::path>& files)
{
    struct stat source {};
    // An input that cannot be examined or is not a regular file (a pipe, say) is never among the
    // tiles.
    if (::stat(input.c_str(), &source) != 0 || !S_ISREG(source.st_mode))
        return 0;
    for (std::size_t k = 0; k < files.size(); ++k) {
        struct stat tile {};
        // The same device and inode mean the same file under any link; a tile file that does not
        // exist yet is skipped, and the result is numbered from 1.
        if (::stat(files[k].c_str(), &tile) == 0 && tile.st_dev == source.st_dev && tile.st_ino == source.st_ino)
            return int(k + 1);
    }
    return 0;
}

} // namespace TileCutter
