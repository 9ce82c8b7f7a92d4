// A static IIIF image service ("level 0"): the levels of the picture, the names a IIIF client
// asks each tile by, and the info.json that describes them, for Image API 3.0 and 2.1.
// Every level is the picture reduced by a power of two (its scale factor); a level is cut into
// tiles of TileSize pixels from its top left, the last column and row holding what is left,
// without overlap. A tile's name says which region of the picture it shows (in the picture's
// own pixels) and at which size: {x},{y},{w},{h}/{tw},{th}/0/default.EXT (API 2: {tw},). A level
// that fits in one tile is a whole-picture size: its tile is named full/{w},{h}/0/default.EXT
// (API 2: full/{w},), and info.json lists it among the sizes.
#pragma once

#include "TileCutter/Layouts/PyramidDepth.h"
#include "TileCutter/Layouts/PyramidOutput.h"

#include <string>
#include <vector>

namespace TileCutter {

enum class TIiifVersion { iv2, iv3 };

// Default tile size of a IIIF pyramid.
inline constexpr int IiifTileSize = 512;

class TIiifLayout {
public:
    // A pyramid of a width x height picture (both at least 1) in square tiles of tileSize.
    TIiifLayout(TIiifVersion version, int width, int height, int tileSize, TPyramidDepth depth);

    TIiifVersion Version() const { return fVersion; }
    // Levels from the smallest (0) to the picture itself (FullLevel()).
    const std::vector<TPyramidLevel>& Levels() const { return fLevels; }
    int FullLevel() const { return int(fLevels.size()) - 1; }
    // How many picture pixels one pixel of the level spans, across and down: 2^(FullLevel() - level).
    int ScaleFactor(int level) const;

    // The names clients ask the tile by, relative to the picture's folder: its own name first,
    // then the other names that OpenSeadragon and Leaflet-IIIF ask the same pixels by: a level
    // in one tile also as the region 0,0,W,H (Leaflet-IIIF), at the picture's own size also as
    // full/max (API 3) or full/full (API 2), and a tile as wide as the picture at its own size
    // as {region}/full (API 2) (OpenSeadragon). extension without its dot.
    // A name that a larger level's tile also has is left to it (the finer pixels); a tile whose
    // own name is so taken is named {region}/pct:P/0/default.EXT, P = 100 / its scale factor.
    std::vector<std::string> TileNames(int level, int column, int row, const std::string& extension) const;

    // info.json: the service's id (the address the folder is served from, or a relative one),
    // the picture's size, its tiles and scale factors, the whole-picture sizes written, and
    // the tiles' format where it is not JPEG (format: "png", "jpg", "webp").
    std::string Info(const std::string& id, const std::string& format) const;

    // What the viewer page shows: info.json's content given to OpenSeadragon, its id resolved
    // against the page's own address (a relative id then names the folder beside the page).
    TOpenSeadragonView ViewerSource(const std::string& id, const std::string& format) const;

private:
    // The names of the tile as its own level alone gives them.
    std::vector<std::string> LevelNames(int level, int column, int row, const std::string& extension) const;

    TIiifVersion fVersion;
    int fWidth, fHeight, fTileSize;
    std::vector<TPyramidLevel> fLevels;
};

// text as a JSON string (quoted, with ", \ and control characters escaped; '<', '>' and '&'
// too, so that the text may also stand inside a page's script).
std::string JsonString(const std::string& text);

} // namespace TileCutter
