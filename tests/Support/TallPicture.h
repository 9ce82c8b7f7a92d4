// The big generated picture of the banded-cut test and benchmark: width x height RGBA, pixel
// (x, y) = (x & 255, x >> 8, y & 255, y >> 8), every row after the first filtered Up so that a
// 20000 x 30000 picture (2.4 GB of samples) is a file of a few MB. Written row by row in
// little memory. Needs zlib only.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace TallPicture {

std::array<std::uint8_t, 4> Pixel(int x, int y);

// False when the file cannot be written or the size is not that of a PNG picture.
bool Write(const std::string& path, int width, int height);

} // namespace TallPicture
