// A zoomable pyramid of a PNG file, made in one reading of the file on the cut engine.
#pragma once

#include "TileCutter/Engine/Cutter.h"
#include "TileCutter/Layouts/Pyramid.h"

#include <optional>
#include <string>

namespace TileCutter {

struct TPyramidOptions {
    // One of the table's pyramids (OutputLayout.h).
    const TOutputLayout* Layout = &LayoutNamed("dzi");
    int TileSize = 0;   // 0: the layout's own
    int Overlap = -1;   // -1: the layout's own (none where it takes none)
    // How deep it goes (one the layout takes, TOutputLayout::TakesDepth); none: the layout's own.
    std::optional<TPyramidDepth> Depth;
    // Where the output folder will be served from (http:// or https://, checked by the caller),
    // for descriptors that name themselves by an absolute address; empty: a relative one.
    std::string Address;
    // The layout's viewer page beside the tiles (TOutputLayout::HasViewer).
    bool Viewer = false;
    // The name the files are made from when it is not the file's own (the file read may be a
    // copy of the standard input): "-" or empty give "image".
    std::string Name;
};

// Makes the pyramid of the PNG file ("-" is the standard input) in options.Folder, laid out as
// its layout says (tiles, descriptor, viewer page), in the options' tile format, NAME the file's
// name without .png ("image" for the standard input). The picture's level holds tiles made as
// the cut makes them; the smaller levels are each made from the level above by averaging 2 x 2
// pixels as the rows arrive. Reads the file once, holding bands of rows (an interlaced file
// whole), as CutFileInBands does; the tiles wait as hidden files until the whole file has been
// read without error, then are published in order, the descriptor and the viewer page last.
// The status counts the tiles of every level; with options.Tiles.SkipEmpty, tiles that would show
// nothing (ShowsNothing) are left out and counted so, the descriptor unchanged. A viewer whose library is missing raises
// EViewerError before anything is read or written.
void CutPyramidFromFile(const std::string& fileName, const TPyramidOptions& pyramid, const TCutOptions& options,
                        const TCutStatusHandler& status);
// The same pyramid of the picture reader reads (its header and the chunks before the image data
// read already): what the command line makes once it has opened the picture (TPictureStream)
// and read its header. pyramid.Name names the files ("-" or empty: "image").
void CutPyramid(Imaging::TPngRowReader& reader, const TPyramidOptions& pyramid, const TCutOptions& options,
                const TCutStatusHandler& status);

// Raises EViewerError when the pyramid asks for a viewer page whose library is missing: what
// the cut checks before it reads anything.
void CheckPyramidViewer(const TPyramidOptions& pyramid);

} // namespace TileCutter
