// The grid: tiles of the columns and rows asked (or of a tile size), named by the name model,
// listed in tuiles.csv with --liste. Its tiles are planned in Planning/ and cut by
// Commands/GridCut.h; this record gives the grid its place in the table of layouts.
#include "TileCutter/Layouts/OutputLayout.h"

namespace TileCutter {

namespace {

class TGridLayout final : public TOutputLayout {
public:
    std::string_view Name() const override { return "grille"; }
    std::string_view Help() const override
    {
        return "sans --pyramide : la grille de --colonnes × --lignes cases (ou de cases de\n"
               "--taille), nommées par --nom (1.EXT, 2.EXT…), listées dans tuiles.csv par --liste";
    }
    bool Pyramid() const override { return false; }
    int DefaultTileSize() const override { return 0; }
    bool TakesOverlap() const override { return true; }
};

} // namespace

const TOutputLayout& GridLayout()
{
    static const TGridLayout layout;
    return layout;
}

} // namespace TileCutter
