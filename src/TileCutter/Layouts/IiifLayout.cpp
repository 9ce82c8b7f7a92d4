#include "TileCutter/Layouts/IiifLayout.h"

#include "TileCutter/Layouts/OutputLayout.h"
#include "TileCutter/Layouts/Pyramid.h"
#include "TileCutter/Layouts/PyramidOutput.h"

#include <algorithm>
#include <charconv>
#include <cassert>
#include <cstdint>
#include <cstdio>

namespace TileCutter {

namespace {

std::string Size(int width, int height, TIiifVersion version)
{
    return std::to_string(width) + "," + (version == TIiifVersion::iv3 ? std::to_string(height) : std::string());
}

} // namespace

TIiifLayout::TIiifLayout(TIiifVersion version, int width, int height, int tileSize, TPyramidDepth depth)
    : fVersion(version), fWidth(width), fHeight(height), fTileSize(tileSize),
      fLevels(HalvedLevels(width, height, tileSize, depth))
{
    assert(FullLevel() < 31);
}

int TIiifLayout::ScaleFactor(int level) const
{
    return 1 << (FullLevel() - level);
}

std::vector<std::string> TIiifLayout::TileNames(int level, int column, int row, const std::string& extension) const
{
    // A name a larger level also gives (the same region at the same size: a region at the
    // picture's right and bottom edges small enough to lie in one tile of several levels, or
    // API 2's whole-picture sizes of a picture one pixel wide) is the larger level's: a client
    // asking for it gets the finer pixels. A tile that loses its own name that way is named by
    // its scale in percent, which no other level gives.
    const std::vector<std::string> names = LevelNames(level, column, row, extension);
    std::vector<std::string> kept;
    for (const std::string& name : names) {
        bool taken = false;
        for (int finer = level + 1; finer <= FullLevel() && !taken; ++finer) {
            const int times = 1 << (finer - level);
            const TPyramidLevel& size = fLevels[std::size_t(finer)];
            if (std::int64_t(column) * times >= size.Columns || std::int64_t(row) * times >= size.Rows)
                continue;
            const std::vector<std::string> other = LevelNames(finer, column * times, row * times, extension);
            taken = std::find(other.begin(), other.end(), name) != other.end();
        }
        if (!taken)
            kept.push_back(name);
    }
    if (kept.empty() || kept.front() != names.front()) {
        const std::string region = names.front().substr(0, names.front().find('/'));
        char percent[32];
        const auto end = std::to_chars(percent, percent + sizeof percent, 100.0 / ScaleFactor(level)).ptr;
        kept.insert(kept.begin(), region + "/pct:" + std::string(percent, end) + "/0/default." + extension);
    }
    return kept;
}

std::vector<std::string> TIiifLayout::LevelNames(int level, int column, int row, const std::string& extension) const
{
    const TPyramidLevel& size = fLevels[std::size_t(level)];
    const std::string quality = "/0/default." + extension;
    const bool three = fVersion == TIiifVersion::iv3;
    const bool full = level == FullLevel();
    // A level in one tile: the whole picture at the level's size.
    if (size.Width <= fTileSize && size.Height <= fTileSize) {
        const std::string scaled = Size(size.Width, size.Height, fVersion) + quality;
        std::vector<std::string> names{"full/" + scaled, "0,0," + std::to_string(fWidth) + "," +
                                                             std::to_string(fHeight) + "/" + scaled};
        if (full)
            names.push_back(std::string(three ? "full/max" : "full/full") + quality);
        return names;
    }
    // The region of the picture the tile shows: TileSize x scale picture pixels a side, less
    // at the right and bottom edges; at the level's size that is the tile's own rectangle.
    const std::int64_t scale = ScaleFactor(level), span = std::int64_t(fTileSize) * scale;
    const std::int64_t x = column * span, y = row * span;
    const std::int64_t w = std::min<std::int64_t>(span, fWidth - x), h = std::min<std::int64_t>(span, fHeight - y);
    const int tileWidth = std::min(fTileSize, size.Width - column * fTileSize);
    const int tileHeight = std::min(fTileSize, size.Height - row * fTileSize);
    const std::string region =
        std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," + std::to_string(h) + "/";
    std::vector<std::string> names{region + Size(tileWidth, tileHeight, fVersion) + quality};
    if (!three && full && tileWidth == fWidth)
        names.push_back(region + "full" + quality);
    return names;
}

std::string TIiifLayout::Info(const std::string& id, const std::string& format) const
{
    const bool three = fVersion == TIiifVersion::iv3;
    std::string sizes, factors;
    for (int level = 0; level <= FullLevel(); ++level) {
        const TPyramidLevel& size = fLevels[std::size_t(level)];
        if (size.Width <= fTileSize && size.Height <= fTileSize)
            sizes += std::string(sizes.empty() ? "" : ", ") + "{ \"width\": " + std::to_string(size.Width) +
                     ", \"height\": " + std::to_string(size.Height) + " }";
        factors = std::to_string(ScaleFactor(level)) + (factors.empty() ? "" : ", ") + factors;
    }
    // Its properties in the order the API lists them.
    std::vector<std::string> fields;
    if (three) {
        fields = {"\"@context\": \"http://iiif.io/api/image/3/context.json\"", "\"id\": " + JsonString(id),
                  "\"type\": \"ImageService3\"", "\"protocol\": \"http://iiif.io/api/image\"",
                  "\"profile\": \"level0\""};
    } else {
        fields = {"\"@context\": \"http://iiif.io/api/image/2/context.json\"", "\"@id\": " + JsonString(id),
                  "\"protocol\": \"http://iiif.io/api/image\""};
    }
    fields.push_back("\"width\": " + std::to_string(fWidth));
    fields.push_back("\"height\": " + std::to_string(fHeight));
    if (!sizes.empty())
        fields.push_back("\"sizes\": [ " + sizes + " ]");
    fields.push_back("\"tiles\": [ { \"width\": " + std::to_string(fTileSize) + ", \"height\": " +
                     std::to_string(fTileSize) + ", \"scaleFactors\": [ " + factors + " ] } ]");
    // A client asks for .jpg unless told otherwise: API 3 names the format, API 2 in its
    // profile; OpenSeadragon reads preferredFormats alone, whatever the version, so API 2's
    // info.json has it too (a property API 2 clients that do not know it leave aside).
    if (format != "jpg") {
        fields.push_back("\"preferredFormats\": [ " + JsonString(format) + " ]");
        if (three)
            fields.push_back("\"extraFormats\": [ " + JsonString(format) + " ]");
    }
    if (!three)
        fields.push_back("\"profile\": [ \"http://iiif.io/api/image/2/level0.json\", { \"formats\": [ " +
                         JsonString(format) + " ], \"qualities\": [ \"default\" ] } ]");
    std::string json = "{\n";
    for (std::size_t n = 0; n < fields.size(); ++n)
        json += "  " + fields[n] + (n + 1 < fields.size() ? ",\n" : "\n");
    return json + "}\n";
}

TOpenSeadragonView TIiifLayout::ViewerSource(const std::string& id, const std::string& format) const
{
    const std::string key = fVersion == TIiifVersion::iv3 ? "id" : "@id";
    return {"(function (info) {\n"
            "  info['" + key + "'] = new URL(info['" + key + "'], window.location.href).href;\n"
            "  return info;\n"
            "})(" + Info(id, format) + ")",
            fWidth, fHeight, FullLevel()};
}

std::string JsonString(const std::string& text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20 || c == '<' || c == '>' || c == '&') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(byte));
            quoted += escaped;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}


