// The output layouts: where a cut's tiles go, how large they are by default, and the files that
// describe them. The grid and every pyramid are one record each of one table.
//
// To add a layout: derive a class from TOutputLayout in a file of its own in this folder
// (Layouts/DziLayout.cpp is one), giving its name (the value of --pyramide), its help lines,
// its default tile size and overlap, its depths, whether edge tiles are padded, a tile's
// paths, its descriptor, and for a viewer page the library it runs on and the page's text;
// then add its line to the table in Layouts/OutputLayouts.cpp and its row to the README's
// table of layouts (a test compares the two). Parsing, the help text and the pyramid cut read
// the table; nothing else changes.
#pragma once

#include "TileCutter/Encoders/TileEncoder.h"

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace TileCutter {

class TPyramidLayout;
struct TPyramidTile;

// How deep a pyramid goes (--profondeur), from the picture down: pdPixel to a level of 1 x 1
// pixel (Deep Zoom's own), pdTile to the first level that fits in one tile, pdOne the picture's
// own level alone.
enum class TPyramidDepth { pdPixel, pdTile, pdOne };

// The library a pyramid's viewer page (--visionneuse) runs on, copied beside the page:
// vkNone, the layout has no page; vkOpenSeadragon, the copy Carrelix ships; vkLeaflet, Debian's
// libjs-leaflet (PyramidOutput.h).
enum class TViewerKind { vkNone, vkOpenSeadragon, vkLeaflet };

// A file a layout writes beside its tiles once they are all published (a descriptor, a viewer
// page), relative to the output folder.
struct TLayoutFile {
    std::filesystem::path Path;
    std::string Text;
};

class TOutputLayout {
public:
    virtual ~TOutputLayout() = default;

    // The value of --pyramide that asks for it; the grid's ("grille") is asked by no --pyramide.
    virtual std::string_view Name() const = 0;
    // One line of the README's table and of the help text: what it is for and which files it
    // writes (French).
    virtual std::string_view Help() const = 0;
    // False for the grid, whose tiles are planned from columns and rows or a tile size and named
    // by the name model (Planning/); true for a pyramid, whose levels TPyramidLayout makes.
    virtual bool Pyramid() const { return true; }

    // The side of its square tiles and their overlap when --taille and --chevauchement say
    // nothing; whether it has an overlap at all (false: --chevauchement is refused).
    virtual int DefaultTileSize() const = 0;
    virtual int DefaultOverlap() const { return 0; }
    virtual bool TakesOverlap() const { return false; }
    // Its own depth, which also numbers its levels where their numbers name files (a shallower
    // pyramid keeps the numbers its levels have at the layout's own depth), and the depths it
    // can be cut to; whether a tile at a level's edge is a whole tile whose part outside the
    // level is fully transparent (false: it holds exactly the pixels of the level).
    virtual TPyramidDepth DefaultDepth() const { return TPyramidDepth::pdPixel; }
    virtual bool TakesDepth(TPyramidDepth depth) const
    {
        return depth != TPyramidDepth::pdPixel || DefaultDepth() == TPyramidDepth::pdPixel;
    }
    virtual bool PadsEdgeTiles() const { return false; }

    // A pyramid tile's file, relative to the output folder; name is the picture's name without
    // .png, extension the tile format's.
    virtual std::filesystem::path TilePath(const TPyramidLayout& levels, const TPyramidTile& tile,
                                           const std::string& name, std::string_view extension) const;
    // Every name the tile is published under, its own (TilePath) first: the same bytes under
    // the other names clients ask for it by (IIIF's).
    virtual std::vector<std::filesystem::path> TilePaths(const TPyramidLayout& levels, const TPyramidTile& tile,
                                                         const std::string& name, std::string_view extension) const;
    // Whether its descriptor names the pyramid by where it is served (TPyramidLayout::Address,
    // --adresse): false, the option is refused.
    virtual bool TakesAddress() const { return false; }
    // What describes the pyramid (Deep Zoom's NAME.dzi), written after the tiles.
    virtual std::vector<TLayoutFile> Descriptors(const TPyramidLayout& levels, const std::string& name,
                                                 const TTileEncoder& format) const;

    // The viewer page (--visionneuse): the library it runs on (vkNone: no page), and the text
    // of the page, index.html, which loads the library from its copy beside it
    // (PyramidOutput.h: LeafletPage, OpenSeadragonPage); name is the picture's name without .png.
    virtual TViewerKind Viewer() const { return TViewerKind::vkNone; }
    virtual std::string ViewerPageText(const TPyramidLayout& levels, const std::string& name,
                                       const TTileEncoder& format) const;

    // The same for every layout, from its library (PyramidOutput.cpp): whether it has a page;
    // CheckViewer raises EViewerError, before anything is read or written, when the library
    // is missing; ViewerFiles, the files WriteViewer writes, relative to the output folder
    // (their folders are made and checked with the tiles', before anything is written);
    // WriteViewer copies the library beside the tiles and writes the page, after every tile.
    bool HasViewer() const { return Viewer() != TViewerKind::vkNone; }
    void CheckViewer() const;
    std::vector<std::filesystem::path> ViewerFiles() const;
    void WriteViewer(const std::filesystem::path& folder, const TPyramidLayout& levels, const std::string& name,
                     const TTileEncoder& format) const;
};

// Writes a layout's file into folder as every file of a cut besides its tiles is written
// (Files/OutputFile.h): whole or not at all, never through a link planted at its name.
void WriteLayoutFile(const std::filesystem::path& folder, const TLayoutFile& file);

// Every layout, the grid first, in the order the help text and the README list them.
std::span<const TOutputLayout* const> OutputLayouts();
// The layout of that name; nullptr when there is none.
const TOutputLayout* FindLayout(std::string_view name);
// The layout of that name, which must exist (the table's own names).
const TOutputLayout& LayoutNamed(std::string_view name);
// The grid's record.
const TOutputLayout& GridLayout();
// The pyramids' names and those of the pyramids with a viewer page, in the table's order.
std::vector<std::string_view> PyramidNames();
std::vector<std::string_view> ViewerPyramidNames();

} // namespace TileCutter
