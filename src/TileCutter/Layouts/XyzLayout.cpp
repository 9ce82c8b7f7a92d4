// x/y/z, the layout of web maps (Leaflet): level 0 is one tile holding the whole picture scaled
// down, each level twice the one before, the last the picture itself; every tile file is a
// whole tile (the part outside the level fully transparent), files z/x/y.EXT; the viewer page
// index.html shows it with a copy of Leaflet.
#include "TileCutter/Layouts/OutputLayout.h"

#include "TileCutter/Layouts/Pyramid.h"
#include "TileCutter/Layouts/PyramidOutput.h"

namespace TileCutter {

namespace {

class TXyzLayout final : public TOutputLayout {
public:
    std::string_view Name() const override { return "xyz"; }
    std::string_view Help() const override
    {
        return "x/y/z, pour Leaflet et les cartes : z/x/y.EXT, cases carrées de 256 pixels\n"
               "(--taille N) complétées de pixels transparents au bord de l'image ;\n"
               "--visionneuse écrit aussi index.html (Leaflet, paquet libjs-leaflet)";
    }
    int DefaultTileSize() const override { return 256; }
    TPyramidDepth DefaultDepth() const override { return TPyramidDepth::pdTile; }
    bool PadsEdgeTiles() const override { return true; }

    std::filesystem::path TilePath(const TPyramidLayout& levels, const TPyramidTile& tile, const std::string&,
                                   std::string_view extension) const override
    {
        return std::filesystem::path(std::to_string(levels.LevelNumber(tile.Level))) / std::to_string(tile.Column) /
               (std::to_string(tile.Row) + "." + std::string(extension));
    }

    TViewerKind Viewer() const override { return TViewerKind::vkLeaflet; }
    std::string ViewerPageText(const TPyramidLayout& levels, const std::string& name,
                               const TTileEncoder& format) const override
    {
        return ViewerPage(levels, name, format.Extension());
    }
};

} // namespace

const TOutputLayout& XyzLayout()
{
    static const TXyzLayout layout;
    return layout;
}

} // namespace TileCutter
