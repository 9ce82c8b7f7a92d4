// Writing one tile file so that it appears whole or not at all, by the rules of
// Platform/FileReplace.h for a file the program owns by its name: a symbolic link at a tile's
// name is replaced by the tile (what it leads to is never written), a tile with other names
// (hard links) is replaced by a new file, the replaced tile's owner, group and mode are kept,
// and a folder that lets no file be made while the tile may be written gets it in place.
#pragma once

#include "Imaging/PNGImage/PngImage.h"
#include "Platform/FileReplace.h"

#include <filesystem>
#include <functional>

namespace TileCutter {

// A tile written and not yet published: it has no name in the folder (a hidden one where the
// file system has no unnamed files, or while too many wait), and is removed when destroyed
// unless published. A tile that had to be written in place is already at its name.
class TPendingTile {
public:
    TPendingTile() = default;
    // Gives the tile its name, replacing the file of that name; ETileWriteError naming the
    // tile's file and the system's reason on failure (the new file removed).
    void Publish();

private:
    friend TPendingTile WriteTile(Imaging::TPngImage& tile, const std::filesystem::path& path);
    Platform::TFileReplacement fReplacement;
    std::filesystem::path fPath;
};

// Writes the complete tile for path without giving it the name yet; ETileWriteError naming
// path and the system's reason on failure, nothing left behind.
TPendingTile WriteTile(Imaging::TPngImage& tile, const std::filesystem::path& path);

// Writes the tile and gives it its name: WriteTile then Publish.
void SaveTile(Imaging::TPngImage& tile, const std::filesystem::path& path);

// Writes a tile's bytes into the stream it is given (an encoder's Write); raises on failure.
using TTileWriter = std::function<void(Platform::TStream& stream)>;

// The same in two halves for a cut that keeps its written tiles by name: WriteTemporaryTile
// writes the complete tile into a hidden file beside path (".carrelix-<process>-<n>.tmp") and
// gives its name; PublishTile renames it to path; RemoveTemporaryTile removes it. Both raise
// ETileWriteError naming path and remove the hidden file on failure. Never in place: a folder
// that lets no file be made fails here.
std::filesystem::path WriteTemporaryTile(Imaging::TPngImage& tile, const std::filesystem::path& path);
// The same for a tile of any format: write puts its bytes into the hidden file.
std::filesystem::path WriteTemporaryTile(const TTileWriter& write, const std::filesystem::path& path);
void PublishTile(const std::filesystem::path& temporary, const std::filesystem::path& path);
void RemoveTemporaryTile(const std::filesystem::path& temporary);

// Removes the hidden files that cuts (and saves) of processes no longer running left in the
// folder; a cut calls it on its output folder before it writes.
using Platform::SweepStaleTemporaries;

} // namespace TileCutter
