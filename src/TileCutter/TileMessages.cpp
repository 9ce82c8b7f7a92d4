/*
 * Builds every French message of the tile core by joining its pieces into a new std::string, with
 * no state kept between calls. Two local helpers are shared: Counted writes a number with its noun
 * in singular or plural, and Model gives the common opening of the name-model messages. Messages
 * that open with "Erreur !" are whole sentences. The others are clauses or reasons with no capital
 * or closing period, meant to go after text that the caller supplies, such as a file name followed
 * by " : ".
 */
#include "TileCutter/TileMessages.h"

namespace TileCutter::Messages {

namespace {

// "1 colonne", "10 colonnes": French plural of a counted noun.
std::string Counted(int count, std::string_view singular)
{
    // The noun is made plural only by appending "s". This is right for every noun passed in this
    // file: colonne, ligne, fichier and tâche.
    std::string text = std::to_string(count) + " " + std::string(singular);
    // French keeps 0, 1 and -1 singular and makes every magnitude of 2 or more plural. For
    // example, Counted(10, "colonne") gives "10 colonnes", Counted(0, "ligne") gives "0 ligne",
    // and Counted(-3, "colonne") gives "-3 colonnes".
    if (count > 1 || count < -1)
        text += "s";
    return text;
}

} // namespace

// Shows the picture's size first, then the requested grid, with each count in its correct singular
// or plural form.
std::string TileTooSmall(int width, int height, int columns, int rows)
{
    return "Erreur ! L'image (" + std::to_string(width) + " × " + std::to_string(height) +
           " pixels) est trop petite pour " + Counted(columns, "colonne") + " et " + Counted(rows, "ligne") +
           " : chaque case doit mesurer au moins 1 pixel de côté.";
}

// Shows the counts exactly as requested, even when they are zero or negative. For example, columns
// 0 and rows 2 read "0 colonne et 2 lignes".
std::string InvalidGrid(int columns, int rows)
{
    return "Erreur ! Il faut au moins 1 colonne et 1 ligne (demandé : " + Counted(columns, "colonne") + " et " +
           Counted(rows, "ligne") + ").";
}

// This is a reason fragment, so it has no capital and no final period. The library's own detail
// goes inside the parentheses exactly as given.
std::string EncoderFailed(std::string_view library, const std::string& detail)
{
    return "l'encodeur " + std::string(library) + " a échoué (" + detail + ")";
}

std::string FormatNotReadBack(std::string_view format)
{
    return "les cases au format " + std::string(format) + " ne se relisent pas";
}

// This is a reason fragment like the one above. Its closing advice names the two ways of cutting
// whose tiles can be read back.
std::string LossyTile(std::string_view format)
{
    return "c'est une case " + std::string(format) +
           " avec pertes : ses pixels ne sont plus exactement ceux de l'image, et l'image reconstituée ne le serait "
           "pas non plus (découpez en png ou en webp sans --qualite pour pouvoir la reconstituer)";
}

// The tile's number is the file name without its extension, taken by stem(). For example,
// "RESULTAT/7.png" gives "case 7 (RESULTAT/7.png)". With a name model, it is whatever stem that
// model produced.
std::string TileWriteFailed(const std::filesystem::path& path, const std::string& reason)
{
    return "Impossible d'écrire la case " + path.stem().string() + " (" + path.string() + ") : " + reason;
}

std::string FolderFailed(const std::filesystem::path& folder, const std::string& reason)
{
    return "Impossible de créer le dossier " + folder.string() + " : " + reason;
}

// The message adds that keeping the edges would make the whole picture a single tile.
std::string TileTooLarge(int width, int height, int tileWidth, int tileHeight)
{
    return "Erreur ! L'image (" + std::to_string(width) + " × " + std::to_string(height) +
           " pixels) est plus petite qu'une case de " + std::to_string(tileWidth) + " × " + std::to_string(tileHeight) +
           " pixels : aucune case entière n'y tient (avec les bords gardés, l'image entière ferait une case).";
}

std::string InvalidTileSize(int tileWidth, int tileHeight)
{
    return "Erreur ! Une case doit mesurer au moins 1 pixel de côté (demandé : " + std::to_string(tileWidth) + " × " +
           std::to_string(tileHeight) + ").";
}

std::string InvalidOverlap(int overlap)
{
    return "Erreur ! Le chevauchement ne peut pas être négatif (demandé : " + std::to_string(overlap) + ").";
}

// count is a long long, so a grid whose column-by-row product is beyond int's range is still
// printed in full.
std::string TooManyTiles(long long count, int most)
{
    return "Erreur ! La grille demandée compte " + std::to_string(count) + " cases ; une découpe en fait au plus " +
           std::to_string(most) + ".";
}

// The tile's path inside the pyramid is printed with generic_string, so its separators are always
// "/". The full path uses the system's own form.
std::string PyramidTileWriteFailed(const std::filesystem::path& tile, const std::filesystem::path& path,
                                   const std::string& reason, int kept)
{
    std::string text = "Impossible d'écrire la case " + tile.generic_string() + " de la pyramide (" + path.string() +
                       ") : " + reason;
    // When kept is 0 or below, nothing is added. When it is 1, a singular sentence is added.
    // Otherwise the count is written out, for example "3 cases de la pyramide sont écrites".
    if (kept == 1)
        text += " Une case de la pyramide est écrite ; les autres ne le sont pas.";
    else if (kept > 1)
        text += " " + std::to_string(kept) + " cases de la pyramide sont écrites ; les autres ne le sont pas.";
    return text;
}

// most is the format's limit on one side, and it is shown so the user knows how far to shrink the
// tiles.
std::string TileTooLargeForFormat(int width, int height, std::string_view format, int most)
{
    return "Erreur ! Les cases demandées mesurent jusqu'à " + std::to_string(width) + " × " + std::to_string(height) +
           " pixels ; le format " + std::string(format) + " n'en accepte que " + std::to_string(most) +
           " de côté. Choisissez des cases plus petites.";
}

namespace {

// This is the common opening of every name-model message. It places the model between French
// guillemets with spaces inside them.
std::string Model(const std::string& model)
{
    return "le modèle de nom « " + model + " »";
}

} // namespace

std::string NameModelEmpty()
{
    return "le modèle de nom est vide";
}

// The list of allowed fields is fixed text here. Any field added to or removed from the accepted
// fields must also be changed in this text.
std::string NameModelUnknownField(const std::string& model, const std::string& field)
{
    return Model(model) + " contient un champ inconnu « " + field +
           " » : les champs sont {n}, {c}, {l}, {x}, {y} et {image}";
}

std::string NameModelBadBraces(const std::string& model)
{
    return Model(model) + " contient une accolade sans sa paire";
}

// The range 1 to 20, and the fields that take a width, are stated only in this text.
std::string NameModelBadWidth(const std::string& model, const std::string& field)
{
    return Model(model) + " donne une largeur incorrecte dans « " + field +
           " » : un nombre de 1 à 20 est attendu après « : », et seulement pour {n}, {c}, {l}, {x} et {y}";
}

std::string NameModelLeavesFolder(const std::string& model)
{
    return Model(model) + " contient « / » : les cases doivent rester dans le dossier de sortie";
}

std::string NameModelBadName(const std::string& model, const std::string& name)
{
    return Model(model) + " donne le nom « " + name + " », qui ne désigne pas un fichier du dossier de sortie";
}

// first and second are the numbers of the two tiles that share the name.
std::string NameModelSameName(const std::string& model, const std::string& name, int first, int second)
{
    return Model(model) + " donne le même nom « " + name + " » aux cases " + std::to_string(first) + " et " +
           std::to_string(second);
}

// This name is refused because a later cut in the same folder removes files with that name.
std::string NameModelTemporaryName(const std::string& model, const std::string& name)
{
    return Model(model) + " donne le nom « " + name +
           " », qui est celui d'un fichier provisoire de carrelix : la découpe suivante dans ce dossier l'effacerait";
}

std::string NameModelListName(const std::string& model, const std::string& name)
{
    return Model(model) + " donne le nom « " + name + " », qui est celui de la liste des cases";
}

std::string TileListMissing(const std::filesystem::path& list)
{
    return "Erreur ! Pas de liste des cases : " + list.string() +
           " est introuvable (un dossier se réassemble s'il a été découpé avec sa liste).";
}

std::string TileListUnreadable(const std::filesystem::path& list, const std::string& reason)
{
    return "Erreur ! Impossible de lire la liste des cases " + list.string() + " : " + reason;
}

// The reasons passed here, such as the TileListBad constants, have no final period. This function
// adds one after the line number and the reason.
std::string TileListBadLine(const std::filesystem::path& list, int line, const std::string& reason)
{
    return "Erreur ! Liste des cases " + list.string() + ", ligne " + std::to_string(line) + " : " + reason + ".";
}

std::string TileListSamePlace(const std::filesystem::path& list, int column, int row)
{
    return "Erreur ! La liste des cases " + list.string() + " nomme deux fois la case de la colonne " +
           std::to_string(column) + ", ligne " + std::to_string(row) + ".";
}

// column chooses which edges are named. When true, the tiles share a column and their left and
// right edges differ. When false, they share a row and their top and bottom edges differ.
std::string TileListNotAGrid(const std::filesystem::path& list, const std::string& first, const std::string& second,
                             bool column)
{
    return "Erreur ! La liste des cases " + list.string() + " ne décrit pas une grille : les cases " + first + " et " +
           second + (column ? ", de la même colonne, n'ont pas les mêmes bords gauche et droit."
                            : ", de la même ligne, n'ont pas les mêmes bords haut et bas.");
}

// across chooses whether the message names the tile's column (true) or its row (false). before is
// the tile that comes earlier in the list.
std::string TileListGoesBack(const std::filesystem::path& list, const std::string& before, const std::string& tile,
                             bool across)
{
    return "Erreur ! La liste des cases " + list.string() + " ne décrit pas une grille : " +
           (across ? "la colonne de la case " : "la ligne de la case ") + tile + " commence ou finit avant " +
           (across ? "celle de la case " : "celle de la case ") + before + ", qui la précède.";
}

// x and y are image coordinates of the first uncovered pixel found.
std::string TileListHole(const std::filesystem::path& list, int x, int y)
{
    return "Erreur ! La liste des cases " + list.string() + " ne couvre pas l'image : aucune case ne contient le pixel (" +
           std::to_string(x) + ", " + std::to_string(y) + ").";
}

std::string TileListAllLeftOut(const std::filesystem::path& list)
{
    return "Erreur ! La liste des cases " + list.string() +
           " ne nomme aucun fichier : toutes les cases, entièrement transparentes, ont été laissées de côté, et "
           "aucune ne dit le type de l'image.";
}

std::string LeftOutNotTransparent(const std::filesystem::path& list)
{
    return "Erreur ! La liste des cases " + list.string() +
           " a des cases laissées de côté (entièrement transparentes), mais les autres cases n'ont ni canal alpha ni "
           "couleur de palette transparente pour les rendre.";
}

std::string TileMissing(const std::filesystem::path& tile)
{
    return "Erreur ! La case " + tile.string() + " est introuvable.";
}

std::string TileUnreadable(const std::filesystem::path& tile, const std::string& reason)
{
    return "Erreur ! Impossible de lire la case " + tile.string() + " : " + reason;
}

std::string TileWrongSize(const std::filesystem::path& tile, int width, int height, int listedWidth, int listedHeight)
{
    return "Erreur ! La case " + tile.string() + " mesure " + std::to_string(width) + " × " + std::to_string(height) +
           " pixels au lieu des " + std::to_string(listedWidth) + " × " + std::to_string(listedHeight) +
           " de la liste.";
}

std::string TileWrongType(const std::filesystem::path& tile, const std::filesystem::path& first)
{
    return "Erreur ! La case " + tile.string() + " n'a pas le type de couleur, la profondeur ou la palette de la case " +
           first.string() + " : les cases d'une même image sont toutes du même type.";
}

std::string TilesDisagree(const std::filesystem::path& tile, const std::filesystem::path& neighbour, int x, int y)
{
    return "Erreur ! Les cases " + neighbour.string() + " et " + tile.string() +
           " ne s'accordent pas sur le pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") de l'image.";
}

