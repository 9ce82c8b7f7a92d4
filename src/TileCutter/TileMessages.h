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

// "Erreur ! L'image (5 × 40 pixels) est trop petite pour 10 colonnes et 8 lignes : ..."
std::string TileTooSmall(int width, int height, int columns, int rows);
// A grid of fewer than one column or one row.
std::string InvalidGrid(int columns, int rows);
// "Impossible d'écrire la case 7 (RESULTAT/7.png) : No space left on device"
std::string TileWriteFailed(const std::filesystem::path& path, const std::string& reason);
// The output folder cannot be created, or its name is taken by something that is no folder.
std::string FolderFailed(const std::filesystem::path& folder, const std::string& reason);
inline constexpr std::string_view FolderIsAFile = "un fichier de ce nom existe déjà";
// Reason given when the system ran out of memory while a tile was made or written.
inline constexpr std::string_view OutOfMemory = "mémoire insuffisante";
// The viewer page needs Leaflet, which is not installed (in folder).
std::string NoLeaflet(const std::filesystem::path& folder);
// Leaflet could not be copied beside the viewer page.
std::string LeafletCopyFailed(const std::filesystem::path& folder, const std::string& reason);

// The first failure's message goes on with the tiles kept before it: "Les cases 1 à 22 sont
// écrites ; les suivantes ne le sont pas." (nothing for last = 0).
std::string TilesKept(int last);
// The picture to cut would be replaced by tile k.
std::string InputIsATile(const std::filesystem::path& input, const std::filesystem::path& tile);
// Fewer workers than asked could start or fit in memory.
std::string FewerWorkers(int started, int asked);
// The cut holds the whole picture (an interlaced one, or a grid of one row of tiles).
std::string HeldWhole(std::uint64_t bytes, bool interlaced);

} // namespace TileCutter::Messages
