// The command line's own French texts; the cut's texts come from TileCutter/TileMessages.h.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace CarrelixCli::Messages {

// The version text stops inside its parenthesis, after « composant PNG », so it only reads as a
// full line once more text and a closing parenthesis are put after it.
inline constexpr std::string_view Version = "carrelix-cli 1.0.0 (composant PNG ";

// The first part of the help, up to --strategie. Help() puts the pyramid, viewer, depth, address,
// format, quality and background options after it, and HelpEnd last. Each description line starts
// after nineteen characters, the width Indented in Help.cpp pads to.
inline constexpr std::string_view HelpStart =
    "Usage : carrelix-cli [OPTIONS] IMAGE...\n"
    "Découpe l'image PNG IMAGE en une grille de cases et écrit chaque case dans un fichier PNG\n"
    "du dossier de sortie : 1.png, 2.png… colonne par colonne, de haut en bas. Avec « - » pour\n"
    "IMAGE, l'image est lue sur l'entrée standard. Avec plusieurs images, les cases de chacune\n"
    "vont dans un dossier à son nom (sans .png) du dossier de sortie ; une image en erreur\n"
    "n'arrête pas les autres, et une dernière ligne compte les images découpées et en erreur.\n"
    "\n"
    "Options :\n"
    "  --colonnes N     nombre de colonnes, de 1 à 100 (par défaut 10)\n"
    "  --lignes M       nombre de lignes, de 1 à 100 (par défaut 8)\n"
    "  --taille LxH     au lieu de --colonnes et --lignes : des cases de L × H pixels\n"
    "                   (N seul : N × N), autant de cases entières qu'il en tient\n"
    "  --bords          garde les bords, aucun pixel n'est perdu : avec --colonnes et\n"
    "                   --lignes, la dernière colonne et la dernière ligne de cases\n"
    "                   s'élargissent jusqu'au bord de l'image ; avec --taille, une\n"
    "                   dernière colonne et une dernière ligne de cases plus petites\n"
    "                   prennent les pixels qui restent\n"
    "  --chevauchement N  chaque case reprend aussi N pixels de chacune de ses voisines\n"
    "                   (sans sortir de l'image) ; sa place dans la grille ne change pas\n"
    "  --nom MODELE     noms des fichiers des cases (par défaut {n}.png) : {n} numéro de\n"
    "                   la case, {c} et {l} sa colonne et sa ligne (depuis 1), {x} et {y}\n"
    "                   son pixel en haut à gauche, {image} le nom de l'image sans .png ;\n"
    "                   {n:3} complète par des zéros (007). Un modèle qui sortirait du\n"
    "                   dossier ou donnerait le même nom à deux cases est refusé\n"
    "  --liste          écrit aussi tuiles.csv : une ligne par case (fichier, numero,\n"
    "                   colonne, ligne, puis x, y, largeur et hauteur du rectangle de\n"
    "                   l'image qu'elle contient, chevauchement compris)\n"
    "  --garder-type    les cases gardent le type de couleur et la profondeur de l'image\n"
    "                   (une image RVB donne des cases RVB, sans canal alpha ajouté)\n"
    "  --sans-vides     n'écrit pas les cases entièrement transparentes (les autres gardent\n"
    "                   leur numéro) ; avec --format jpeg, celles toutes de la couleur de\n"
    "                   --fond. Une pyramide garde son descripteur : une visionneuse\n"
    "                   montre le fond là où une case manque\n"
    "  --dossier DIR    dossier de sortie, créé s'il n'existe pas (par défaut RESULTAT)\n"
    "  --taches J       nombre de tâches en parallèle, de 1 à 256 (par défaut : nombre de cœurs)\n"
    "  --niveau L       niveau de compression, de 0 à 9 (par défaut 7 ; 6 avec --pyramide),\n"
    "                   le même dans les deux moteurs ; 0 écrit les données sans les compresser\n"
    "  --filtres LISTE  filtres de lignes permis, séparés par des virgules, parmi\n"
    "                   aucun, sub, up, moyenne, paeth (par défaut sub ; pour une\n"
    "                   pyramide, sub, up, moyenne et paeth, choisis ligne par ligne)\n"
    "  --moteur M       compresseur des données d'image : libdeflate (par défaut, plus\n"
    "                   rapide) ou zlib (celui de la fenêtre) ; les pixels sont les mêmes.\n"
    "                   Une case dont les lignes filtrées et leur forme compressée\n"
    "                   dépassent 64 Mio est compressée par zlib\n"
    "  --strategie S    stratégie de zlib : defaut (par défaut) ou filtree. libdeflate\n"
    "                   n'a pas de stratégie : avec --moteur libdeflate, elle ne vaut\n"
    "                   que pour les cases compressées par zlib (plus de 64 Mio)\n";