// An empty string is returned for 0 or below, so a caller can always append the result. 1 gives
// the singular sentence, and 22 gives "Les cases 1 à 22 …".
std::string TilesKept(int last)
{
    if (last < 1)
        return {};
    if (last == 1)
        return "La case 1 est écrite ; les suivantes ne le sont pas.";
    return "Les cases 1 à " + std::to_string(last) + " sont écrites ; les suivantes ne le sont pas.";
}

// As in TileWriteFailed, the tile is named by its stem and then its full path.
std::string InputIsATile(const std::filesystem::path& input, const std::filesystem::path& tile)
{
    return "Erreur ! L'image à découper (" + input.string() + ") serait remplacée par la case " +
           tile.stem().string() + " (" + tile.string() + ") : choisissez un autre dossier.";
}

std::string OutputNotInPlace(const std::filesystem::path& output, const std::filesystem::path& folder)
{
    return "L'image " + output.string() + " n'est remplacée que par un nouveau fichier complet, et le dossier " +
           folder.string() + " n'en accepte pas : elle reste telle quelle. Choisissez une sortie dans un dossier "
           "où vous pouvez écrire.";
}

std::string OutputIsAnInput(const std::filesystem::path& output, const std::filesystem::path& input)
{
    return "Erreur ! L'image à écrire (" + output.string() + ") remplacerait " + input.string() +
           ", dont elle est faite : choisissez une autre sortie.";
}

