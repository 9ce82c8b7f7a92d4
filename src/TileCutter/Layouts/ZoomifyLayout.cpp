#include "TileCutter/Layouts/ZoomifyLayout.h"

namespace TileCutter {

TZoomifyLayout::TZoomifyLayout(int width, int height, int tileSize)
    : fWidth(width), fHeight(height), fTileSize(tileSize),
      fLevels(HalvedLevels(width, height, tileSize, TPyramidDepth::pdTile))
{
    for (const TPyramidLevel& level : fLevels) {
        fFirstTile.push_back(fTileCount);
        fTileCount += level.Columns * level.Rows;
    }
}

int TZoomifyLayout::TileNumber(int level, int column, int row) const
{
    return fFirstTile[std::size_t(level)] + row * fLevels[std::size_t(level)].Columns + column;
}

std::string TZoomifyLayout::TileName(int level, int column, int row, const std::string& extension) const
{
    return "TileGroup" + std::to_string(TileNumber(level, column, row) / ZoomifyTilesPerGroup) + "/" +
           std::to_string(level) + "-" + std::to_string(column) + "-" + std::to_string(row) + "." + extension;
}

std::string TZoomifyLayout::Properties() const
{
    return "<IMAGE_PROPERTIES WIDTH=\"" + std::to_string(fWidth) + "\" HEIGHT=\"" + std::to_string(fHeight) +
           "\" NUMTILES=\"" + std::to_string(fTileCount) + "\" NUMIMAGES=\"1\" VERSION=\"1.8\" TILESIZE=\"" +
           std::to_string(fTileSize) + "\" />\n";
}

TOpenSeadragonView TZoomifyLayout::ViewerSource(const std::string& folder, const std::string& extension) const
{
    std::string columns, first;
    for (std::size_t level = 0; level < fLevels.size(); ++level) {
        columns += (level ? ", " : "") + std::to_string(fLevels[level].Columns);
        first += (level ? ", " : "") + std::to_string(fFirstTile[level]);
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

} // namespace TileCutter
