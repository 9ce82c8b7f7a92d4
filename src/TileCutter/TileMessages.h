// Every text of the tile core that a person can read, in French. The window and the command
// line show them as they are.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace TileCutter::Messages {

inline constexpr std::string_view EmptyImage = "Erreur ! Image vide !";
inline constexpr std::string_view Done = "Terminé !";
// A cut stopped by Ctrl-C, SIGTERM or SIGHUP, after removing its unfinished files.
inline constexpr std::string_view Interrupted = "Découpe interrompue.";
// The way back stopped so: the picture it replaces is as it was.
inline constexpr std::string_view AssemblyInterrupted = "Assemblage interrompu : l'image de sortie n'a pas été écrite.";

// "Erreur ! L'image (5 × 40 pixels) est trop petite pour 10 colonnes et 8 lignes : ..."
std::string TileTooSmall(int width, int height, int columns, int rows);
// A grid of fewer than one column or one row.
std::string InvalidGrid(int columns, int rows);
// "Impossible d'écrire la case 7 (RESULTAT/7.png) : No space left on device"
std::string TileWriteFailed(const std::filesystem::path& path, const std::string& reason);
// The output folder cannot be created, or its name is taken by something that is no folder.
std::string FolderFailed(const std::filesystem::path& folder, const std::string& reason);
inline constexpr std::string_view FolderIsAFile = "un fichier de ce nom existe déjà";
// A folder the cut names itself inside the output folder is a symbolic link: never followed.
inline constexpr std::string_view FolderIsALink =
    "un lien symbolique porte ce nom (la découpe n'écrit pas au travers d'un lien : supprimez-le)";
// Reason given when the system ran out of memory while a tile was made or written.
inline constexpr std::string_view OutOfMemory = "mémoire insuffisante";
// The reason given when a tile format's library refuses a tile: "l'encodeur WebP a échoué (...)".
std::string EncoderFailed(std::string_view library, const std::string& detail);
// Why the way back refuses a tile of a lossy format (JPEG, lossy WebP).
std::string LossyTile(std::string_view format);
// A tile of a format that the way back does not read.
std::string FormatNotReadBack(std::string_view format);
inline constexpr std::string_view BadWebpTile = "ce n'est pas un fichier WebP lisible";
// A pyramid of more tiles than one cut makes (tiles too small for the picture).
std::string TooManyPyramidTiles(int tiles, int most);
// The viewer page needs Leaflet, which is not installed (in folder).
std::string NoLeaflet(const std::filesystem::path& folder);
// Leaflet could not be copied beside the viewer page.
std::string LeafletCopyFailed(const std::filesystem::path& folder, const std::string& reason);
// The viewer page needs OpenSeadragon, which is not where the program looks for it (folder).
std::string NoOpenSeadragon(const std::filesystem::path& folder);
// OpenSeadragon could not be copied beside the viewer page.
std::string OpenSeadragonCopyFailed(const std::filesystem::path& folder, const std::string& reason);

// Grids given by a tile size, and overlap.
// "Erreur ! L'image (100 × 80 pixels) est plus petite qu'une case de 256 × 256 pixels : ..."
std::string TileTooLarge(int width, int height, int tileWidth, int tileHeight);
std::string InvalidTileSize(int tileWidth, int tileHeight);
std::string InvalidOverlap(int overlap);
std::string TooManyTiles(long long count, int most);
// A tile larger than its format holds (WebP: 16383 pixels a side).
// A pyramid's tile that could not be written, by its path in the pyramid (tile), and the
// number of tiles written before it (kept).
std::string PyramidTileWriteFailed(const std::filesystem::path& tile, const std::filesystem::path& path,
                                   const std::string& reason, int kept);
std::string TileTooLargeForFormat(int width, int height, std::string_view format, int most);

// Tile name models. These complete "carrelix-cli : ..." (a refused model is a usage error).
std::string NameModelEmpty();
std::string NameModelUnknownField(const std::string& model, const std::string& field);
std::string NameModelBadBraces(const std::string& model);
std::string NameModelBadWidth(const std::string& model, const std::string& field);
std::string NameModelLeavesFolder(const std::string& model);
std::string NameModelBadName(const std::string& model, const std::string& name);
std::string NameModelSameName(const std::string& model, const std::string& name, int first, int second);
std::string NameModelTemporaryName(const std::string& model, const std::string& name);
std::string NameModelListName(const std::string& model, const std::string& name);