// With one file, the participles stay singular and only first is shown, so last is not used. With
// three files, for example, the text reads "3 fichiers … nommés … (first … last)".
std::string StaleFiles(const std::filesystem::path& folder, int count, const std::filesystem::path& first,
                       const std::filesystem::path& last)
{
    const bool one = count == 1;
    return "attention : le dossier « " + folder.string() + " » garde " + Counted(count, "fichier") +
           " d'une découpe précédente " + (one ? "nommé" : "nommés") + " comme les cases de celle-ci, qui ne " +
           (one ? "l'a pas remplacé (" + first.string() : "les a pas remplacés (" + first.string() + " … " + last.string()) +
           ") : découpez dans un dossier vide pour ne pas les mêler aux nouvelles cases";
}

// Only the number started goes through Counted. The number asked is printed as a bare number.
std::string FewerWorkers(int started, int asked)
{
    return "Remarque : " + Counted(started, "tâche") + " au lieu de " + std::to_string(asked) +
           " (mémoire ou processus disponibles insuffisants) ; --taches permet d'en demander moins.";
}

// bytes is 64-bit, so a whole-picture size above 4 GiB is still shown in full.
std::string HeldWhole(std::uint64_t bytes, bool interlaced)
{
    // This rounds up to whole mebibytes by adding 2^20 - 1 before shifting by 20. For example, 1
    // byte gives 1 Mo, 1048576 gives 1, and 1048577 gives 2.
    const std::uint64_t megabytes = (bytes + (1u << 20) - 1) >> 20;
    // The std::string start makes the joins below string concatenation rather than adding to a raw
    // char pointer.
    return std::string("Remarque : ") +
           (interlaced ? "une image entrelacée se découpe entière" : "une seule ligne de cases tient toute l'image") +
           " : il faut environ " + std::to_string(megabytes) + " Mo de mémoire.";
}