// The help text: HelpStart, the formats and the layouts from their tables (TileFormats.h,
// OutputLayout.h), HelpEnd.
std::string Help();
// The end of the help, printed after the options Help() builds from the format and layout tables.
// It covers the way back with --assembler and --sortie, --help, --version, how error lines are
// prefixed and the exit codes 0, 1 and 2. It describes the notices built in Notices.cpp, so a
// change to them belongs here too.
inline constexpr std::string_view HelpEnd =
    "  --assembler DOSSIER\n"
    "                   le chemin du retour (sans IMAGE) : reconstitue l'image d'un\n"
    "                   dossier découpé avec sa liste des cases (tuiles.csv) et l'écrit\n"
    "                   dans le fichier de --sortie. Chaque case est vérifiée (présente,\n"
    "                   de la bonne taille, d'accord avec ses voisines là où elles se\n"
    "                   chevauchent) ; à la moindre erreur, rien n'est écrit. L'image a le\n"
    "                   type de couleur des cases ; seules --niveau, --filtres, --moteur\n"
    "                   et --strategie l'accompagnent\n"
    "  --sortie IMAGE.png\n"
    "                   l'image écrite par --assembler (remplacée une fois complète)\n"
    "  --help           affiche cette aide et quitte\n"
    "  --version        affiche la version et quitte\n"
    "\n"
    "Messages :\n"
    "Sur l'erreur standard, chaque ligne d'erreur ou d'avertissement sur l'image commence par\n"
    "« carrelix-cli : IMAGE : » (IMAGE est « entrée standard » pour « - »). Un avertissement\n"
    "signale une grille qui a plus de colonnes ou de lignes que demandé, les colonnes et les\n"
    "lignes de pixels que la grille laisse de côté (sauf avec --bords), et les cases de\n"
    "numéros plus élevés qu'une découpe précédente a laissées dans le dossier de sortie.\n"
    "\n"
    "Codes de sortie : 0 réussite, 1 erreur pendant le découpage (d'une image au moins),\n"
    "2 arguments incorrects.\n";

// The hint that follows a usage error on stderr, pointing to --help.
inline constexpr std::string_view SeeHelp = "Essayez « carrelix-cli --help » pour plus d'informations.";

