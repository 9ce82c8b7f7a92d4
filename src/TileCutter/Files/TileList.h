// The list of a cut's tiles, tuiles.csv, written beside them for the next program (and for
// putting the picture back together): one line per tile with its file and the rectangle of
// the picture the file holds.
#pragma once

#include "Platform/Classes.h"
#include "Platform/Graphics.h"
#include "TileCutter/Planning/TileLayout.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace TileCutter {

inline constexpr std::string_view TileListName = "tuiles.csv";
// The first line. Then, per tile: file name, number, column and row (from 1), then x, y,
// width and height of the held rectangle (overlap included), in pixels of the picture.
inline constexpr std::string_view TileListHeader = "fichier,numero,colonne,ligne,x,y,largeur,hauteur";

struct TTileListEntry {
    std::string File;
    int Number = 0, Column = 0, Row = 0;   // Column and Row from 1
    Platform::TRect Held;
    bool operator==(const TTileListEntry&) const;
};
TTileListEntry ListEntry(const TTilePlace& place, std::string file);

// The whole file: the header, then one line per entry, each ended by a line feed. A file name
// with a comma, a quote or a line break is quoted (quotes doubled), as spreadsheets expect.
std::string TileListText(const std::vector<TTileListEntry>& entries);
// Reads what TileListText writes (a carriage return before the line feed is allowed).
// Raises EAssembleError naming list and line for anything else: another header, a line
// without 8 fields, a number that is not one, an empty rectangle, a file name that is not a
// plain file of the folder, no tile at all.
std::vector<TTileListEntry> ParseTileList(std::string_view text, const std::filesystem::path& list);
// folder/tuiles.csv, read and parsed; EAssembleError when it is missing or unreadable.
std::vector<TTileListEntry> ReadTileList(const std::filesystem::path& folder);

// A list written while its tiles wait to be published, and published with them: until
// Publish, the list is a hidden temporary file and any older list of that name is untouched;
// a list never published is removed when the object goes. Written as every file of the cut
// (Files/OutputFile.h): a link at its name is replaced, never written through. Raises the
// platform's write errors.
class TPendingTileList {
public:
    TPendingTileList(const std::filesystem::path& folder, const std::vector<TTileListEntry>& entries);
    ~TPendingTileList();
    TPendingTileList(const TPendingTileList&) = delete;
    TPendingTileList& operator=(const TPendingTileList&) = delete;
    void Publish();

private:
    std::unique_ptr<Platform::TSafeFileStream> fFile;
};

} // namespace TileCutter
