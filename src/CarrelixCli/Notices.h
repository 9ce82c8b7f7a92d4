// What carrelix-cli says on its standard error about a picture: its errors, and what the grid
// leaves behind (pixels it drops, older tiles it does not replace).
#pragma once

#include "CarrelixCli/Arguments.h"

#include <string>
#include <vector>

namespace TileCutter {
class TPictureStream;
}

namespace CarrelixCli {

struct TPictureSize {
    int Width = 0;
    int Height = 0;
};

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

// What the command line can add to the reading error of a picture from what it saw of the input
// (the stream opened for it, given as argument): that it is no PNG file at all (and what it is: a
// JPEG, GIF, WebP... picture), or, for a regular file, that it ends before a PNG file's end.
// Empty when it has nothing to add.
std::string InputRemark(TileCutter::TPictureStream& input, const std::string& argument);

} // namespace CarrelixCli
