/*
 * Names the files of a Google-style z/y/x tile pyramid and puts that layout in the table of
 * layouts. TGoogleLayout computes the levels down to the first that fits in one tile, and for
 * pdOne keeps only the picture's level while keeping its number. TGoogleOutput rebuilds that
 * geometry from a TPyramidLayout's full level for every tile path, and gives Leaflet a {z}/{y}/{x}
 * address for the viewer page.
 */
#include "TileCutter/Layouts/GoogleLayout.h"

#include "TileCutter/Layouts/OutputLayout.h"
#include "TileCutter/Layouts/Pyramid.h"
#include "TileCutter/Layouts/PyramidOutput.h"

#include <cassert>

namespace TileCutter {

TGoogleLayout::TGoogleLayout(int width, int height, int tileSize, TPyramidDepth depth)
    : fLevels(HalvedLevels(width, height, tileSize, TPyramidDepth::pdTile))
{
    assert(depth != TPyramidDepth::pdPixel);
    if (depth == TPyramidDepth::pdOne) {
        // The kept level keeps the number it has in the whole pyramid: with levels 0, 1 and 2,
        // fFirst becomes 2, the first two are erased, and TileName(0, …) writes "2/…".
        fFirst = int(fLevels.size()) - 1;
        fLevels.erase(fLevels.begin(), fLevels.end() - 1);
    }
}

std::string TGoogleLayout::TileName(int level, int column, int row, const std::string& extension) const
{
    // Row comes before column, as z/y/x: fFirst 0, level 1, column 3, row 2 and "png" give
    // "1/2/3.png".
    return std::to_string(fFirst + level) + "/" + std::to_string(row) + "/" + std::to_string(column) + "." + extension;
}


namespace {

// The layout record of --pyramide google: IMAGE/z/y/x.EXT; the viewer page shows it with
// Leaflet.
class TGoogleOutput final : public TOutputLayout {
public:
    std::string_view Name() const override { return "google"; }
    std::string_view Help() const override
    {
        return "Google : IMAGE/z/y/x.EXT, cases carrées de 256 pixels (--taille N) complétées de\n"
               "pixels transparents au bord de l'image ; --visionneuse écrit aussi index.html (Leaflet)";
    }
    int DefaultTileSize() const override { return GoogleTileSize; }
    TPyramidDepth DefaultDepth() const override { return TPyramidDepth::pdTile; }
    bool PadsEdgeTiles() const override { return true; }

    std::filesystem::path TilePath(const TPyramidLayout& levels, const TPyramidTile& tile, const std::string& name,
                                   std::string_view extension) const override
    {
        const TPyramidLevel& full = levels.Level(levels.FullLevel());
        // The tile's Level indexes the levels actually cut, which is what TileName expects once
        // fFirst is added.
        const TGoogleLayout geometry(full.Width, full.Height, levels.TileSize(), levels.Depth());
        return std::filesystem::path(name) / geometry.TileName(tile.Level, tile.Column, tile.Row, std::string(extension));
    }

    TViewerKind Viewer() const override { return TViewerKind::vkLeaflet; }
    std::string ViewerPageText(const TPyramidLayout& levels, const std::string& name,
                               const TTileEncoder& format) const override
    {
        const TPyramidLevel& full = levels.Level(levels.FullLevel());
        return LeafletPage({AddressSegment(name) + "/{z}/{y}/{x}." + std::string(format.Extension()), full.Width,
                            full.Height, levels.TileSize(), levels.LevelNumber(levels.FullLevel()), levels.LevelNumber(0)},
                           name);
    }
};

} // namespace

const TOutputLayout& GoogleLayout()
{
    // Built on the first call and the same object after, so the table's pointer to it stays valid.
    static const TGoogleOutput layout;
    return layout;
}

} // namespace TileCutter
