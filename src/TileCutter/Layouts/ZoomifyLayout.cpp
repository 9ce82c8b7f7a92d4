/*
 * Zoomify's geometry: level sizes by halving down to one tile, and one tile number running through
 * all levels from the smallest, row by row. That number puts each tile into its TileGroup folder
 * of ZoomifyTilesPerGroup tiles. ImageProperties.xml gives the total count, and the OpenSeadragon
 * tile source repeats the same numbering in JavaScript. TZoomifyOutput rebuilds this geometry from
 * a TPyramidLayout's full size and tile size on each call.
 */
#include "TileCutter/Layouts/ZoomifyLayout.h"

#include "TileCutter/Layouts/OutputLayout.h"
#include "TileCutter/Layouts/Pyramid.h"
#include "TileCutter/Layouts/PyramidOutput.h"

namespace TileCutter {

// fFirstTile[level] counts the tiles of all smaller levels. For 1000 x 600 in 256 tiles the levels
// are 1x1, 2x2 and 4x3, so the first numbers are 0, 1 and 5 and the count is 17.
TZoomifyLayout::TZoomifyLayout(int width, int height, int tileSize)
    : fWidth(width), fHeight(height), fTileSize(tileSize),
      fLevels(HalvedLevels(width, height, tileSize, TPyramidDepth::pdTile))
{
    for (const TPyramidLevel& level : fLevels) {
        fFirstTile.push_back(fTileCount);
        fTileCount += level.Columns * level.Rows;
    }
}

// Row-major within the level: level 2, column 1, row 2 in the example above is 5 + 2 * 4 + 1 = 14.
int TZoomifyLayout::TileNumber(int level, int column, int row) const
{
    return fFirstTile[std::size_t(level)] + row * fLevels[std::size_t(level)].Columns + column;
}

// Level 0 is the smallest level. The group comes from the tile's overall number, while the file
// name keeps level, column and row.
std::string TZoomifyLayout::TileName(int level, int column, int row, const std::string& extension) const
{
    return "TileGroup" + std::to_string(TileNumber(level, column, row) / ZoomifyTilesPerGroup) + "/" +
           std::to_string(level) + "-" + std::to_string(column) + "-" + std::to_string(row) + "." + extension;
}

// NUMTILES is the total across all levels, which the reader needs to place tiles in groups.
std::string TZoomifyLayout::Properties() const
{
    return "<IMAGE_PROPERTIES WIDTH=\"" + std::to_string(fWidth) + "\" HEIGHT=\"" + std::to_string(fHeight) +
           "\" NUMTILES=\"" + std::to_string(fTileCount) + "\" NUMIMAGES=\"1\" VERSION=\"1.8\" TILESIZE=\"" +
           std::to_string(fTileSize) + "\" />\n";
}

// The column counts and first numbers go to the page as arrays, so getTileUrl computes the same
// number as TileNumber. The folder is percent-encoded before becoming a literal.
TOpenSeadragonView TZoomifyLayout::ViewerSource(const std::string& folder, const std::string& extension) const
{
    std::string columns, first;
    for (std::size_t level = 0; level < fLevels.size(); ++level) {
        const char* separator = level ? ", " : "";
        columns.append(separator).append(std::to_string(fLevels[level].Columns));
        first.append(separator).append(std::to_string(fFirstTile[level]));
    }
    return {"(function (colonnes, premieres, dossier) {\n"
            "  return { width: " + std::to_string(fWidth) + ", height: " + std::to_string(fHeight) +
                ", tileSize: " + std::to_string(fTileSize) + ", tileOverlap: 0, minLevel: 0, maxLevel: " +
                std::to_string(FullLevel()) +
                ",\n"
                "    getTileUrl: function (niveau, x, y) {\n"
                "      var numero = premieres[niveau] + y * colonnes[niveau] + x;\n"
                "      return dossier + 'TileGroup' + Math.floor(numero / " +
                std::to_string(ZoomifyTilesPerGroup) + ") + '/' + niveau + '-' + x + '-' + y + " +
                JavaScriptString("." + extension) +
                ";\n"
                "    } };\n"
                "})([" +
                columns + "], [" + first + "], " + JavaScriptString(AddressSegment(folder) + "/") + ")",
            fWidth, fHeight, FullLevel()};
}


namespace {

// The layout record of --pyramide zoomify: IMAGE/ImageProperties.xml and IMAGE/TileGroupN/;
// the viewer page shows it with OpenSeadragon.
class TZoomifyOutput final : public TOutputLayout {
public:
    std::string_view Name() const override { return "zoomify"; }
    std::string_view Help() const override
    {
        return "Zoomify : IMAGE/ImageProperties.xml et IMAGE/TileGroupN/N-C-L.EXT ; cases de\n"
               "256 pixels (--taille N) ; --visionneuse écrit aussi index.html (OpenSeadragon)";
    }
    int DefaultTileSize() const override { return ZoomifyTileSize; }
    // Its clients work out its levels from the picture's size: all of them, down to one tile.
    TPyramidDepth DefaultDepth() const override { return TPyramidDepth::pdTile; }
    // Only the full depth is taken: Geometry always rebuilds levels down to one tile, so any other
    // depth would give level numbers that do not match the tiles' files.
    bool TakesDepth(TPyramidDepth depth) const override { return depth == TPyramidDepth::pdTile; }

    std::filesystem::path TilePath(const TPyramidLayout& levels, const TPyramidTile& tile, const std::string& name,
                                   std::string_view extension) const override
    {
        // tile.Level is used directly as the Zoomify level. That holds because the depth is fixed
        // at one tile, which makes the pyramid's level 0 Geometry's level 0.
        return std::filesystem::path(name) / Geometry(levels).TileName(tile.Level, tile.Column, tile.Row,
                                                                        std::string(extension));
    }
    std::vector<TLayoutFile> Descriptors(const TPyramidLayout& levels, const std::string& name,
                                         const TTileEncoder&) const override
    {
        return {{std::filesystem::path(name) / "ImageProperties.xml", Geometry(levels).Properties()}};
    }

    TViewerKind Viewer() const override { return TViewerKind::vkOpenSeadragon; }
    std::string ViewerPageText(const TPyramidLayout& levels, const std::string& name,
                               const TTileEncoder& format) const override
    {
        return OpenSeadragonPage(Geometry(levels).ViewerSource(name, std::string(format.Extension())), name);
    }

private:
    // A fresh geometry is built on each call from the full level's size and the tile size;
    // building it walks the levels once.
    static TZoomifyLayout Geometry(const TPyramidLayout& levels)
    {
        const TPyramidLevel& full = levels.Level(levels.FullLevel());
        return TZoomifyLayout(full.Width, full.Height, levels.TileSize());
    }
};

} // namespace

const TOutputLayout& ZoomifyLayout()
{
    static const TZoomifyOutput layout;
    return layout;
}

} // namespace TileCutter
