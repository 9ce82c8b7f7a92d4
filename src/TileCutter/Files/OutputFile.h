// Every file a cut writes besides its tiles (the list of tiles, a pyramid's descriptor, a viewer
// page, the copy of Leaflet beside it), by the tiles' rule of Platform/FileReplace.h
// (rrOwnName): the file is new and takes its name only once complete; a symbolic link at its
// name is replaced by it, never written through, so nothing outside the output folder is
// touched; a file with other names (hard links) is replaced under this name alone. Never in
// place: a folder where no file can be made refuses it before anything is written.
#pragma once

#include "Platform/Classes.h"

#include <filesystem>
#include <memory>
#include <string_view>

namespace TileCutter {

// A file being written: nothing has its name until Commit (TSafeFileStream::Commit); dropped
// uncommitted, it leaves nothing. Raises the platform's write errors.
std::unique_ptr<Platform::TSafeFileStream> OpenOutputFile(const std::filesystem::path& path);

// The whole file at once: text, or the bytes of the file `from`.
void WriteOutputFile(const std::filesystem::path& path, std::string_view text);
void CopyOutputFile(const std::filesystem::path& from, const std::filesystem::path& path);

} // namespace TileCutter
