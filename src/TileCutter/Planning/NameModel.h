// Tile file names made from a model such as "{image}_{c}_{l}.png": the fields say where a tile
// lies, so that the next program can find it without a list.
#pragma once

#include "TileCutter/Planning/TileLayout.h"

#include <string>
#include <string_view>
#include <vector>

namespace TileCutter {

// The model of the window's names: 1.png, 2.png ...
inline constexpr std::string_view DefaultNameModel = "{n}.png";

// What a name can say about its tile. Column and Row count from 1 here, as in the names; X and
// Y are the top-left pixel of the tile's place in the grid (its core, overlap left aside).
struct TTileNameFields {
    int Number = 0, Column = 0, Row = 0, X = 0, Y = 0;
    std::string_view Image;   // the picture's name without ".png"
};
TTileNameFields NameFields(const TTilePlace& place, std::string_view image);

// A parsed model. Fields: {n} (the tile's number), {c}, {l} (column and row), {x}, {y} and
// {image}; a number field may give a width for zero padding, {n:3} -> 007 (a wider number keeps
// its digits). Everything else is taken as it is written.
class TNameModel {
public:
    // Raises ENameModelError (a text completing "carrelix-cli : ") for an empty model, an
    // unknown field, a brace without its pair, a bad width, and for a "/" anywhere: a name
    // with a folder in it could name a file outside the output folder.
    explicit TNameModel(std::string_view model = DefaultNameModel);

    const std::string& Text() const { return fText; }
    // True when the model is the window's names.
    bool IsDefault() const { return fText == DefaultNameModel; }
    std::string Name(const TTileNameFields& fields) const;

    // The name of every tile of the layout, in number order. Raises ENameModelError before
    // anything is written when a name would not be a plain file of the output folder ("",
    // ".", ".."), would be taken for a hidden file of an ended cut (which a later cut's sweep
    // removes), is the list's name reserved, or is the name of an earlier tile.
    std::vector<std::string> Names(const TTileLayout& layout, std::string_view image,
                                   std::string_view reserved = {}) const;

private:
    enum class TField { Literal, Number, Column, Row, X, Y, Image };
    struct TPart {
        TField Field = TField::Literal;
        std::string Text;   // the literal
        int Width = 0;      // zero padding of a number field
    };
    std::string fText;
    std::vector<TPart> fParts;
};

// The picture's name wherever it becomes a path: {image}, the folder of each of several
// pictures, a pyramid's names (and any other layout's). The file name without its folder and
// without a final ".png" (any letter case); "image" for the standard input ("-") and for a name
// that would be empty (".png") or a folder's own as a path ("..png" gives ".", "...png" "..").
std::string ImageName(const std::string& fileName);

} // namespace TileCutter
