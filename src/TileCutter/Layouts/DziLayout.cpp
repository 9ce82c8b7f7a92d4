// Deep Zoom, the layout OpenSeadragon opens: levels from 1 x 1 pixel up to the picture, tiles
// holding exactly the pixels of the level they cover plus the overlap, files
// NAME_files/L/C_R.EXT beside the descriptor NAME.dzi.
#include "TileCutter/Layouts/OutputLayout.h"

#include "TileCutter/Layouts/Pyramid.h"
#include "TileCutter/Layouts/PyramidOutput.h"

namespace TileCutter {

namespace {

// Deep Zoom's answers to the layout's questions: its name and help, default tile size and overlap,
// each tile's path, the .dzi descriptor and the viewer page.
class TDziLayout final : public TOutputLayout {
public:
    std::string_view Name() const override { return "dzi"; }
    std::string_view Help() const override
    {
        return "Deep Zoom, pour OpenSeadragon : IMAGE.dzi et IMAGE_files/N/C_L.EXT ;\n"
               "cases de 254 pixels (--taille N), chevauchement de 1 (--chevauchement N) ;\n"
               "--visionneuse écrit aussi index.html (OpenSeadragon, copie livrée avec Carrelix)";
    }
    // With an overlap of 1 on each side, an inner Deep Zoom tile is 256 pixels.
    int DefaultTileSize() const override { return 254; }
    int DefaultOverlap() const override { return 1; }
    // True lets the overlap option be set for this layout.
    bool TakesOverlap() const override { return true; }

    std::filesystem::path TilePath(const TPyramidLayout& levels, const TPyramidTile& tile, const std::string& name,
                                   std::string_view extension) const override
    {
        // Example: name "carte", level number 12, column 3, row 4 and extension "png" give
        // carte_files/12/3_4.png. LevelNumber turns the tile's level into its folder number.
        return std::filesystem::path(name + "_files") / std::to_string(levels.LevelNumber(tile.Level)) /
               (std::to_string(tile.Column) + "_" + std::to_string(tile.Row) + "." + std::string(extension));
    }

    std::vector<TLayoutFile> Descriptors(const TPyramidLayout& levels, const std::string& name,
                                         const TTileEncoder& format) const override
    {
        // The descriptor gives the size of the full-resolution level, the picture itself.
        const TPyramidLevel& full = levels.Level(levels.FullLevel());
        // A single file, NAME.dzi. The encoder names the Format, while the levels give Overlap and
        // TileSize, such as TileSize="254" Overlap="1".
        return {{name + ".dzi",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<Image xmlns=\"http://schemas.microsoft.com/deepzoom/2008\" Format=\"" +
                     std::string(format.DescriptorName()) + "\" Overlap=\"" + std::to_string(levels.Overlap()) +
                     "\" TileSize=\"" + std::to_string(levels.TileSize()) +
                     "\">\n"
                     "  <Size Width=\"" +
                     std::to_string(full.Width) + "\" Height=\"" + std::to_string(full.Height) +
                     "\"/>\n"
                     "</Image>\n"}};
    }

    // The page shows it with OpenSeadragon, the copy Carrelix ships (found from where the
    // program runs), copied beside it.
    TViewerKind Viewer() const override { return TViewerKind::vkOpenSeadragon; }
    std::string ViewerPageText(const TPyramidLayout& levels, const std::string& name,
                               const TTileEncoder& format) const override
    {
        const TPyramidLevel& picture = levels.Level(levels.FullLevel());
        // The page gets the same tile source, the picture's size and the full level's number.
        return OpenSeadragonPage({DziTileSource(levels, name, format.DescriptorName()), picture.Width, picture.Height,
                                  levels.LevelNumber(levels.FullLevel())},
                                 name);
    }
};

} // namespace

const TOutputLayout& DziLayout()
{
    // One instance for the whole program, built on the first call.
    static const TDziLayout layout;
    return layout;
}

} // namespace TileCutter