// Tiles that keep the picture's type.
inline constexpr std::string_view TileTypeNotKept =
    "Erreur ! Les cases ne peuvent pas garder le type de cette image : sa couleur transparente ne "
    "désigne plus les mêmes pixels une fois le gamma appliqué (découpez-la sans garder le type).";

inline constexpr std::string_view TileTypeNotKeptAlpha16 =
    "Erreur ! Les cases ne peuvent pas garder le type de cette image : son canal alpha de 16 bits n'y serait "
    "gardé qu'à 8 bits de précision (0x4ac6 deviendrait 0x4a4a) ; découpez-la sans garder le type.";
// A pyramid's tiles, each a whole square (x/y/z), far larger than the picture.
std::string PyramidTileTooLarge(int width, int height, int tileSize, int most, const std::string& kind);

// The list of tiles, and putting a cut folder back together.
std::string TileListMissing(const std::filesystem::path& list);
std::string TileListUnreadable(const std::filesystem::path& list, const std::string& reason);
std::string TileListBadLine(const std::filesystem::path& list, int line, const std::string& reason);
inline constexpr std::string_view TileListBadHeader = "l'en-tête n'est pas celui d'une liste de cases";
inline constexpr std::string_view TileListBadFieldCount = "8 champs séparés par des virgules sont attendus";
inline constexpr std::string_view TileListBadNumber = "un nombre entier positif est attendu";
inline constexpr std::string_view TileListTooLarge =
    "nombre trop grand : un rectangle de l'image finit au plus au pixel 2147483647";
inline constexpr std::string_view TileListEmptyRectangle = "une case doit mesurer au moins 1 pixel de côté";
inline constexpr std::string_view TileListBadName = "nom de fichier hors du dossier";
inline constexpr std::string_view TileListNoTile = "aucune case n'est listée";
std::string TileListSamePlace(const std::filesystem::path& list, int column, int row);
// Two tiles of one column (column true) or of one row whose edges differ.
std::string TileListNotAGrid(const std::filesystem::path& list, const std::string& first, const std::string& second,
                             bool column);
// A column (across true) or row of tiles that starts or ends before the one before it.
std::string TileListGoesBack(const std::filesystem::path& list, const std::string& before, const std::string& tile,
                             bool across);
std::string TileListHole(const std::filesystem::path& list, int x, int y);
// Every tile of the list was left out (--sans-vides): no tile tells the picture's type.
std::string TileListAllLeftOut(const std::filesystem::path& list);
// Tiles left out, and the tiles' type has no alpha nor a transparent palette entry to fill them.
std::string LeftOutNotTransparent(const std::filesystem::path& list);
std::string TileMissing(const std::filesystem::path& tile);
std::string TileUnreadable(const std::filesystem::path& tile, const std::string& reason);
std::string TileWrongSize(const std::filesystem::path& tile, int width, int height, int listedWidth, int listedHeight);
std::string TileWrongType(const std::filesystem::path& tile, const std::filesystem::path& first);
std::string TilesDisagree(const std::filesystem::path& tile, const std::filesystem::path& neighbour, int x, int y);
// The first failure's message goes on with the tiles kept before it: "Les cases 1 à 22 sont
// écrites ; les suivantes ne le sont pas." (nothing for last = 0).
std::string TilesKept(int last);
// The picture to cut would be replaced by tile k.
std::string InputIsATile(const std::filesystem::path& input, const std::filesystem::path& tile);
// The way back's old picture could be written but no new file made beside it: it is not written
// in place (a failure or an interruption would leave it neither old nor new).
std::string OutputNotInPlace(const std::filesystem::path& output, const std::filesystem::path& folder);
// The way back's picture would replace the list or a tile it is made from.
std::string OutputIsAnInput(const std::filesystem::path& output, const std::filesystem::path& input);
// Files named as this cut's tiles, left by an earlier cut and not replaced (first and last of
// them in name order).
std::string StaleFiles(const std::filesystem::path& folder, int count, const std::filesystem::path& first,
                       const std::filesystem::path& last);
// Fewer workers than asked could start or fit in memory.
std::string FewerWorkers(int started, int asked);
// The cut holds the whole picture (an interlaced one, or a grid of one row of tiles).
std::string HeldWhole(std::uint64_t bytes, bool interlaced);

} // namespace TileCutter::Messages
