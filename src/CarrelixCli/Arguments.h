// carrelix-cli's arguments: what the command line asks for, read from argv.
#pragma once

#include "TileCutter/Engine/Cutter.h"
#include "TileCutter/Commands/PyramidCut.h"

#include <optional>

#include <string>
#include <vector>

namespace CarrelixCli {

struct TArguments {
    int Columns = 10;
    int Rows = 8;
    TileCutter::TCutOptions Options;
    // --pyramide: a zoomable pyramid in place of the grid.
    std::optional<TileCutter::TPyramidOptions> Pyramid;
    // The pictures' file names as given; "-" is the standard input. With more than one, each
    // picture's tiles go to a folder of its name (ImageName) in the output folder.
    std::vector<std::string> Images;
    // The way back (--assembler DOSSIER --sortie IMAGE.png): the folder cut with its list and
    // the picture to write; empty when cutting.
    std::string AssembleFolder;
    std::string Output;
    bool Help = false;
    bool Version = false;
};

// A bad argument: its French reason goes to stderr with the usage hint, and the program exits
// with 2.
struct TUsageError {
    std::string Reason;
};

// Reads the arguments after the program's name. Options take their value as the next argument
// or after '=' ("--colonnes 4", "--colonnes=4"); options without a value refuse one; an option
// given twice, an unknown option, a bad value, options that do not go together, a bad name
// model, no picture or two pictures of the same name raise TUsageError.
// With --assembler, --sortie is needed, no picture is given, and only the options that say how
// the picture is compressed go with it.
// "--" ends the options; "-" alone names the standard input.
TArguments ParseArguments(const std::vector<std::string>& arguments);

} // namespace CarrelixCli
