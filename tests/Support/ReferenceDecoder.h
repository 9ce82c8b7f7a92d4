// A second, independent decoder (libpng) that reads a PNG to its raw samples, as the file holds
// them: no gamma, no palette expansion, no scaling. Tests compare our pixel store with it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Imaging {
class TPngImage;
}

namespace TestSupport {

struct ReferenceImage {
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    int ColorType = 0;             // 0, 2, 3, 4 or 6
    int BitDepth = 0;              // 1, 2, 4, 8 or 16
    bool Interlaced = false;
    int Channels = 0;              // samples per pixel: 1 (grey, index), 2, 3 or 4
    // Width x Height x Channels samples, rows top-down, each at its file value (0 .. 2^BitDepth - 1).
    std::vector<std::uint16_t> Samples;
    std::vector<std::array<std::uint8_t, 3>> Palette;   // red, green, blue
    std::vector<std::uint8_t> PaletteAlpha;             // tRNS of palette images
    bool HasTransparentColor = false;                   // tRNS of grey and RGB images
    std::array<std::uint16_t, 3> TransparentColor{};    // grey in [0], or red, green, blue
    bool HasGamma = false;
    std::uint32_t Gamma = 0;                            // file gamma x 100000

    std::uint16_t Sample(std::uint32_t x, std::uint32_t y, int channel) const
    {
        return Samples[(std::size_t(y) * Width + x) * std::size_t(Channels) + std::size_t(channel)];
    }
};

// Decodes bytes with libpng; false (with libpng's message in error) when libpng refuses them.
bool ReferenceDecode(const std::vector<std::uint8_t>& bytes, ReferenceImage& image, std::string& error);
// The same for a file; raises std::runtime_error when the file cannot be read or decoded.
ReferenceImage ReferenceDecodeFile(const std::filesystem::path& path);

// Our side of a comparison: the bytes the pixel store holds for pixel (x, y), in this order:
// the main-plane pixel (its value for indexed layouts, else blue, green, red), then the alpha
// byte and then the extra-plane bytes, for the planes the layout has. Padding and bits
// beyond the image width are not part of it.
std::vector<std::uint8_t> StoredPixel(const Imaging::TPngImage& image, std::uint32_t x, std::uint32_t y);
// StoredPixel of every pixel, rows top-down.
std::vector<std::uint8_t> StoredPixels(const Imaging::TPngImage& image);

} // namespace TestSupport
