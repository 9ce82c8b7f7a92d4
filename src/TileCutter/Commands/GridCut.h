// The grid cut's tiles and its course, shared by its two feeds: the whole store (the window's
// cut) and the bands of a file as it is read (the command line's).
#pragma once

#include "TileCutter/Engine/CutEngine.h"
#include "TileCutter/Planning/TileLayout.h"

#include <functional>
#include <vector>

namespace TileCutter {

// The tiles of a grid cut of one picture: where each lies and the file it is published as.
struct TGridPlan {
    TTileLayout Layout;
    // Tile k at k - 1; its Rect is the rectangle its file holds (overlap included).
    std::vector<TTileJob> Jobs;
    std::vector<std::filesystem::path> Files() const;
    // The most picture rows one row of tiles holds: a band feed holds two such bands.
    int TallestRow() const;
};

// The grid the columns and rows asked (or the options' tile size) make, with the options' edges
// and overlap.
TGridRequest GridRequest(int columns, int rows, const TCutOptions& options);

// The plan of the grid the columns and rows (or the options' tile size) make of a picture of
// width x height. Raises as ComputeGrid does, and ENameModelError when the options' name
// model gives a name that cannot be a tile's; nothing is written.
TGridPlan PlanGrid(int width, int height, int columns, int rows, const TCutOptions& options);

// Cuts the plan's tiles from source: makes the output folder, runs the engine with feed (which
// starts it and offers the source's rows), and, with a list asked, publishes the list of the
// tiles written once they all are. Raises what TCutEngine::Run raises; ETileTypeNotKept before
// anything is made when the tiles cannot keep the picture's type.
void RunGridCut(const TTileSource& source, const TGridPlan& plan, const TCutOptions& options,
                const TCutStatusHandler& status, const std::function<void(TCutEngine& engine)>& feed);

} // namespace TileCutter
