/*
 * Plans a grid cut of one picture and runs it. PlanGrid turns the columns and rows, or a tile
 * size, into a layout, checks the largest held tile against the tile format, and pairs each tile
 * with its file path. RunGridCut builds an optional tile maker, calls Accepted, makes the folder
 * and runs the engine with the caller's feed. After the engine has run, it lists every tile,
 * publishes the list and reports stale files.
 */
#include "TileCutter/Commands/GridCut.h"

#include "TileCutter/Files/CutFolder.h"
#include "TileCutter/Planning/NameModel.h"
#include "TileCutter/Files/TileList.h"
#include "TileCutter/Files/StaleFiles.h"
#include "TileCutter/Pixels/TileTypes.h"

#include <algorithm>
#include <optional>

namespace TileCutter {

std::vector<std::filesystem::path> TGridPlan::Files() const
{
    std::vector<std::filesystem::path> files;
    files.reserve(Jobs.size());
    for (const TTileJob& job : Jobs)
        files.push_back(job.Path);
    return files;
}

// Each grid row's height is Bottom - Top; the largest over all rows is the band height a band feed
// holds twice.
int TGridPlan::TallestRow() const
{
    int tallest = 0;
    for (int row = 0; row < Layout.Grid().Rows; ++row) {
        const TTileLayout::TRows rows = Layout.HeldRows(row);
        tallest = std::max(tallest, rows.Bottom - rows.Top);
    }
    return tallest;
}

TGridRequest GridRequest(int columns, int rows, const TCutOptions& options)
{
    const TTileChoices& tiles = options.Tiles;
    // Both sides must be positive to size the tiles; a width given without a height falls back to
    // counting columns and rows.
    if (tiles.TileWidth > 0 && tiles.TileHeight > 0)
        return TGridRequest::Sized(tiles.TileWidth, tiles.TileHeight, options.Edges, tiles.Overlap);
    return TGridRequest::Counted(columns, rows, options.Edges, tiles.Overlap);
}

TGridPlan PlanGrid(int width, int height, int columns, int rows, const TCutOptions& options)
{
    TGridPlan plan;
    plan.Layout = TTileLayout::For(width, height, GridRequest(columns, rows, options));
    int widest = 0, tallest = 0;
    // Only the widest and tallest held sides are checked, since one format limit then covers every
    // smaller tile.
    for (int k = 1; k <= plan.Layout.Count(); ++k) {
        const Platform::TRect held = plan.Layout.Place(k).Held;
        widest = std::max(widest, held.Width());
        tallest = std::max(tallest, held.Height());
    }
    CheckTileSide(*options.Format, widest, tallest);
    const TNameModel model(options.Tiles.NameModel);
    const std::vector<std::string> names =
        model.Names(plan.Layout, options.Tiles.Image, options.Tiles.List ? TileListName : std::string_view());
    plan.Jobs.reserve(names.size());
    for (int k = 1; k <= plan.Layout.Count(); ++k)
        plan.Jobs.push_back({plan.Layout.Place(k).Held, options.Folder / names[std::size_t(k - 1)]});
    return plan;
}

void RunGridCut(const TTileSource& source, const TGridPlan& plan, const TCutOptions& options,
                const TCutStatusHandler& status, const std::function<void(TCutEngine& engine)>& feed)
{
    const TTileChoices& choices = options.Tiles;
    std::optional<TKeptType> kept;
    if (choices.KeepType)
        kept.emplace(source.Source());
    TTileMaker maker;
    // Without a kept type or skipping, the maker stays empty.
    if (kept || choices.SkipEmpty)
        maker = [&](const TTileJob& job, const Imaging::TPngImage& rows, int top) {
            auto tile = source.MakeTile(job.Rect, rows, top);
            // A null tile is how the maker leaves a tile out; the kept type is applied only to
            // tiles that are made.
            if (choices.SkipEmpty && FullyTransparent(*tile))
                return std::unique_ptr<Imaging::TPngImage>();
            if (kept)
                kept->Apply(*tile);
            return tile;
        };

    // Accepted runs after the plan and maker are ready but before the folder is made or anything
    // is written.
    if (options.Accepted)
        options.Accepted();
    TCutEngine engine(source, plan.Jobs, options, EnsureFolder(options.Folder), status, maker);
    engine.Run([&] { feed(engine); });
    std::vector<std::filesystem::path> written;
    std::vector<TTileListEntry> entries;
    // Tiles left out are listed without a file: the list keeps the whole grid, so the way back
    // gives the whole region cut, those tiles transparent.
    for (int k = 1; k <= plan.Layout.Count(); ++k) {
        const bool leftOut = engine.LeftOut(k - 1);
        if (!leftOut)
            written.push_back(plan.Jobs[std::size_t(k - 1)].Path);
        // The ternary reads written.back() only for a tile just pushed, so a left-out tile never
        // takes another tile's file name.
        entries.push_back(ListEntry(plan.Layout.Place(k), leftOut ? std::string() : written.back().filename().string()));
    }
    // The list is published only after the engine has finished the tiles, and it is added to
    // written so it is not reported as stale.
    if (choices.List) {
        TPendingTileList list(options.Folder, entries);
        list.Publish();
        written.push_back(options.Folder / TileListName);
    }
    // The window's names without left-out tiles: the front end speaks of older numbered tiles
    // before the cut. Any other names: files named as this cut's that it did not replace.
    if (options.Note && (!TNameModel(choices.NameModel).IsDefault() || choices.SkipEmpty))
        if (const std::string notice = StaleFilesNotice(options.Folder, StaleFiles(options.Folder, written));
            !notice.empty())
            options.Note(notice);
}

} // namespace TileCutter
