// What the tile tests compare: PNG files read back with libpng as raw samples (no scaling, no
// palette expansion), the chunk names of a file, generated sources and snapshots of a store.
#pragma once

#include "Imaging/PNGImage/PngImage.h"
#include "TileCutter/Planning/TileLayout.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace TileTests {

struct TRawImage {
    int Width = 0, Height = 0, BitDepth = 0, ColorType = 0, Channels = 0;
    bool Interlaced = false;
    std::vector<std::uint16_t> Samples;                // row-major, Channels samples per pixel
    std::vector<std::uint8_t> Palette;                 // red, green, blue per entry
    std::vector<std::uint8_t> PaletteAlpha;            // tRNS of palette images
    bool HasKey = false;                               // tRNS of grey and RGB images
    std::uint16_t KeyGrey = 0, KeyRed = 0, KeyGreen = 0, KeyBlue = 0;
    bool HasGamma = false;                             // a gAMA chunk before the image data
    std::uint32_t Gamma = 0;                           // its value, gamma x 100000

    std::uint16_t At(int x, int y, int channel) const
    {
        return Samples[(std::size_t(y) * std::size_t(Width) + std::size_t(x)) * std::size_t(Channels) +
                       std::size_t(channel)];
    }
};

using TGamma = std::array<std::uint8_t, 256>;

// The table that takes a file's 8-bit values to the stored ones for a display gamma of 2.2,
// worked out here from the file's gAMA value (before the image data), rounded to nearest with
// ties to even; the identity without one.
TGamma StoreTable(const TRawImage& source);

// The 8-bit red, green, blue and alpha a tile read by libpng shows, row-major: a palette's
// entries and their transparency, grey spread over 0 .. 255 (1, 2 and 4 bits) and repeated in
// red, green and blue, 16-bit samples their high byte, alpha 0 on pixels equal to the
// transparent colour in all their bits, 255 where the file has no alpha.
std::vector<std::uint8_t> ShownRgba(const TRawImage& tile);

// Reads a PNG with libpng; throws std::runtime_error when libpng refuses it.
TRawImage ReadRaw(const std::filesystem::path& file);
// Chunk type codes in file order.
std::vector<std::string> ChunkNames(const std::filesystem::path& file);

// A PngSuite file: the fixture copy, or the shared one while the fixtures are not copied yet.
std::filesystem::path SuiteFile(const std::string& name);

// PNG bytes of an 8-bit, non-interlaced image of the given colour type (0, 2, 4 or 6) made
// from raw samples, with an optional tRNS chunk.
std::vector<std::uint8_t> MakePng(int width, int height, int bitDepth, int colorType,
                                  const std::vector<std::uint8_t>& rawRows, const std::vector<std::uint8_t>& trns = {});
// Loads a TPngImage from bytes.
void LoadImage(Imaging::TPngImage& image, const std::vector<std::uint8_t>& bytes);

// Every byte of every plane of the store, rows top-down, plus the chunk names: two snapshots
// are equal exactly when nothing of the image changed.
std::vector<std::uint8_t> StoreSnapshot(const Imaging::TPngImage& image);

// Names of the entries of a folder, sorted.
std::vector<std::string> FolderEntries(const std::filesystem::path& folder);
// Every file below a folder, its path relative to the folder, sorted.
std::set<std::string> FilesBelow(const std::filesystem::path& folder);

// Compares a tile (as libpng reads it, in the window's tile types) with its rectangle of the
// source from (left, top); gives a description of the first difference and how many samples
// differ, empty when they agree. Colour samples of RGB and RGBA are expected as the store holds
// them, through the file's gamma table (byte by byte). Keyed pixels are those whose samples, as
// libpng reads them, equal the transparent colour in all 16 bits.
std::string CompareTile(const TRawImage& source, const TRawImage& tile, int left, int top, const TGamma& gamma);

// Cuts the picture loaded whole into the grid of the request with the list of its tiles, the
// tiles named by the model (the picture called "image"), into folder.
void CutWithList(const Imaging::TPngImage& image, const TileCutter::TGridRequest& request,
                 const std::filesystem::path& folder, const std::string& model = "{n}.png");

} // namespace TileTests
