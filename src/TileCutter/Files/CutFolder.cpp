#include "TileCutter/Files/CutFolder.h"

#include "TileCutter/TileErrors.h"
#include "TileCutter/Files/TileFile.h"
#include "TileCutter/TileMessages.h"
#include "Platform/SysUtils.h"

#include <string>
#include <system_error>

#include <unistd.h>

namespace TileCutter {

TCreatedFolders EnsureFolder(const std::filesystem::path& folder)
{
    std::error_code error;
    if (std::filesystem::is_directory(folder, error))   // follows a symbolic link
        return {};
    if (std::filesystem::exists(std::filesystem::symlink_status(folder, error)))
        throw EFolderError(Messages::FolderFailed(folder, std::string(Messages::FolderIsAFile)));
    TCreatedFolders missing;
    for (std::filesystem::path at = folder; !at.empty() && !std::filesystem::exists(at, error);
         at = at.parent_path()) {
        missing.push_back(at);
        if (at == at.parent_path())
            break;
    }
    std::filesystem::create_directories(folder, error);
    if (error)
        throw EFolderError(Messages::FolderFailed(folder, Platform::SystemErrorText(error.value())));
    return missing;
}

void RemoveCreatedFolders(const TCreatedFolders& folders)
{
    std::error_code error;
    for (const auto& folder : folders)
        if (!std::filesystem::remove(folder, error))   // leaves a folder someone else filled
            break;
}

std::filesystem::path TilePath(const std::filesystem::path& folder, int k)
{
    return folder / (std::to_string(k) + ".png");
}

} // namespace TileCutter
