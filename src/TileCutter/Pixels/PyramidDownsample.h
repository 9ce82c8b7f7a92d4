// The pixels of a pyramid's smaller levels: the picture's rows as 8-bit level pixels, their
// streaming 2 x 2 reduction level by level, and the tiles made from level rows.
#pragma once

#include "Imaging/PNGImage/PngImage.h"
#include "Imaging/PNGImage/StoreRows.h"
#include "Platform/Graphics.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace TileCutter {

// How a level pixel is held: the store's rows as 8-bit grey or red, green, blue, then alpha
// when the picture can be transparent; the colours the picture's tiles show (palette tiles
// carry the store's palette).
using TLevelFormat = Imaging::TEightBitFormat;
using TLevelPixels = Imaging::TEightBitRows;

// Receives row y of level `level` (a reduced level) as soon as it exists.
using TLevelRowSink = std::function<void(int level, int y, std::span<const std::uint8_t> row)>;

// The streaming 2 x 2 reduction. Rows of the largest level come in top-down; each smaller
// level's row goes out as soon as the two rows above it are there (the last odd row at once).
// Each output pixel averages the 2 x 2 pixels above it, or those of them that exist at a last
// odd column or row: colours weighted by their opacity, alpha by itself, both rounded to
// nearest (halves up); where all of them are fully transparent the colour is 0. Holds one
// waiting row per level.
class TLevelReducer {
public:
    // Level sizes from the smallest (0) to the largest (the last), each ceil(half) of the next.
    TLevelReducer(std::vector<std::array<int, 2>> levelSizes, TLevelFormat format, TLevelRowSink sink);
    // Row y of the largest level, in order from 0, Width x Channels() bytes.
    void Push(int y, std::span<const std::uint8_t> row);

private:
    void PushInto(int level, int y, std::span<const std::uint8_t> row);

    std::vector<std::array<int, 2>> fSizes;
    TLevelFormat fFormat;
    TLevelRowSink fSink;
    std::vector<std::vector<std::uint8_t>> fWaiting;   // per level: its last even row
    std::vector<std::vector<std::uint8_t>> fOutput;    // per level: the row being made
};

// Reduces one pair of rows (or one row, when below is empty) into out: the rule above.
void ReduceRows(std::span<const std::uint8_t> above, std::span<const std::uint8_t> below, int width,
                TLevelFormat format, std::uint8_t* out);

// A band of a smaller level: rows of `width` pixels held as an 8-bit grey or RGB image (with
// alpha when the format has it), the store a level's tiles are cut from. All samples zero.
std::unique_ptr<Imaging::TPngImage> MakeLevelBand(TLevelFormat format, int width, int rows);
// Puts a row of level pixels (Width x Channels() bytes) into row `line` of a level band.
void StoreLevelRow(TLevelFormat format, std::span<const std::uint8_t> row, Imaging::TPngImage& band, int line);

// A tile of fileWidth x fileHeight pixels holding `rect` of its level at its top left, in the
// band's colour type; with an alpha channel added when the file is larger than the rectangle
// (the rest of the file fully transparent). band holds the level's rows from bandTop on and
// every row of rect.
std::unique_ptr<Imaging::TPngImage> MakeLevelTile(const Imaging::TPngImage& band, int bandTop,
                                                  const Platform::TRect& rect, int fileWidth, int fileHeight);

// A tile made by the cut widened to fileWidth x fileHeight, the added pixels fully
// transparent: in its own colour type and depth when that has an alpha channel, otherwise as
// MakeLevelTile makes it from the tile's level pixels (pixels: the picture's).
std::unique_ptr<Imaging::TPngImage> PadTile(const Imaging::TPngImage& tile, const TLevelPixels& pixels,
                                            int fileWidth, int fileHeight);

} // namespace TileCutter
