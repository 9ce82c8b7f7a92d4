// The output folder of a cut and the names of its tile files.
#pragma once

#include <filesystem>
#include <vector>

namespace TileCutter {

// The folders EnsureFolder had to create, deepest first; removed again (when still empty)
// if the cut ends before it wrote anything.
using TCreatedFolders = std::vector<std::filesystem::path>;

// Creates the folder and its missing parents (a symbolic link to a folder counts as one);
// EFolderError when a file takes its name or it cannot be made.
TCreatedFolders EnsureFolder(const std::filesystem::path& folder);
void RemoveCreatedFolders(const TCreatedFolders& folders);

// Folder/k.png.
std::filesystem::path TilePath(const std::filesystem::path& folder, int k);

} // namespace TileCutter
