// The table of tile formats: every encoder that --format names, PNG first (the default).
#pragma once

#include "TileCutter/Encoders/TileEncoder.h"

#include <span>
#include <string>
#include <string_view>

namespace TileCutter {

// PNG, the default: the tile as the PNG component writes it, with the settings' compression.
const TTileEncoder& PngFormat();
// Every format, PNG first, in the order the help text lists them.
std::span<const TTileEncoder* const> TileFormats();
// The format of that --format name; nullptr when there is none.
const TTileEncoder* FindTileFormat(std::string_view name);
// The names, "png, webp, jpeg"-like, joined by `separator`.
std::string TileFormatNames(std::string_view separator = ", ");
// Raises EInvalidGrid, before anything is written, when the largest tile of a cut (width ×
// height pixels) is larger than the format holds.
void CheckTileSide(const TTileEncoder& format, int width, int height);

} // namespace TileCutter
