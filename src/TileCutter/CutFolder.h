// The output folder of a cut and the names of its tile files.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <vector>

namespace TileCutter {

// The folders EnsureFolder had to create, deepest first; removed again (when still empty)
// if the cut ends before it wrote anything.
using TCreatedFolders = std::vector<std::filesystem::path>;

// Creates the folder and its missing parents (a symbolic link to a folder counts as one);
// EFolderError when a file takes its name or it cannot be made.
TCreatedFolders EnsureFolder(const std::filesystem::path& folder);
void RemoveCreatedFolders(const TCreatedFolders& folders);

// What became of each tile of a cut whose tiles wait as hidden temporary files until they
// are published: pending, written (its temporary file) or failed (its error). Tile k is
// numbered from 1. Not locked: each cut guards it where its workers and its publishing
// thread meet.
class TTileResults {
public:
    explicit TTileResults(int total = 0);

    bool Pending(int k) const { return State(k) == TState::Pending; }
    bool Written(int k) const { return State(k) == TState::Written; }
    // Tile k is written into temporary, or failed with error (when there is one).
    void Record(int k, std::exception_ptr error, std::filesystem::path temporary);
    // Renames written tile k to its name in folder; a failure becomes the tile's failure
    // (false), its temporary file removed.
    bool Publish(int k, const std::filesystem::path& folder);
    // Publishes and reports, in order, the written tiles from k on up to the first that is
    // not written or cannot be published; gives the number of that tile.
    int PublishWrittenFrom(int k, const std::filesystem::path& folder,
                           const std::function<void(int k, int total)>& progress);
    // Raises the first failure from tile k on, if there is one.
    void RaiseFirstFailureFrom(int k) const;
    // Deletes the tile files written and not published.
    void RemoveTemporaries();

private:
    enum class TState : std::uint8_t { Pending, Written, Failed };
    TState State(int k) const { return fStates[std::size_t(k - 1)]; }

    std::vector<TState> fStates;
    std::vector<std::exception_ptr> fErrors;
    std::vector<std::filesystem::path> fTemporaries;   // written, not yet published
};

// Folder/k.png.
std::filesystem::path TilePath(const std::filesystem::path& folder, int k);

} // namespace TileCutter
