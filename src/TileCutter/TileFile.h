// Writing one tile file so that it appears whole or not at all.
#pragma once

#include "Imaging/PNGImage/PngImage.h"

#include <filesystem>

namespace TileCutter {

// Saves the tile to path through a temporary file in the same folder, renamed to path once
// complete (replacing a file of that name). On any failure the temporary file is removed and
// ETileWriteError is raised, naming the file and the system's reason.
void SaveTile(Imaging::TPngImage& tile, const std::filesystem::path& path);

// The two halves of SaveTile, for a cut that publishes tiles later than it writes them.
// WriteTemporaryTile writes the complete tile into a new hidden file beside path and gives its
// name; PublishTile renames it to path. Both raise ETileWriteError naming path and remove the
// temporary file on failure.
std::filesystem::path WriteTemporaryTile(Imaging::TPngImage& tile, const std::filesystem::path& path);
void PublishTile(const std::filesystem::path& temporary, const std::filesystem::path& path);

} // namespace TileCutter