namespace {

// The layout records of IIIF 3 (--pyramide iiif) and 2.1 (--pyramide iiif2): IMAGE/info.json
// and the tiles under IMAGE/, named as above; the viewer page shows them with OpenSeadragon.
class TIiifOutput final : public TOutputLayout {
public:
    explicit TIiifOutput(TIiifVersion version) : fVersion(version) {}

    std::string_view Name() const override { return fVersion == TIiifVersion::iv3 ? "iiif" : "iiif2"; }
    std::string_view Help() const override
    {
        return fVersion == TIiifVersion::iv3
                   ? "IIIF 3 statique (niveau 0), pour OpenSeadragon, Mirador, Leaflet-IIIF :\n"
                     "IMAGE/info.json et IMAGE/X,Y,L,H/l,h/0/default.EXT ; cases de 512 pixels\n"
                     "(--taille N) ; --visionneuse écrit aussi index.html (OpenSeadragon)"
                   : "IIIF 2.1 statique (niveau 0) : IMAGE/info.json et IMAGE/X,Y,L,H/l,/0/default.EXT ;\n"
                     "cases de 512 pixels (--taille N) ; --visionneuse écrit aussi index.html";
    }
    int DefaultTileSize() const override { return IiifTileSize; }
    TPyramidDepth DefaultDepth() const override { return TPyramidDepth::pdTile; }
    // Its files name no level: any depth.
    bool TakesDepth(TPyramidDepth) const override { return true; }

    std::filesystem::path TilePath(const TPyramidLayout& levels, const TPyramidTile& tile, const std::string& name,
                                   std::string_view extension) const override
    {
        return TilePaths(levels, tile, name, extension).front();
    }
    std::vector<std::filesystem::path> TilePaths(const TPyramidLayout& levels, const TPyramidTile& tile,
                                                 const std::string& name, std::string_view extension) const override
    {
        std::vector<std::filesystem::path> paths;
        for (const std::string& tileName :
             Geometry(levels).TileNames(tile.Level, tile.Column, tile.Row, std::string(extension)))
            paths.push_back(std::filesystem::path(name) / tileName);
        return paths;
    }
    bool TakesAddress() const override { return true; }
    // The id: where the folder is served (--adresse) followed by the picture's folder, else the
    // folder's name alone, relative to where info.json is read from.
    std::vector<TLayoutFile> Descriptors(const TPyramidLayout& levels, const std::string& name,
                                         const TTileEncoder& format) const override
    {
        const std::string id =
            levels.Address().empty() ? AddressSegment(name) : levels.Address() + "/" + AddressSegment(name);
        return {{std::filesystem::path(name) / "info.json", Geometry(levels).Info(id, std::string(format.DescriptorName()))}};
    }

    TViewerKind Viewer() const override { return TViewerKind::vkOpenSeadragon; }
    std::string ViewerPageText(const TPyramidLayout& levels, const std::string& name,
                               const TTileEncoder& format) const override
    {
        return OpenSeadragonPage(
            Geometry(levels).ViewerSource(AddressSegment(name), std::string(format.DescriptorName())), name);
    }

private:
    TIiifLayout Geometry(const TPyramidLayout& levels) const
    {
        const TPyramidLevel& full = levels.Level(levels.FullLevel());
        return TIiifLayout(fVersion, full.Width, full.Height, levels.TileSize(), levels.Depth());
    }

    TIiifVersion fVersion;
};

} // namespace

const TOutputLayout& IiifLayout()
{
    static const TIiifOutput layout(TIiifVersion::iv3);
    return layout;
}

const TOutputLayout& Iiif2Layout()
{
    static const TIiifOutput layout(TIiifVersion::iv2);
    return layout;
}

} // namespace TileCutter
