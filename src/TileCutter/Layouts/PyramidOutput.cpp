/*
 * Writes what a pyramid needs besides its tiles: Leaflet or OpenSeadragon viewer pages, each built
 * as one string with its values escaped for HTML, JavaScript or addresses, and copies of the
 * viewer library beside them. CopyViewerLibrary lists a library's files and images/ first, has
 * EnsureFoldersOf make every target folder, then copies each file with CopyOutputFile, turning
 * failures into EViewerError. The TOutputLayout members here switch on the layout's viewer kind to
 * check the library, name its files, or copy it and then write the page the layout makes.
 */
#include "TileCutter/Layouts/PyramidOutput.h"

#include "TileCutter/TileErrors.h"
#include "TileCutter/TileMessages.h"

#include "TileCutter/Files/CutFolder.h"
#include "TileCutter/Files/OutputFile.h"

#include <cstdio>
#include <initializer_list>
#include <system_error>
#include <utility>
#include <vector>

#ifndef CARRELIX_DATA_FROM_PROGRAM
// Data folder relative to the program's own folder, unless the build defines another.
#define CARRELIX_DATA_FROM_PROGRAM "../share"
#endif

namespace TileCutter {

namespace fs = std::filesystem;

namespace {

// The title as HTML text.
std::string EscapeHtml(const std::string& text)
{
    // Only the four characters with meaning in HTML text or attributes are replaced; all other
    // bytes, UTF-8 included, pass through unchanged.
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

// The start of a viewer page, up to its title.
std::string PageStart(const std::string& title)
{
    // The page language is declared as French, matching the page's French identifiers.
    return "<!DOCTYPE html>\n"
           "<html lang=\"fr\">\n"
           "<head>\n"
           "<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<title>" +
           EscapeHtml(title) + "</title>\n";
}

// Copies a viewer library from `from` into root/folder (created when missing): its files
// (each with whether it must be there; one that need not is copied when it is) and its images/
// folder, by the rules of every file the cut writes (Files/OutputFile.h, EnsureFoldersOf).
// Raises EViewerError with the text `failed` makes when something cannot be copied,
// EFolderError for a folder.
void CopyViewerLibrary(const fs::path& root, const fs::path& from, const char* folder,
                       std::initializer_list<std::pair<const char*, bool>> names,
                       std::string (*failed)(const fs::path& folder, const std::string& reason))
{
    // Everything is listed before anything is written, so a listing failure leaves the output
    // folder untouched.
    const fs::path to = root / folder;
    std::vector<std::pair<fs::path, fs::path>> files;
    std::error_code error;
    for (const auto& [file, required] : names)
        if (required || fs::is_regular_file(from / file, error))
            files.emplace_back(from / file, to / file);
    // images/ is optional. Its walk stops at the first error, and each file keeps its path under
    // images/ in the copy.
    if (fs::is_directory(from / "images", error))
        for (fs::recursive_directory_iterator entry(from / "images", error), end; !error && entry != end;
             entry.increment(error))
            if (entry->is_regular_file(error))
                files.emplace_back(entry->path(), to / "images" / entry->path().lexically_relative(from / "images"));
    // The shared error code raises here, before any folder or file is made.
    if (error)
        throw EViewerError(failed(to, Platform::SystemErrorText(error.value())));
    // All target paths go to EnsureFoldersOf in one call, so every folder exists before the first
    // copy.
    std::vector<fs::path> targets;
    for (const auto& file : files)
        targets.push_back(file.second);
    // Folders and files by the cut's own rules: a link planted in the output folder is never
    // written through.
    EnsureFoldersOf(root, targets);
    // A copy failure comes as a Platform::Exception and is re-raised as EViewerError with the text
    // `failed` makes for the target folder. Files copied before it stay.
    try {
        for (const auto& [source, target] : files)
            CopyOutputFile(source, target);
    } catch (const Platform::Exception& failure) {
        throw EViewerError(failed(to, failure.Message()));
    }
}

} // namespace

// The error-code forms keep a missing or unreadable file from throwing a filesystem exception;
// either counts as absent and raises EViewerError.
void CheckLeaflet(const fs::path& folder)
{
    std::error_code error;
    if (!fs::is_regular_file(folder / "leaflet.js", error) || !fs::is_regular_file(folder / "leaflet.css", error))
        throw EViewerError(Messages::NoLeaflet(folder));
}

// Leaflet's zoom numbers are the file level numbers: maxZoom is the full level's number and
// FirstLevel is level 0's. In a shallower pyramid whose level 0 is numbered 2, zooms 0 and 1 draw
// level 2's tiles scaled down.
std::string ViewerPage(const TPyramidLayout& layout, const std::string& title, std::string_view extension)
{
    const TPyramidLevel& full = layout.Level(layout.FullLevel());
    return LeafletPage({"{z}/{x}/{y}." + std::string(extension), full.Width, full.Height, layout.TileSize(),
                        layout.LevelNumber(layout.FullLevel()), layout.LevelNumber(0)},
                       title);
}

std::string LeafletPage(const TLeafletView& view, const std::string& title)
{
    // The page links leaflet.css and leaflet.js inside this folder name relative to the page.
    // minNativeZoom makes zooms below the first written level reuse its tiles. setMaxBounds with
    // pad(0.5) lets the view stray half the picture beyond each edge. The hash #Z/X/Y takes an
    // integer Z and decimal X and Y, and is re-read on every hashchange.
    const std::string leaflet = ViewerLeafletFolder;
    // Leaflet's simple coordinates: at zoom z one unit is 2^z pixels of level z, so level
    // FullLevel is the picture at its own size and the picture's pixel (x, y) is unproject
    // ([x, y], FullLevel()). The tile layer stops at the picture's bounds: no tile outside it
    // is asked for.
    return PageStart(title) +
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
           std::to_string(view.Width) + ", hauteur = " + std::to_string(view.Height) +
           ", niveaux = " + std::to_string(view.FullLevel) + ", taille = " + std::to_string(view.TileSize) +
           ", premier = " + std::to_string(view.FirstLevel) +
           ";\n"
           "var carte = L.map('carte', { crs: L.CRS.Simple, minZoom: 0, maxZoom: niveaux, attributionControl: false });\n"
           "var bornes = L.latLngBounds(carte.unproject([0, hauteur], niveaux), carte.unproject([largeur, 0], niveaux));\n"
           "L.tileLayer(" +
           JavaScriptString(view.Template) +
           ", { tileSize: taille, minZoom: 0, maxZoom: niveaux, minNativeZoom: premier, maxNativeZoom: niveaux,\n"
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

// Checking first reports a missing Leaflet with the NoLeaflet message before any folder is made.
// Both files are required, and images/ is copied when present.
void CopyLeaflet(const fs::path& root, const fs::path& from)
{
    CheckLeaflet(from);
    CopyViewerLibrary(root, from, ViewerLeafletFolder, {{"leaflet.js", true}, {"leaflet.css", true}},
                      Messages::LeafletCopyFailed);
}

// The program's path is read through /proc/self/exe. When that fails, both places are looked up
// from the current folder. For /usr/bin/carrelix the installed place normalises to
// /usr/share/carrelix/openseadragon, and that place is tried before the build's.
fs::path OpenSeadragonFolder()
{
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    const fs::path programFolder = error ? fs::path(".") : program.parent_path();
    const fs::path installed = programFolder / CARRELIX_DATA_FROM_PROGRAM / "carrelix" / "openseadragon";
    const fs::path built = programFolder / "carrelix-data" / "openseadragon";
    for (const fs::path& folder : {installed, built})
        if (std::error_code missing; fs::is_regular_file(folder / "openseadragon.min.js", missing))
            return folder.lexically_normal();
    return installed.lexically_normal();
}

// Only the script is required; LICENSE.txt and images/ are optional for the copy.
void CheckOpenSeadragon(const fs::path& folder)
{
    std::error_code error;
    if (!fs::is_regular_file(folder / "openseadragon.min.js", error))
        throw EViewerError(Messages::NoOpenSeadragon(folder));
}

// The check comes first, so a missing script names the folder before anything is written.
// LICENSE.txt is copied only when present.
void CopyOpenSeadragon(const fs::path& root, const fs::path& from)
{
    CheckOpenSeadragon(from);
    CopyViewerLibrary(root, from, ViewerOpenSeadragonFolder, {{"openseadragon.min.js", true}, {"LICENSE.txt", false}},
                      Messages::OpenSeadragonCopyFailed);
}

// Leaflet is checked in its system folder, the same one WriteViewer copies from; OpenSeadragon is
// checked in the folder OpenSeadragonFolder finds.
void TOutputLayout::CheckViewer() const
{
    switch (Viewer()) {
    case TViewerKind::vkNone: break;
    case TViewerKind::vkOpenSeadragon: CheckOpenSeadragon(OpenSeadragonFolder()); break;
    case TViewerKind::vkLeaflet: CheckLeaflet(); break;
    }
}

// Paths relative to the output folder: the library's main script and the page, not every file
// copied. vkNone falls through to the empty list.
std::vector<fs::path> TOutputLayout::ViewerFiles() const
{
    switch (Viewer()) {
    case TViewerKind::vkNone: break;
    case TViewerKind::vkOpenSeadragon: return {fs::path(ViewerOpenSeadragonFolder) / "openseadragon.min.js", ViewerPageName};
    case TViewerKind::vkLeaflet: return {fs::path(ViewerLeafletFolder) / "leaflet.js", ViewerPageName};
    }
    return {};
}

void TOutputLayout::WriteViewer(const fs::path& folder, const TPyramidLayout& levels, const std::string& name,
                                const TTileEncoder& format) const
{
    switch (Viewer()) {
    case TViewerKind::vkNone: return;
    case TViewerKind::vkOpenSeadragon: CopyOpenSeadragon(folder, OpenSeadragonFolder()); break;
    case TViewerKind::vkLeaflet: CopyLeaflet(folder); break;
    }
    WriteLayoutFile(folder, {ViewerPageName, ViewerPageText(levels, name, format)});
}

std::string JavaScriptString(const std::string& text)
{
    std::string literal = "\"";
    for (std::size_t at = 0; at < text.size(); ++at) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        // U+2028 and U+2029 end a line in older JavaScript; '<', '>' and '&' could end the
        // script element or open a comment in it.
        const bool lineEnd = c == 0xE2 && at + 2 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x80 &&
                             (static_cast<unsigned char>(text[at + 2]) == 0xA8 ||
                              static_cast<unsigned char>(text[at + 2]) == 0xA9);
        // U+2028 and U+2029 are the UTF-8 bytes E2 80 A8 and E2 80 A9. Adding 2 here and the
        // loop's own increment consume all three bytes.
        if (lineEnd) {
            literal += static_cast<unsigned char>(text[at + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            at += 2;
        } else if (c == '"' || c == '\\') {
            literal += '\\';
            literal += char(c);
        } else if (c < 0x20 || c == '<' || c == '>' || c == '&' || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(c));
            literal += escaped;
        } else {
            literal += char(c);
        }
    }
    return literal + "\"";
}

// Keeps only the URI unreserved characters. Any other byte, including each byte of a UTF-8
// character, becomes % and two upper-case hex digits, so "a b#" becomes "a%20b%23".
std::string AddressSegment(const std::string& text)
{
    std::string segment;
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            segment += c;
        } else {
            // Holds '%', two hex digits and the terminating NUL.
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", unsigned(byte));
            segment += escaped;
        }
    }
    return segment;
}

// Returns a JavaScript object expression, not JSON. The folder name is percent-encoded first, then
// made a string literal, so "my pic" yields "my%20pic_files/". The custom form builds
// NAME_files/level/x_y.EXT from the level OpenSeadragon asks for, which starts at LevelNumber(0).
std::string DziTileSource(const TPyramidLayout& layout, const std::string& name, std::string_view format)
{
    const TPyramidLevel& full = layout.Level(layout.FullLevel());
    // A pyramid cut short of 1 x 1 pixel (--profondeur): OpenSeadragon is told its levels, and
    // asks for none below the first written.
    if (layout.LevelNumber(0) > 0)
        return "{ width: " + std::to_string(full.Width) + ", height: " + std::to_string(full.Height) +
               ", tileSize: " + std::to_string(layout.TileSize()) + ", tileOverlap: " +
               std::to_string(layout.Overlap()) + ", minLevel: " + std::to_string(layout.LevelNumber(0)) +
               ", maxLevel: " + std::to_string(layout.LevelNumber(layout.FullLevel())) +
               ",\n  getTileUrl: function (niveau, x, y) { return " +
               JavaScriptString(AddressSegment(name + "_files") + "/") + " + niveau + '/' + x + '_' + y + " +
               JavaScriptString(std::string(".").append(format)) + "; } }";
    // A full pyramid is given as the Deep Zoom descriptor's own fields in an inline object;
    // Overlap, TileSize and the size are written as quoted strings.
    return "{ Image: { xmlns: 'http://schemas.microsoft.com/deepzoom/2008', Url: " +
           JavaScriptString(AddressSegment(name + "_files") + "/") + ", Format: " +
           JavaScriptString(std::string(format)) + ", Overlap: '" +
           std::to_string(layout.Overlap()) + "', TileSize: '" + std::to_string(layout.TileSize()) +
           "', Size: { Width: '" + std::to_string(full.Width) + "', Height: '" + std::to_string(full.Height) +
           "' } } }";
}

// view.TileSource is pasted unescaped as a JavaScript expression; only the title is escaped. The
// hash's scale is 2^(Z - FullLevel): with FullLevel 5, #5/X/Y shows one screen pixel per picture
// pixel and #3/X/Y one quarter. montrer first runs on 'open', once the viewport exists.
std::string OpenSeadragonPage(const TOpenSeadragonView& view, const std::string& title)
{
    const std::string osd = ViewerOpenSeadragonFolder;
    // prefixUrl points at the copied images/ folder for the control buttons; maxZoomPixelRatio 2
    // allows zooming to two screen pixels per picture pixel.
    return PageStart(title) +
           "<style>html, body, #vue { height: 100%; margin: 0; } #vue { background: #fff; }</style>\n"
           "</head>\n"
           "<body>\n"
           "<div id=\"vue\"></div>\n"
           "<script src=\"" +
           osd +
           "/openseadragon.min.js\"></script>\n"
           "<script>\n"
           "var largeur = " +
           std::to_string(view.Width) + ", hauteur = " + std::to_string(view.Height) +
           ", niveaux = " + std::to_string(view.FullLevel) +
           ";\n"
           "var source = " +
           view.TileSource +
           ";\n"
           "var vue = OpenSeadragon({ id: 'vue', prefixUrl: '" +
           osd +
           "/images/', tileSources: source, drawer: 'canvas',\n"
           "  showRotationControl: false, maxZoomPixelRatio: 2 });\n"
           "function montrer() {\n"
           "  var demande = /^#(\\d+)\\/(\\d+(?:\\.\\d+)?)\\/(\\d+(?:\\.\\d+)?)$/.exec(window.location.hash);\n"
           "  if (!demande) {\n"
           "    vue.viewport.goHome(true);\n"
           "    return;\n"
           "  }\n"
           "  var echelle = Math.pow(2, +demande[1] - niveaux);\n"
           "  vue.viewport.zoomTo(vue.viewport.imageToViewportZoom(echelle), null, true);\n"
           "  vue.viewport.panTo(vue.viewport.imageToViewportCoordinates(+demande[2], +demande[3]), true);\n"
           "}\n"
           "vue.addHandler('open', montrer);\n"
           "window.addEventListener('hashchange', montrer);\n"
           "</script>\n"
           "</body>\n"
           "</html>\n";
}

} // namespace TileCutter
