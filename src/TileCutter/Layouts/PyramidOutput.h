// What a pyramid writes besides its tiles: its viewer page and the copy of the viewer library it
// runs on, Leaflet (x/y/z, Google) or OpenSeadragon (Deep Zoom, IIIF, Zoomify). A layout names
// its library (TOutputLayout::Viewer) and makes its page's text from the pages below; checking,
// listing and copying the library for every layout (TOutputLayout::CheckViewer, ViewerFiles,
// WriteViewer) are here, in PyramidOutput.cpp.
#pragma once

#include "TileCutter/Layouts/Pyramid.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace TileCutter {

// Where Debian's libjs-leaflet puts Leaflet (leaflet.js, leaflet.css and images/).
inline const std::filesystem::path SystemLeafletFolder = "/usr/share/javascript/leaflet";
// The viewer page's name, and the folder beside it that receives the copy of Leaflet.
inline constexpr const char* ViewerPageName = "index.html";
inline constexpr const char* ViewerLeafletFolder = "leaflet";

// Raises EViewerError (naming the package) unless leaflet.js and leaflet.css are in folder.
void CheckLeaflet(const std::filesystem::path& folder = SystemLeafletFolder);

// index.html of an x/y/z pyramid: the picture zoomable with Leaflet in its simple,
// non-geographic coordinates, tiles and Leaflet read beside the page, so it works from the
// folder without a network. The first view shows the whole picture; an address ending in
// #Z/X/Y opens level Z centred on pixel (X, Y) of the picture. extension: the tiles' files'.
std::string ViewerPage(const TPyramidLayout& layout, const std::string& title, std::string_view extension);

// What a Leaflet page shows: the tiles' address template relative to the page ({z}, {x}, {y}),
// the picture's size, the tile size, the level that holds the picture at its own size and the
// smallest level written.
struct TLeafletView {
    std::string Template;
    int Width = 0, Height = 0;
    int TileSize = 0;
    int FullLevel = 0;
    int FirstLevel = 0;
};
// The page above for any pyramid of whole square tiles numbered from one tile up.
std::string LeafletPage(const TLeafletView& view, const std::string& title);

// Copies leaflet.js, leaflet.css and images/ from `from` into root/leaflet (created when
// missing), by the rules of every file the cut writes (Files/OutputFile.h, EnsureFoldersOf).
// Raises EViewerError when something cannot be copied, EFolderError for a folder.
void CopyLeaflet(const std::filesystem::path& root, const std::filesystem::path& from = SystemLeafletFolder);

// The folder beside the page that receives the copy of OpenSeadragon.
inline constexpr const char* ViewerOpenSeadragonFolder = "openseadragon";

// Carrelix's own copy of OpenSeadragon (openseadragon.min.js, images/, LICENSE.txt), found from
// where the program runs: ../share/carrelix/openseadragon of an installed program, else the
// build folder's carrelix-data/openseadragon. The first of them that holds the script, or the
// installed place when neither does.
std::filesystem::path OpenSeadragonFolder();

// Raises EViewerError (naming the folder) unless openseadragon.min.js is in folder.
void CheckOpenSeadragon(const std::filesystem::path& folder);

// Copies openseadragon.min.js, its licence and images/ from `from` into root/openseadragon
// (created when missing), by the rules of every file the cut writes, as CopyLeaflet.
// Raises EViewerError when something cannot be copied, EFolderError for a folder.
void CopyOpenSeadragon(const std::filesystem::path& root, const std::filesystem::path& from);

// What an OpenSeadragon page shows: the tile source handed to OpenSeadragon (a JavaScript
// expression, evaluated in the page), the picture's size and the pyramid's level that holds
// the picture at its own size.
struct TOpenSeadragonView {
    std::string TileSource;
    int Width = 0, Height = 0;
    int FullLevel = 0;
};

// index.html showing a pyramid zoomable with the copy of OpenSeadragon beside it, drawing on a
// canvas (its WebGL drawer cannot read tiles opened from the disk). The first view shows the
// whole picture; an address ending in #Z/X/Y opens it at the scale of level Z (level FullLevel
// is one screen pixel per picture pixel, each level below half the one above) centred on
// pixel (X, Y) of the picture.
std::string OpenSeadragonPage(const TOpenSeadragonView& view, const std::string& title);

// The Deep Zoom descriptor of NAME.dzi as the object OpenSeadragon opens (the page then works
// from the disk too, where a script cannot read NAME.dzi).
std::string DziTileSource(const TPyramidLayout& layout, const std::string& name, std::string_view format);

// text as a JavaScript string literal that may stand inside a <script> element.
std::string JavaScriptString(const std::string& text);
// text as one segment of a relative address: every byte but letters, digits and -._~
// percent-encoded (a picture's name may hold spaces, '#', '?' or '%').
std::string AddressSegment(const std::string& text);

} // namespace TileCutter