// Prefixes a reason, such as one built by the functions below, with the program's name; no newline
// is added.
inline std::string UsageError(const std::string& reason)
{
    return "carrelix-cli : " + reason;
}
// Each of these four one-liners builds its reason around the option's name as given, for
// UnknownOption the unknown word itself.
inline std::string UnknownOption(const std::string& option) { return "option inconnue « " + option + " »"; }
inline std::string MissingValue(const std::string& option) { return "l'option « " + option + " » attend une valeur"; }
inline std::string UnwantedValue(const std::string& option) { return "l'option « " + option + " » ne prend pas de valeur"; }
inline std::string Repeated(const std::string& option) { return "l'option « " + option + " » est donnée deux fois"; }
// low and high are the inclusive range the value missed: BadNumber("--colonnes", "0", 1, 100) ends
// « pour « --colonnes » : un nombre entier de 1 à 100 est attendu ».
inline std::string BadNumber(const std::string& option, const std::string& value, int low, int high)
{
    return "valeur incorrecte « " + value + " » pour « " + option + " » : un nombre entier de " +
           std::to_string(low) + " à " + std::to_string(high) + " est attendu";
}
// Names only the one unknown item of the --filtres list, not the whole list; the five accepted
// names are written out here, so a new filter needs this text changed too.
inline std::string BadFilter(const std::string& value)
{
    return "filtre inconnu « " + value + " » : les filtres sont aucun, sub, up, moyenne et paeth";
}
// For a --filtres value that holds no filter at all.
inline constexpr std::string_view NoFilter = "la liste des filtres est vide";
// The two engines are written out here, not read from a table.
inline std::string BadEngine(const std::string& value)
{
    return "moteur inconnu « " + value + " » : les moteurs sont libdeflate et zlib";
}
// For --moteur libdeflate in a build that has no such compressor.
inline constexpr std::string_view NoLibdeflate = "le moteur libdeflate n'est pas disponible dans cette version";
// The accepted words are written out: defaut and filtree.
inline std::string BadStrategy(const std::string& value)
{
    return "stratégie inconnue « " + value + " » : les stratégies sont defaut et filtree";
}
// "a", "a et b", "a, b et c".
inline std::string FrenchList(const std::vector<std::string_view>& names, std::string_view before = "",
                              std::string_view after = "")
{
    std::string list;
    // Commas go between names and « et » before the last. For {png, webp, jpeg}, n = 1 adds ", "
    // and n = 2 adds " et ", giving « png, webp et jpeg ». An empty list gives an empty string.
    for (std::size_t n = 0; n < names.size(); ++n) {
        if (n > 0)
            list += n + 1 == names.size() ? " et " : ", ";
        // before and after wrap every name, not the list as a whole, e.g. guillemets around each
        // name.
        list += std::string(before) + std::string(names[n]) + std::string(after);
    }
    return list;
}
// The accepted layout names are passed in, so the list follows whatever the caller gives rather
// than a fixed text.
inline std::string BadPyramid(const std::string& value, const std::vector<std::string_view>& names)
{
    return "type de pyramide inconnu « " + value + " » : les types sont " + FrenchList(names);
}
// Same form as BadPyramid, with the format names.
inline std::string BadFormat(const std::string& value, const std::vector<std::string_view>& names)
{
    return "format de cases inconnu « " + value + " » : les formats sont " + FrenchList(names);
}
inline std::string BadColour(const std::string& value, const std::vector<std::string_view>& names)
{
    // After the hex form, the names follow with commas only and no « et », unlike FrenchList.
    return "couleur inconnue « " + value + " » pour « --fond » : #rrggbb (six chiffres hexadécimaux) ou " +
           [&] {
               std::string list;
               for (std::size_t n = 0; n < names.size(); ++n)
                   list += (n > 0 ? ", " : "") + std::string(names[n]);
               return list;
           }();
}
// One format gives « le format » and more give « les formats », followed by the FrenchList of
// them.
inline std::string QualityNotHere(const std::vector<std::string_view>& formats)
{
    return "« --qualite » ne vaut que pour " + std::string(formats.size() == 1 ? "le format " : "les formats ") +
           FrenchList(formats);
}
// Picks the article by count, as QualityNotHere does.
inline std::string BackgroundNotHere(const std::vector<std::string_view>& formats)
{
    return "« --fond » ne vaut que pour " + std::string(formats.size() == 1 ? "le format " : "les formats ") +
           FrenchList(formats) + ", qui n'a pas de transparence";
}
// format is the chosen format that is not png, named in the reason for refusing --garder-type.
inline std::string KeepTypeNotHere(std::string_view format)
{
    return "« --garder-type » ne va qu'avec le format png : les cases " + std::string(format) +
           " ont leurs propres types";
}
// For a name model whose extension differs from the format's. The model "{n}.png" with extension
// "png", format jpeg and formatExtension jpg ends « mais les cases sont en jpeg (.jpg) ».
inline std::string ModelOfAnotherFormat(const std::string& model, const std::string& extension, std::string_view format,
                                        std::string_view formatExtension)
{
    return "le modèle de noms « " + model + " » finit par ." + extension + ", mais les cases sont en " +
           std::string(format) + " (." + std::string(formatExtension) + ")";
}
// "« --visionneuse » va avec « --pyramide xyz »" (or "« --pyramide a » ou « --pyramide b »").
inline std::string ViewerNeedsPyramid(const std::vector<std::string_view>& names)
{
    std::string list;
    for (std::size_t n = 0; n < names.size(); ++n)
        list += (n > 0 ? " ou « --pyramide " : "« --pyramide ") + std::string(names[n]) + " »";
    return "« --visionneuse » va avec " + list;
}
inline std::string NoOverlap(std::string_view pyramid)
{
    // The reason names the pyramid type, whose tiles do not overlap.
    return "les cases d'une pyramide " + std::string(pyramid) + " ne se chevauchent pas";
}
inline std::string NotWithPyramid(const std::string& option)
{
    // The default reason covers every option not tested below. --colonnes, --lignes, --bords and
    // --garder-type each get their own reason.
    std::string why = "qui nomme ses cases lui-même";
    if (option == "--colonnes" || option == "--lignes")
        why = "dont les cases se donnent par leur côté (--taille N)";
    else if (option == "--bords")
        why = "qui garde toujours tous les pixels de l'image";
    else if (option == "--garder-type")
        why = "dont les niveaux réduits sont toujours de 8 bits, gris ou RVB (avec alpha quand l'image peut être "
              "transparente)";
    return "l'option « " + option + " » ne va pas avec « --pyramide », " + why;
}
inline std::string BadDepth(const std::string& value)
{
    // The three accepted depths are written out: pixel, case and une.
    return "valeur incorrecte « " + value + " » pour « --profondeur » : pixel, case ou une est attendu";
}
inline std::string DepthNotHere(const std::string& value, std::string_view pyramid,
                                const std::vector<std::string_view>& depths)
{
    // depths are the depths this pyramid type allows. More than one switches to the plural «
    // profondeurs » before their FrenchList.
    return "une pyramide " + std::string(pyramid) + " ne va pas avec « --profondeur " + value +
           " » : ses clients attendent ses niveaux de toujours (" + (depths.size() > 1 ? "profondeurs " : "profondeur ") +
           FrenchList(depths) + ")";
}
inline std::string BadAddress(const std::string& value)
{
    return "adresse incorrecte « " + value + " » pour « --adresse » : une adresse http:// ou https:// "
           "sans espace, caractère de contrôle ni lettre hors ASCII (à écrire %XX) est attendue (là où le "
           "dossier de sortie sera servi)";
}
inline std::string AddressNotHere(std::string_view pyramid, const std::vector<std::string_view>& names)
{
    // names are the pyramid types that use an address; pyramid is the type actually given.
    return "« --adresse » ne sert qu'aux pyramides " + FrenchList(names) +
           ", qui se nomment par leur adresse ; une pyramide " + std::string(pyramid) + " n'en a pas besoin";
}
// For --profondeur or --adresse given without --pyramide.
inline constexpr std::string_view PyramidOptionNeedsPyramid =
    "« --profondeur » et « --adresse » vont avec « --pyramide »";
