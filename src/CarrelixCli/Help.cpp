// The help text, its lists of formats and layouts read from their tables.
#include "CarrelixCli/CliMessages.h"

#include "TileCutter/Encoders/TileFormats.h"
#include "TileCutter/Layouts/OutputLayout.h"

namespace CarrelixCli::Messages {

namespace {

// Each line of text after the help's option column.
std::string Indented(std::string_view text, std::string_view first)
{
    // Nineteen spaces, the column where HelpStart and HelpEnd start their descriptions. first is
    // padded up to it, so first must not be longer than the column.
    const std::string column(19, ' ');
    std::string out;
    bool start = true;
    for (const char c : text) {
        if (start) {
            // Only the very first line carries first. Every later line, after a '\n' in text, gets
            // the bare column.
            out += out.empty() ? std::string(first) + std::string(column.size() - first.size(), ' ') : column;
            start = false;
        }
        out += c;
        if (c == '\n')
            start = true;
    }
    // The last line is ended here, so text is given without a final '\n'; one there would leave an
    // empty line.
    return out + "\n";
}

} // namespace

std::string Help()
{
    // Starts from HelpStart, adds the options whose lists come from the layout and format tables,
    // then ends with HelpEnd.
    std::string help(HelpStart);
    help += "  --pyramide TYPE  écrit, au lieu de la grille, une pyramide zoomable pour le web : chaque\n"
            "                   niveau est la moitié du suivant, jusqu'à l'image entière. TYPE :\n";
    // Only the pyramid layouts are listed. Each name follows four spaces, with its own help lined
    // up on the column.
    for (const TileCutter::TOutputLayout* layout : TileCutter::OutputLayouts())
        if (layout->Pyramid())
            help += Indented(layout->Help(), "    " + std::string(layout->Name()));
    help += "  --visionneuse    écrit aussi la page qui montre la pyramide zoomable, sans réseau\n"
            "                   (avec --pyramide " +
            FrenchList(TileCutter::ViewerPyramidNames()) + ")\n";
    help += "  --profondeur P   jusqu'où descend une pyramide : pixel (jusqu'à 1 × 1 pixel, par\n"
            "                   défaut pour dzi), case (jusqu'au niveau qui tient dans une case,\n"
            "                   par défaut pour les autres), une (l'image seule, à sa taille) ;\n"
            "                   xyz et google ne descendent pas sous une case, zoomify s'arrête\n"
            "                   toujours à une case\n"
            "  --adresse URL    avec --pyramide iiif ou iiif2 : l'adresse http:// ou https:// où le\n"
            "                   dossier de sortie sera servi ; l'id d'info.json est alors\n"
            "                   URL/IMAGE (sans elle, un id relatif, « IMAGE »)\n";
    // The format names, in the table's order, joined with commas and « et ».
    help += "  --format F       format des cases : " + FrenchList([] {
                std::vector<std::string_view> names;
                for (const TileCutter::TTileEncoder* format : TileCutter::TileFormats())
                    names.push_back(format->Name());
                return names;
            }()) + " (par défaut png) ; EXT est son extension\n"
            "                   (png, webp, jpg). webp garde la transparence et est sans perte,\n"
            "                   sauf avec --qualite ; jpeg n'a pas de transparence : les pixels\n"
            "                   transparents sont posés sur la couleur de --fond. Les échantillons\n"
            "                   de 16 bits y gardent leurs 8 bits de poids fort ; les images grises\n"
            "                   donnent des cases jpeg grises\n"
            "  --qualite Q      qualité des formats avec pertes, de 1 à 100 : jpeg (par défaut 85),\n"
            "                   webp (avec pertes seulement quand --qualite est donnée)\n"
            "  --fond COULEUR   avec --format jpeg : la couleur sous les pixels transparents,\n"
            "                   #rrggbb ou blanc, noir, gris (par défaut blanc)\n";
    help += HelpEnd;
    return help;
}

} // namespace CarrelixCli::Messages
