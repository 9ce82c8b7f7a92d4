#include "TileCutter/Layouts/PyramidOutput.h"

#include "TileCutter/TileErrors.h"
#include "TileCutter/TileMessages.h"

#include "TileCutter/Files/CutFolder.h"
#include "TileCutter/Files/OutputFile.h"

#include <system_error>
#include <utility>
#include <vector>

namespace TileCutter {

namespace fs = std::filesystem;

namespace {

// The title as HTML text.
std::string EscapeHtml(const std::string& text)
{
    std::string escaped;
    for (const char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        default: escaped += c; break;
        }
    }
    return escaped;
}

} // namespace

void CheckLeaflet(const fs::path& folder)
{
    std::error_code error;
    if (!fs::is_regular_file(folder / "leaflet.js", error) || !fs::is_regular_file(folder / "leaflet.css", error))
        throw EViewerError(Messages::NoLeaflet(folder));
}

std::string ViewerPage(const TPyramidLayout& layout, const std::string& title, std::string_view extension)
{
    const TPyramidLevel& full = layout.Level(layout.FullLevel());
    const std::string leaflet = ViewerLeafletFolder;
    // Leaflet's simple coordinates: at zoom z one unit is 2^z pixels of level z, so level
    // FullLevel() is the picture at its own size and the picture's pixel (x, y) is unproject
    // ([x, y], FullLevel()). The tile layer stops at the picture's bounds: no tile outside it
    // is asked for.
    return "<!DOCTYPE html>\n"
           "<html lang=\"fr\">\n"
           "<head>\n"
           "<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<title>" +
           EscapeHtml(title) +
           "</title>\n"
           "<link rel=\"stylesheet\" href=\"" +
           leaflet +
           "/leaflet.css\">\n"
           "<style>html, body, #carte { height: 100%; margin: 0; } #carte { background: #fff; }</style>\n"
           "</head>\n"
           "<body>\n"
           "<div id=\"carte\"></div>\n"
           "<script src=\"" +
           leaflet +
           "/leaflet.js\"></script>\n"
           "<script>\n"
           "var largeur = " +
           std::to_string(full.Width) + ", hauteur = " + std::to_string(full.Height) +
           ", niveaux = " + std::to_string(layout.FullLevel()) + ", taille = " + std::to_string(layout.TileSize()) +
           ";\n"
           "var carte = L.map('carte', { crs: L.CRS.Simple, minZoom: 0, maxZoom: niveaux, attributionControl: false });\n"
           "var bornes = L.latLngBounds(carte.unproject([0, hauteur], niveaux), carte.unproject([largeur, 0], niveaux));\n"
           "L.tileLayer('{z}/{x}/{y}." +
           std::string(extension) +
           "', { tileSize: taille, minZoom: 0, maxZoom: niveaux, maxNativeZoom: niveaux,\n"
           "  noWrap: true, bounds: bornes }).addTo(carte);\n"
           "carte.setMaxBounds(bornes.pad(0.5));\n"
           "function montrer() {\n"
           "  var vue = /^#(\\d+)\\/(\\d+(?:\\.\\d+)?)\\/(\\d+(?:\\.\\d+)?)$/.exec(window.location.hash);\n"
           "  if (vue)\n"
           "    carte.setView(carte.unproject([+vue[2], +vue[3]], niveaux), +vue[1], { animate: false });\n"
           "  else\n"
           "    carte.fitBounds(bornes, { animate: false });\n"
           "}\n"
           "window.addEventListener('hashchange', montrer);\n"
           "montrer();\n"
           "</script>\n"
           "</body>\n"
           "</html>\n";
}

void CopyLeaflet(const fs::path& root, const fs::path& from)
{
    CheckLeaflet(from);
    const fs::path to = root / ViewerLeafletFolder;
    std::vector<std::pair<fs::path, fs::path>> files = {{from / "leaflet.js", to / "leaflet.js"},
                                                        {from / "leaflet.css", to / "leaflet.css"}};
    std::error_code error;
    if (fs::is_directory(from / "images", error))
        for (fs::recursive_directory_iterator entry(from / "images", error), end; !error && entry != end;
             entry.increment(error))
            if (entry->is_regular_file(error))
                files.emplace_back(entry->path(), to / "images" / entry->path().lexically_relative(from / "images"));
    if (error)
        throw EViewerError(Messages::LeafletCopyFailed(to, Platform::SystemErrorText(error.value())));
    std::vector<fs::path> targets;
    for (const auto& file : files)
        targets.push_back(file.second);
    // Folders and files by the cut's own rules: a link planted in the output folder is never
    // written through.
    EnsureFoldersOf(root, targets);
    try {
        for (const auto& [source, target] : files)
            CopyOutputFile(source, target);
    } catch (const Platform::Exception& failure) {
        throw EViewerError(Messages::LeafletCopyFailed(to, failure.Message()));
    }
}

} // namespace TileCutter
