// What a pyramid writes besides its tiles: the viewer page of an x/y/z pyramid and the copy of
// Leaflet it runs on.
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

// Copies leaflet.js, leaflet.css and images/ from `from` into root/leaflet (created when
// missing), by the rules of every file the cut writes (Files/OutputFile.h, EnsureFoldersOf).
// Raises EViewerError when something cannot be copied, EFolderError for a folder.
void CopyLeaflet(const std::filesystem::path& root, const std::filesystem::path& from = SystemLeafletFolder);

} // namespace TileCutter
