#include "TileCutter/Commands/PyramidCut.h"

#include "TileCutter/Planning/NameModel.h"
#include "TileCutter/Planning/TileLayout.h"

#include "TileCutter/Engine/BandFeed.h"
#include "TileCutter/Engine/CutEngine.h"
#include "TileCutter/Engine/PictureStream.h"
#include "TileCutter/Files/CutFolder.h"
#include "TileCutter/Files/OutputFile.h"
#include "TileCutter/Files/StaleFiles.h"
#include "TileCutter/Encoders/TilePixels.h"
#include "TileCutter/Pixels/PyramidDownsample.h"
#include "TileCutter/TileErrors.h"
#include "TileCutter/TileMessages.h"

#include "Imaging/PNGImage/ImageDataReader.h"

#include <algorithm>

namespace TileCutter {

namespace fs = std::filesystem;
using Imaging::TPngImage;

void CheckPyramidViewer(const TPyramidOptions& pyramid)
{
    if (pyramid.Viewer && pyramid.Layout->HasViewer())
        pyramid.Layout->CheckViewer();
}

void CutPyramidFromFile(const std::string& fileName, const TPyramidOptions& pyramid, const TCutOptions& options,
                        const TCutStatusHandler& status)
{
    CheckPyramidViewer(pyramid);
    TPictureStream stream(fileName);
    TPngImage image;
    Imaging::TPngRowReader reader(image, stream);
    TPyramidOptions named = pyramid;
    if (named.Name.empty())
        named.Name = fileName;
    CutPyramid(reader, named, options, status);
}

void CutPyramid(Imaging::TPngRowReader& reader, const TPyramidOptions& pyramid, const TCutOptions& options,
                const TCutStatusHandler& status)
{
    const TOutputLayout& kind = *pyramid.Layout;
    const TTileEncoder& tileFormat = *options.Format;
    const bool viewer = pyramid.Viewer && kind.HasViewer();
    CheckPyramidViewer(pyramid);

    const TPngImage& image = reader.Image();
    const int width = int(image.Header().Width());
    const int height = int(image.Header().Height());
    const int tileSize = pyramid.TileSize > 0 ? pyramid.TileSize : kind.DefaultTileSize();
    const int overlap = !kind.TakesOverlap() ? 0 : pyramid.Overlap >= 0 ? pyramid.Overlap : kind.DefaultOverlap();
    // Whole tiles padded past the picture's edge: a side far past the picture is refused before
    // one such tile takes far more memory than the picture.
    if (kind.PadsEdgeTiles() && tileSize > MaxPaddedTileSize(width, height, kind.DefaultTileSize()))
        throw EInvalidGrid(Messages::PyramidTileTooLarge(width, height, tileSize,
                                                         MaxPaddedTileSize(width, height, kind.DefaultTileSize()),
                                                         std::string(kind.Name())));
    TPyramidLayout layout(kind, width, height, tileSize, overlap, pyramid.Depth);
    layout.SetAddress(pyramid.Address);
    if (layout.TileCount() > MaxTiles)
        throw EInvalidGrid(Messages::TooManyPyramidTiles(layout.TileCount(), MaxTiles));

    // Tile k of the pyramid is its k-th in the layout's order; picture 0 is the picture itself,
    // picture p its level FullLevel() - p.
    const std::string name = ImageName(pyramid.Name);
    const int full = layout.FullLevel();
    std::vector<TTileJob> tiles;
    tiles.reserve(std::size_t(layout.TileCount()));
    int widest = 0, tallest = 0;
    for (int index = 0; index < layout.TileCount(); ++index) {
        const TPyramidTile tile = layout.Tile(index);
        std::vector<fs::path> names = layout.TilePaths(tile, name, tileFormat.Extension());
        std::vector<fs::path> aliases;
        for (std::size_t n = 1; n < names.size(); ++n)
            aliases.push_back(options.Folder / names[n]);
        tiles.push_back({layout.TileRect(tile.Level, tile.Column, tile.Row), options.Folder / names.front(),
                         full - tile.Level, std::move(aliases)});
        widest = std::max(widest, layout.FileWidth(tiles.back().Rect));
        tallest = std::max(tallest, layout.FileHeight(tiles.back().Rect));
    }
    CheckTileSide(tileFormat, widest, tallest);

    const TTileSource source(image);
    const TLevelPixels pixels(image);
    const TLevelFormat format = pixels.Format();
    const bool skipEmpty = options.Tiles.SkipEmpty;
    const auto maker = [&](const TTileJob& job, const TPngImage& rows, int top) {
        const int fileWidth = layout.FileWidth(job.Rect), fileHeight = layout.FileHeight(job.Rect);
        std::unique_ptr<TPngImage> tile;
        if (job.Picture != 0) {
            tile = MakeLevelTile(rows, top, job.Rect, fileWidth, fileHeight);
        } else {
            tile = source.MakeTile(job.Rect, rows, top);
            if (fileWidth > job.Rect.Width() || fileHeight > job.Rect.Height())
                tile = PadTile(*tile, pixels, fileWidth, fileHeight);
        }
        if (skipEmpty && ShowsNothing(*tile, tileFormat, options))
            tile.reset();
        return tile;
    };

    // Band images: the picture's in its own layout, each smaller level's as its tiles are.
    // They outlive the engine, whose workers read them.
    TBandImages pictureBands([&source](int rows) { return source.MakeBand(rows); });
    std::vector<std::unique_ptr<TBandImages>> levelBands;
    for (int level = 0; level < full; ++level) {
        const int levelWidth = layout.Level(level).Width;
        levelBands.push_back(std::make_unique<TBandImages>(
            [format, levelWidth](int rows) { return MakeLevelBand(format, levelWidth, rows); }));
    }
    std::vector<fs::path> paths;
    paths.reserve(tiles.size());
    for (const TTileJob& tile : tiles) {
        paths.push_back(tile.Path);
        paths.insert(paths.end(), tile.Aliases.begin(), tile.Aliases.end());
    }
    if (viewer)   // the viewer's folders, checked with the tiles' before anything is written
        for (const fs::path& file : kind.ViewerFiles())
            paths.push_back(options.Folder / file);
    TCreatedFolders created = EnsureFoldersOf(options.Folder, paths);
    TCutEngine engine(source, tiles, options, std::move(created), status, maker);

    // A tile that cannot be written is named by its path in the pyramid, and the tiles kept by
    // their count: the grid's "case N" and "cases 1 à K" mean nothing here.
    const auto runEngine = [&](const std::function<void()>& feed) {
        try {
            engine.Run(feed);
        } catch (const ETileWriteError& failure) {
            if (failure.Path().empty())
                throw;
            throw ETileWriteError(Messages::PyramidTileWriteFailed(failure.Path().lexically_relative(options.Folder),
                                                                   failure.Path(), failure.Reason(), failure.Kept()));
        }
    };
    runEngine([&] {
        // Two bands of the picture and two of every smaller level at most.
        const std::uint64_t bandRows = std::uint64_t(tileSize) + 2 * std::uint64_t(overlap);
        std::uint64_t reserved = PictureHeldBack(reader, bandRows);
        for (int level = 0; level < full; ++level)
            reserved += 2 * bandRows * std::uint64_t(layout.Level(level).Width) * std::uint64_t(format.Channels());
        if (reader.Interlaced())
            NoteHeldWhole(reader, options);
        engine.Start(std::size_t(reserved));

        std::vector<std::unique_ptr<TBandFiller>> fillers;
        for (int level = 0; level < full; ++level)
            fillers.push_back(std::make_unique<TBandFiller>(tiles, full - level, engine, *levelBands[std::size_t(level)]));
        std::vector<std::array<int, 2>> sizes;
        for (int level = 0; level <= full; ++level)
            sizes.push_back({layout.Level(level).Width, layout.Level(level).Height});
        TLevelReducer reducer(sizes, format, [&](int level, int y, std::span<const std::uint8_t> row) {
            fillers[std::size_t(level)]->Row(y, [&](TPngImage& band, int line) { StoreLevelRow(format, row, band, line); });
        });
        std::vector<std::uint8_t> row(std::size_t(width) * std::size_t(format.Channels()));
        const auto reduce = [&](int y, const TPngImage& rows, int line) {
            if (full == 0)
                return;
            pixels.Convert(rows.Header(), line, 0, width, row.data());
            reducer.Push(y, row);
        };

        FeedFile(reader, image, tiles, engine, pictureBands, reduce);
    });

    // What names the tiles comes last: a viewer never finds it before them.
    for (const TLayoutFile& descriptor : kind.Descriptors(layout, name, tileFormat)) {
        paths.push_back(options.Folder / descriptor.Path);
        WriteLayoutFile(options.Folder, descriptor);
    }
    if (viewer)
        kind.WriteViewer(options.Folder, layout, name, tileFormat);
    // Levels and tiles of an earlier, larger pyramid of the same name are not this one's: a
    // viewer that asks for them would show them. Said, not removed (they are the user's).
    if (options.Note)
        if (const std::string notice = StaleFilesNotice(options.Folder, StaleFiles(options.Folder, paths));
            !notice.empty())
            options.Note(notice);
}

} // namespace TileCutter