std::string TooManyPyramidTiles(int tiles, int most)
{
    return "Erreur ! La pyramide aurait " + std::to_string(tiles) + " cases, plus que les " + std::to_string(most) +
           " permises : choisissez des cases plus grandes (--taille).";
}

// kind is inserted right after "pyramide", and most is the largest --taille the message suggests.
std::string PyramidTileTooLarge(int width, int height, int tileSize, int most, const std::string& kind)
{
    return "Erreur ! Des cases de " + std::to_string(tileSize) + " pixels de côté sont bien plus grandes que l'image (" +
           std::to_string(width) + " × " + std::to_string(height) + " pixels) : chaque case d'une pyramide " + kind +
           " est entière, complétée de pixels transparents ; choisissez "
           "--taille " + std::to_string(most) + " au plus.";
}

// This names the system package to install, and the folder where it was looked for.
std::string NoLeaflet(const std::filesystem::path& folder)
{
    return "Erreur ! La visionneuse a besoin de Leaflet, absent de ce système (" + folder.string() +
           ") : installez le paquet libjs-leaflet, ou faites la pyramide sans --visionneuse.";
}

std::string LeafletCopyFailed(const std::filesystem::path& folder, const std::string& reason)
{
    return "Impossible de copier Leaflet dans " + folder.string() + " : " + reason;
}

// Unlike Leaflet, this is said to belong to the program's own installation, so the advice is to
// reinstall.
std::string NoOpenSeadragon(const std::filesystem::path& folder)
{
    return "Erreur ! La visionneuse a besoin d'OpenSeadragon, absent de cette installation de Carrelix (" +
           folder.string() + ") : réinstallez Carrelix, ou faites la pyramide sans --visionneuse.";
}

std::string OpenSeadragonCopyFailed(const std::filesystem::path& folder, const std::string& reason)
{
    return "Impossible de copier OpenSeadragon dans " + folder.string() + " : " + reason;
}

} // namespace TileCutter::Messages
