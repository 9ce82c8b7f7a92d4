// Files an earlier cut left in the output folder that this cut did not replace: the tiles of a
// grid of more tiles, those at the places --sans-vides leaves out, the levels and tiles of a
// larger pyramid. A viewer or the next program would take them for this cut's.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace TileCutter {

// The files under folder, as deep as the written ones, that are named as the written ones are
// (the same path once every run of digits is taken for any number: "image_files/12/3_4.png"
// is named as "image_files/#/#_#.png", "a_007.png" as "a_#.png") and are none of them;
// relative to folder, sorted. written: the files this cut wrote, under folder.
std::vector<std::filesystem::path> StaleFiles(const std::filesystem::path& folder,
                                              const std::vector<std::filesystem::path>& written);

// The French remark on them for the cut's Note; empty when there are none.
std::string StaleFilesNotice(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& stale);

} // namespace TileCutter
