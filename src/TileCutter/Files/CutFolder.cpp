/*
 * Makes output folders and keeps a process-wide list of the folders made and not yet removed or
 * kept, so an interruption can remove them. EnsureFolder makes the output folder and its missing
 * parents. EnsureFoldersOf also makes the folders the tile files need below it, refusing links,
 * and returns every folder made, deepest first. RemoveCreatedFolders undoes a failed cut in that
 * order. RemoveNotedFoldersForExit empties the list when a signal ends the process, and
 * ForgetNotedFolders drops entries. The list is touched only under its mutex.
 */
#include "TileCutter/Files/CutFolder.h"

#include "TileCutter/TileErrors.h"
#include "TileCutter/Files/TileFile.h"
#include "TileCutter/TileMessages.h"
#include "Platform/SysUtils.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace TileCutter {

namespace fs = std::filesystem;

namespace {

// The folders made and not yet removed or kept, for an interruption.
struct TNotedFolders {
    std::mutex Lock;
    std::vector<std::string> Folders;
};

TNotedFolders& Noted()
{
    // A function-local static is built on first use, and that start is thread-safe.
    static TNotedFolders noted;
    return noted;
}

void Note(const TCreatedFolders& folders)
{
    TNotedFolders& noted = Noted();
    std::lock_guard lock(noted.Lock);
    for (const auto& folder : folders)
        noted.Folders.push_back(folder.string());
}

// Counts the path's parts: "out/a/b" has 3.
std::ptrdiff_t Depth(const fs::path& path)
{
    return std::distance(path.begin(), path.end());
}

void DeepestFirst(TCreatedFolders& folders)
{
    // Children come before their parents, so each can be removed while its parent still holds it;
    // equal depths keep their order.
    std::stable_sort(folders.begin(), folders.end(), [](const fs::path& a, const fs::path& b) { return Depth(a) > Depth(b); });
}

// Makes folder, a folder below root, and its missing parents up to root; a symbolic link at any
// of their names is refused. The folders made are added to created.
void EnsureFolderBelow(const fs::path& root, const fs::path& folder, TCreatedFolders& created)
{
    // With root "out" and folder "out/a/b" the parts are "a" and "b"; a folder equal to root gives
    // "." and makes nothing.
    const fs::path relative = folder.lexically_relative(root);
    fs::path at = root;
    for (const fs::path& part : relative) {
        if (part.empty() || part == ".")
            continue;
        at /= part;
        struct stat info {};
        // lstat does not follow links, so a link among the parts is refused rather than followed
        // elsewhere.
        if (::lstat(at.c_str(), &info) == 0) {
            if (S_ISLNK(info.st_mode))
                throw EFolderError(Messages::FolderFailed(at, std::string(Messages::FolderIsALink)));
            if (!S_ISDIR(info.st_mode))
                throw EFolderError(Messages::FolderFailed(at, std::string(Messages::FolderIsAFile)));
            continue;
        }
        if (::mkdir(at.c_str(), 0777) != 0)
            throw EFolderError(Messages::FolderFailed(at, Platform::SystemErrorText(errno)));
        created.push_back(at);
        // Each folder is noted as soon as it exists, so an interruption partway through still
        // finds it.
        Note({at});
    }
}

} // namespace

TCreatedFolders EnsureFolder(const fs::path& folder)
{
    std::error_code error;
    // An existing folder, or a link to one, makes nothing, so a failed cut has nothing to remove.
    if (fs::is_directory(folder, error))   // follows a symbolic link
        return {};
    // Anything else at that name (a file, a dangling link) is refused before anything is made.
    if (fs::exists(fs::symlink_status(folder, error)))
        throw EFolderError(Messages::FolderFailed(folder, std::string(Messages::FolderIsAFile)));
    TCreatedFolders missing;
    // Walks up while the path is missing: with only "out" present, "out/a/b" gives "out/a/b" then
    // "out/a".
    for (fs::path at = folder; !at.empty() && !fs::exists(at, error); at = at.parent_path()) {
        missing.push_back(at);
        if (at == at.parent_path())
            break;
    }
    fs::create_directories(folder, error);
    if (error)
        throw EFolderError(Messages::FolderFailed(folder, Platform::SystemErrorText(error.value())));
    Note(missing);
    return missing;
}

TCreatedFolders EnsureFoldersOf(const fs::path& root, const std::vector<fs::path>& files)
{
    // The set holds each tile folder once, whatever the number of tiles in it.
    std::set<fs::path> folders;
    for (const fs::path& file : files)
        folders.insert(file.parent_path());
    TCreatedFolders created = EnsureFolder(root);
    try {
        for (const fs::path& folder : folders)
            EnsureFolderBelow(root, folder, created);
    } catch (...) {
        DeepestFirst(created);
        RemoveCreatedFolders(created);
        throw;
    }
    // The output folder's missing parts and the folders below it are merged, so a fresh sort puts
    // them all deepest first.
    DeepestFirst(created);
    return created;
}

void RemoveCreatedFolders(const TCreatedFolders& folders)
{
    std::error_code error;
    for (const auto& folder : folders)
        if (!fs::remove(folder, error))   // leaves a folder someone else filled
            break;
    ForgetNotedFolders(folders);
}

void RemoveNotedFoldersForExit() noexcept
{
    TNotedFolders& noted = Noted();
    std::lock_guard lock(noted.Lock);
    // Unlike RemoveCreatedFolders, every noted folder is tried and errors are ignored, since
    // nothing may throw here.
    std::stable_sort(noted.Folders.begin(), noted.Folders.end(),
                     [](const std::string& a, const std::string& b) { return Depth(a) > Depth(b); });
    for (const auto& folder : noted.Folders)
        ::rmdir(folder.c_str());   // a folder someone filled (or published tiles) stays
    noted.Folders.clear();
}

void ForgetNotedFolders(const TCreatedFolders& folders)
{
    TNotedFolders& noted = Noted();
    std::lock_guard lock(noted.Lock);
    for (const auto& folder : folders)
        std::erase(noted.Folders, folder.string());
}

void ForgetNotedFolders()
{
    TNotedFolders& noted = Noted();
    std::lock_guard lock(noted.Lock);
    noted.Folders.clear();
}

fs::path TilePath(const fs::path& folder, int k)
{
    // Folder "out" and k 12 give "out/12.png".
    return folder / (std::to_string(k) + ".png");
}

} // namespace TileCutter
