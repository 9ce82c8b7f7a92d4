// What carrelix-cli says on its standard error about a picture: its errors, and what the grid
// leaves behind (pixels it drops, older tiles it does not replace).
#pragma once

#include "CarrelixCli/Arguments.h"
#include "CarrelixCli/PictureInput.h"

#include <string>
#include <vector>

namespace CarrelixCli {

// The picture as messages name it: the file name given, or "entrée standard" for "-".
std::string PictureName(const std::string& argument);

// Every line of text as a line of its own starting "carrelix-cli : PICTURE : ", so that a
// script cutting many pictures can tell which one a line is about.
std::string PictureLines(const std::string& picture, const std::string& text);

// The remarks on the grid the arguments and options (those of this picture: its folder) cut the
// picture of this size into: the pixel columns and rows it drops (none with --bords), and, with
// the window's names, tile files of an earlier cut in the output folder with higher numbers
// than this cut writes (they stay). None when the grid cannot be made; the cut then says why.
std::vector<std::string> GridNotices(const TArguments& arguments, const TileCutter::TCutOptions& options,
                                     const TPictureSize& size);

} // namespace CarrelixCli
