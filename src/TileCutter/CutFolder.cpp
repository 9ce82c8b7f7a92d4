/*
 * Prepares a cut's output folder and follows its tiles from hidden temporary files to their final
 * names. EnsureFolder creates the folder and returns the folders it made, so RemoveCreatedFolders
 * can undo them. TTileResults keeps a state, an error and a temporary path for each tile, numbered
 * from 1. Workers Record results, PublishWrittenFrom renames written tiles in order,
 * RaiseFirstFailureFrom rethrows the earliest failure, and RemoveTemporaries deletes what was
 * never published.
 */
#include "TileCutter/CutFolder.h"

#include "TileCutter/TileErrors.h"
#include "TileCutter/TileFile.h"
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
    // Reached when the name exists but is not a folder, including a link to nothing, since
    // symlink_status does not follow links.
    if (std::filesystem::exists(std::filesystem::symlink_status(folder, error)))
        throw EFolderError(Messages::FolderFailed(folder, std::string(Messages::FolderIsAFile)));
    TCreatedFolders missing;
    // Walks up to the first existing ancestor: for /a/b/c with only /a present, it records /a/b/c
    // then /a/b. The root check stops at a path that is its own parent.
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

TTileResults::TTileResults(int total)
    : fStates(std::size_t(total), TState::Pending), fErrors(std::size_t(total)), fTemporaries(std::size_t(total))
{
}

void TTileResults::Record(int k, std::exception_ptr error, std::filesystem::path temporary)
{
    const std::size_t at = std::size_t(k - 1);
    // A null error means the temporary file holds the finished tile.
    fStates[at] = error ? TState::Failed : TState::Written;
    fErrors[at] = std::move(error);
    fTemporaries[at] = std::move(temporary);
}

bool TTileResults::Publish(int k, const std::filesystem::path& folder)
{
    const std::size_t at = std::size_t(k - 1);
    std::filesystem::path& temporary = fTemporaries[at];
    try {
        PublishTile(temporary, TilePath(folder, k));
        temporary.clear();
        return true;
    } catch (...) {
        temporary.clear();   // PublishTile removed it
        fStates[at] = TState::Failed;
        fErrors[at] = std::current_exception();
        return false;
    }
}

int TTileResults::PublishWrittenFrom(int k, const std::filesystem::path& folder,
                                     const std::function<void(int k, int total)>& progress)
{
    const int total = int(fStates.size());
    for (; k <= total && Written(k); ++k) {
        if (!Publish(k, folder))
            break;
        if (progress)
            progress(k, total);
    }
    // Returns the first tile that was not published. With 1 and 2 written and 3 pending, it
    // publishes 1 and 2 and returns 3. If 2 cannot be published, it returns 2, now failed.
    return k;
}

void TTileResults::RaiseFirstFailureFrom(int k) const
{
    for (; k <= int(fStates.size()); ++k)
        if (State(k) == TState::Failed)
            std::rethrow_exception(fErrors[std::size_t(k - 1)]);
}

void TTileResults::RemoveTemporaries()
{
    for (auto& temporary : fTemporaries)
        if (!temporary.empty()) {
            ::unlink(temporary.c_str());
            temporary.clear();
        }
}

std::filesystem::path TilePath(const std::filesystem::path& folder, int k)
{
    return folder / (std::to_string(k) + ".png");
}

} // namespace TileCutter