// A pyramid's tiles are square, so only the one-number form of --taille fits it.
inline constexpr std::string_view PyramidTilesSquare = "les cases d'une pyramide sont carrées : « --taille N »";
// The grid is given either by tile size or by tile count, never by both.
inline constexpr std::string_view SizeWithGrid =
    "« --taille » ne va pas avec « --colonnes » ni « --lignes » : la grille se donne par la taille des cases ou par leur nombre";
inline std::string BadSize(const std::string& value)
{
    // Both forms and the pixel range, 1 to 65535, are spelt out.
    return "valeur incorrecte « " + value + " » pour « --taille » : LxH ou N est attendu (largeur et hauteur des "
           "cases en pixels, de 1 à 65535)";
}
// Raised when no picture is named and --assembler is not given.
inline constexpr std::string_view MissingImage = "aucune image indiquée";
inline std::string SameImageName(const std::string& first, const std::string& second, const std::string& name)
{
    // first and second are the two arguments that would share a folder; name is that folder's
    // name.
    return "« " + first + " » et « " + second + " » iraient dans le même dossier « " + name +
           " » : renommez l'une des deux";
}
// The standard input can be read only once, so "-" given twice is refused.
inline constexpr std::string_view StandardInputTwice = "« - » est donné deux fois : l'entrée standard ne se lit qu'une fois";
// For an output folder given as an empty value.
inline constexpr std::string_view EmptyFolder = "le nom du dossier est vide";
// For any option whose value is empty.
inline std::string EmptyValue(const std::string& option) { return "la valeur de « " + option + " » est vide"; }
inline std::string NotWithAssemble(const std::string& option)
{
    // option as given, refused because --assembler only rebuilds a picture.
    return "l'option « " + option + " » ne va pas avec --assembler, qui ne découpe rien";
}
inline std::string ImageWithAssemble(const std::string& image)
{
    // Quotes the picture argument that is given with --assembler, where none is allowed.
    return "--assembler ne prend pas d'image à découper (en trop : « " + image + " »)";
}
// --assembler without --sortie has nowhere to write.
inline constexpr std::string_view AssembleWithoutOutput = "--assembler attend --sortie IMAGE.png, l'image à écrire";
// --sortie given without --assembler.
inline constexpr std::string_view OutputWithoutAssemble = "--sortie ne sert qu'avec --assembler";
// How a message about the picture names it: its file name, or this for "-".
inline constexpr std::string_view StandardInput = "entrée standard";
// "attention : la grille de 10 × 8 cases laisse de côté 7 colonnes et 5 lignes de pixels, à
// droite et en bas (--bords les garde)"; columns or rows may be 0, not both.
std::string DroppedPixels(int gridColumns, int gridRows, int columns, int rows);
// "attention : 40 colonnes demandées, 50 écrites : des cases de 2 pixels de large tiennent 50
// fois dans les 100 de l'image"; the same for rows.
std::string MoreTiles(bool columns, int asked, int written, int tileSize, int pictureSize);
// Files 81.png to 96.png left in the folder by an earlier cut of more tiles than this one.
std::string StaleTiles(const std::string& folder, int count, int first, int last, int written);
// The last line of a cut of several pictures.
inline std::string PicturesDone(int cut, int failed)
{
    // The singular is used only when exactly one picture is cut, and the failed count always ends
    // « en erreur »: (3, 1) gives « 3 images découpées, 1 en erreur ».
    return std::to_string(cut) + (cut == 1 ? " image découpée, " : " images découpées, ") + std::to_string(failed) +
           " en erreur";
}
// --sans-vides: the tiles not written.
// background: the tiles left out are those of a pyramid without transparency, all of the
// background colour.
inline std::string LeftOut(int count, bool background = false)
{
    // The background form counts tiles of the background colour; the default form counts fully
    // transparent tiles. Each is singular only for a count of 1.
    if (background)
        return std::to_string(count) + (count == 1 ? " case toute de la couleur du fond n'a pas été écrite"
                                                   : " cases toutes de la couleur du fond n'ont pas été écrites");
    return std::to_string(count) + (count == 1 ? " case entièrement transparente n'a pas été écrite"
                                               : " cases entièrement transparentes n'ont pas été écrites");
}
// Fixed text for running out of memory.
inline constexpr std::string_view OutOfMemory = "Erreur ! Mémoire insuffisante.";
// Prefixes the text of any other failure with « Erreur ! ».
inline std::string Unexpected(const std::string& what) { return "Erreur ! " + what; }

} // namespace CarrelixCli::Messages
