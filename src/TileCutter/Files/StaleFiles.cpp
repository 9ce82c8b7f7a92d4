/*
 * Finds files an earlier cut left behind by comparing name shapes. Each written path, taken
 * relative to folder, gives its exact name, its shape (every run of digits collapsed to '#') and
 * the deepest folder level it uses. The folder is then walked only that deep, and any entry that
 * is not a folder is reported when its shape matches a written one but its name does not.
 * StaleFilesNotice turns the sorted result into the message.
 */
#include "TileCutter/Files/StaleFiles.h"

#include "TileCutter/TileMessages.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <unordered_set>

namespace TileCutter {

namespace fs = std::filesystem;

namespace {

// The path with every run of digits as one '#'.
std::string Shape(const std::string& path)
{
    // Example: "L10x2" gives "L#x#", since only the first digit of each run adds a '#'.
    std::string shape;
    for (std::size_t at = 0; at < path.size(); ++at) {
        const bool digit = path[at] >= '0' && path[at] <= '9';
        if (!digit)
            shape += path[at];
        else if (at == 0 || path[at - 1] < '0' || path[at - 1] > '9')
            shape += '#';
    }
    return shape;
}

} // namespace

std::vector<fs::path> StaleFiles(const fs::path& folder, const std::vector<fs::path>& written)
{
    std::unordered_set<std::string> names, shapes;
    int depth = 0;
    for (const fs::path& file : written) {
        const fs::path relative = file.lexically_relative(folder);
        names.insert(relative.string());
        shapes.insert(Shape(relative.string()));
        // "image_files/12/3_4.png" has 3 parts and gives depth 2, the iterator depth of the
        // entries inside the tiles' own folder.
        depth = std::max(depth, int(std::distance(relative.begin(), relative.end())) - 1);
    }
    std::vector<fs::path> stale;
    // With no written files no shape can match, so the walk is skipped.
    if (names.empty())
        return stale;
    std::error_code error;
    // An error opening or advancing the walk ends it quietly, keeping what was found so far.
    for (fs::recursive_directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        // At depth 2, entries inside image_files/12/ are compared but not descended into.
        if (entry.depth() >= depth)
            entry.disable_recursion_pending();
        std::error_code kind;
        // is_directory follows links and is_symlink does not, so a link to a folder is compared
        // like a file.
        if (entry->is_directory(kind) && !entry->is_symlink(kind))
            continue;
        const std::string relative = entry->path().lexically_relative(folder).string();
        if (!names.contains(relative) && shapes.contains(Shape(relative)))
            stale.push_back(relative);
    }
    // Sorting lets the notice name the first and last paths.
    std::sort(stale.begin(), stale.end());
    return stale;
}

std::string StaleFilesNotice(const fs::path& folder, const std::vector<fs::path>& stale)
{
    if (stale.empty())
        return {};
    return Messages::StaleFiles(folder, int(stale.size()), stale.front(), stale.back());
}

} // namespace TileCutter
