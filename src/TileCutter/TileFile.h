// Writing one tile file so that it appears whole or not at all.
#pragma once

#include "Imaging/PNGImage/PngImage.h"

#include <filesystem>

namespace TileCutter {

// Saves the tile to path through a temporary file in the same folder, renamed to path once
// complete (replacing a file of that name). On any failure the temporary file is removed and
// ETileWriteError is raised, naming the file and the system's reason.
void SaveTile(Imaging::TPngImage& tile, const std::filesystem::path& path);

} // namespace TileCutter
