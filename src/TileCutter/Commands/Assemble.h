// The way back: one picture rebuilt from a folder cut with a list of its tiles.
#pragma once

#include "TileCutter/Engine/Cutter.h"

#include <filesystem>

namespace TileCutter {

// Reads folder/tuiles.csv, checks that its tiles make a grid that covers a picture from its
// top-left corner without a hole, then writes that picture to output, band after band: the
// tiles of one row of the grid (and of the rows above that their tiles still overlap) are held
// at a time, never the whole picture. Every tile is checked first: present, readable, of the
// listed size, of the first tile's colour type, bit depth and palette, and equal to every
// neighbour it overlaps on the pixels they share. The picture takes the tiles' colour type
// and is written with the options' encoder settings (level, filters, compressor). Any fault
// raises EAssembleError (or the reading error of a tile, or a write error) and leaves output
// as it was: the picture replaces it only once complete, never written into it (an output with
// other names is replaced under this one; a folder where no file can be made refuses it). An output that is the list or one of
// the listed tiles (by any name: a link, a hard link) raises EInputIsOutput before anything is
// written. Progress counts rows of tiles.
void AssembleTiles(const std::filesystem::path& folder, const std::filesystem::path& output,
                   const TCutOptions& options, const TProgress& progress);

} // namespace TileCutter
