// A zoomable pyramid of a PNG file, made in one reading of the file on the cut engine.
#pragma once

#include "TileCutter/Engine/Cutter.h"
#include "TileCutter/Layouts/Pyramid.h"

#include <string>

namespace TileCutter {

struct TPyramidOptions {
    TPyramidKind Kind = TPyramidKind::pkDzi;
    int TileSize = 0;   // 0: the kind's own (DziTileSize, XyzTileSize)
    int Overlap = -1;   // -1: the kind's own (DziOverlap; x/y/z tiles have none)
    // index.html beside the tiles, showing the picture with the copy of Leaflet (x/y/z) or of
    // OpenSeadragon (Deep Zoom) made beside it.
    bool Viewer = false;
    // The name the files are made from when it is not the file's own (the file read may be a
    // copy of the standard input): "-" or empty give "image".
    std::string Name;
};

// Makes the pyramid of the PNG file ("-" is the standard input) in options.Folder: Deep Zoom's
// NAME.dzi and NAME_files/L/C_R.png, or x/y/z's z/x/y.png (and the viewer page), NAME the
// file's name without .png ("image" for the standard input). The picture's level holds tiles
// made as the cut makes them; the smaller levels are each made from the level above by
// averaging 2 x 2 pixels as the rows arrive. Reads the file once, holding bands of rows
// (an interlaced file whole), as CutFileInBands does; the tiles wait as hidden files until the
// whole file has been read without error, then are published in order, the descriptor and the
// viewer page last. The status counts the tiles of every level. The viewer needs Leaflet
// (x/y/z) or Carrelix's copy of OpenSeadragon (Deep Zoom): without it, EViewerError before
// anything is read or written.
void CutPyramidFromFile(const std::string& fileName, const TPyramidOptions& pyramid, const TCutOptions& options,
                        const TCutStatusHandler& status);

} // namespace TileCutter
