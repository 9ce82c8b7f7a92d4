// The output folder of a cut, the folders it makes inside it, and the names of its tile files.
#pragma once

#include <filesystem>
#include <vector>

namespace TileCutter {

// The folders EnsureFolder had to create, deepest first; removed again (when still empty)
// if the cut ends before it wrote anything.
using TCreatedFolders = std::vector<std::filesystem::path>;

// Creates the folder and its missing parents (a symbolic link to a folder counts as one: the
// output folder is the user's to name); EFolderError when a file takes its name or it cannot
// be made.
TCreatedFolders EnsureFolder(const std::filesystem::path& folder);

// The output folder root (as EnsureFolder makes it) and every folder the files lie in below it
// (a pyramid's level folders, a viewer's copy of Leaflet), deepest first. The folders below
// root are the cut's own names: a symbolic link at one of them is refused (EFolderError, what
// was made removed again), never followed, so no file is written outside root through a link
// planted there.
TCreatedFolders EnsureFoldersOf(const std::filesystem::path& root, const std::vector<std::filesystem::path>& files);

// Removes the folders listed when they are empty (one someone filled stays).
void RemoveCreatedFolders(const TCreatedFolders& folders);

// Every folder EnsureFolder and EnsureFoldersOf create is noted for an interruption until the
// cut that made it is over: RemoveNotedFoldersForExit removes those that are empty (deepest
// first), from the interruption's own thread; ForgetNotedFolders ends the notes of a cut that
// kept its folders.
void RemoveNotedFoldersForExit() noexcept;
void ForgetNotedFolders(const TCreatedFolders& folders);
void ForgetNotedFolders();

// Folder/k.png.
std::filesystem::path TilePath(const std::filesystem::path& folder, int k);

} // namespace TileCutter
