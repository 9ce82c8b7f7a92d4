// The tile core in one include: grid maths, making tiles, writing them, the whole cut.
#pragma once

#include "TileCutter/Engine/CutEngine.h"
#include "TileCutter/Engine/Cutter.h"
#include "TileCutter/Planning/Grid.h"
#include "TileCutter/Pixels/Tile.h"
#include "TileCutter/TileErrors.h"
#include "TileCutter/Files/TileFile.h"
#include "TileCutter/TileMessages.h"
