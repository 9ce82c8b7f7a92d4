// Every text of the tile core that a person can read, in French. The window and the command
// line show them as they are.
#pragma once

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

} // namespace TileCutter::Messages
