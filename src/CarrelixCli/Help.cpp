// The help text, its lists of formats and layouts read from their tables.
#include "CarrelixCli/CliMessages.h"

#include "TileCutter/Encoders/TileFormats.h"
#include "TileCutter/Layouts/OutputLayout.h"

namespace CarrelixCli::Messages {

namespace {

// Each line of text after the help's option column.
std::string Indented(std::string_view text, std::string_view first)
{
    const std::string column(19, ' ');
    std::string out;
    bool start = true;
    for (const char c : text) {
        if (start) {
            out += out.empty() ? std::string(first) + std::string(column.size() - first.size(), ' ') : column;
            start = false;
        }
        out += c;
        if (c == '\n')
            start = true;
    }
    return out + "\n";
}

} // namespace

std::string Help()
{
    std::string help(HelpStart);
    help += "  --pyramide TYPE  écrit, au lieu de la grille, une pyramide zoomable pour le web : chaque\n"
            "                   niveau est la moitié du suivant, jusqu'à l'image entière. TYPE :\n";
    for (const TileCutter::TOutputLayout* layout : TileCutter::OutputLayouts())
        if (layout->Pyramid())
            help += Indented(layout->Help(), "    " + std::string(layout->Name()));
    help += "  --visionneuse    écrit aussi la page qui montre la pyramide zoomable, sans réseau\n"
            "                   (avec --pyramide " +
            FrenchList(TileCutter::ViewerPyramidNames()) + ")\n";
    help += "  --format F       format des cases : " + FrenchList([] {
                std::vector<std::string_view> names;
                for (const TileCutter::TTileEncoder* format : TileCutter::TileFormats())
                    names.push_back(format->Name());
                return names;
            }()) + " (par défaut png) ; EXT est son extension\n";
    help += HelpEnd;
    return help;
}

} // namespace CarrelixCli::Messages
