// The tile core in one include: grid maths, making tiles, writing them, the whole cut.
#pragma once

#include "TileCutter/CutEngine.h"
#include "TileCutter/Cutter.h"
#include "TileCutter/Grid.h"
#include "TileCutter/Tile.h"
#include "TileCutter/TileErrors.h"
#include "TileCutter/TileFile.h"
#include "TileCutter/TileMessages.h"
