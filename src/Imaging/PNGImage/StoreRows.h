// Reading the pixel store from outside the component: the value of one stored pixel, the
// store's blue, green, red order turned into red, green, blue and back, and whole rows as 8-bit
// grey or red, green, blue pixels with their alpha. Written once here, on the store's layout
// (StoreLayout.h), so that code that reads stores (drawing, tiles, pyramids, putting tiles back
// together) never spells the layout out itself.
#pragma once

#include "Imaging/PNGImage/KeyedPixels.h"
#include "Imaging/PNGImage/PngImage.h"
#include "Imaging/PNGImage/StoreLayout.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace Imaging {

// Index or grey level of pixel x of a packed main-plane row of `bits` bits per pixel (1, 2, 4
// or 8), the leftmost pixel in the high bits.
inline unsigned PackedValue(const std::uint8_t* row, std::int64_t x, int bits)
{
    if (bits == 8)
        return row[x];
    const std::uint64_t bit = std::uint64_t(x) * unsigned(bits);
    return (unsigned(row[bit / 8]) >> (8 - bits - int(bit % 8))) & ((1u << bits) - 1u);
}

// Pixel x of a main-plane row of storedBits bits per pixel (the header's StorageDepth): the
// packed value, or at 24 bits the pixel's three bytes as one number (blue in the low byte).
inline std::uint32_t StoredValue(const std::uint8_t* row, std::int64_t x, int storedBits)
{
    if (storedBits != 24)
        return PackedValue(row, x, storedBits);
    const std::uint8_t* p = row + std::size_t(x) * 3;
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
}

// A colour pixel of the store (3 bytes of the main or extra plane) as red, green, blue, and
// red, green, blue into a colour pixel of the store.
inline void StoredToRGB(const std::uint8_t* stored, std::uint8_t* rgb)
{
    constexpr const auto& bytes = StoreLayout::RGB8Bytes.Bytes;
    rgb[0] = stored[bytes[0].At];
    rgb[1] = stored[bytes[1].At];
    rgb[2] = stored[bytes[2].At];
}
inline void RGBToStored(const std::uint8_t* rgb, std::uint8_t* stored)
{
    constexpr const auto& bytes = StoreLayout::RGB8Bytes.Bytes;
    stored[bytes[0].At] = rgb[0];
    stored[bytes[1].At] = rgb[1];
    stored[bytes[2].At] = rgb[2];
}

// 8-bit pixels, samples interleaved in PNG order: grey or red, green, blue, then alpha when
// Alpha.
struct TEightBitFormat {
    bool Grey = false;
    bool Alpha = false;
    int Channels() const { return (Grey ? 1 : 3) + (Alpha ? 1 : 0); }
    // The PNG colour type of an image of this format, with or without its alpha.
    std::uint8_t ColorType(bool alpha) const;
    bool operator==(const TEightBitFormat&) const = default;
};

// Turns rows of a picture's store into 8-bit pixels, the colours the picture shows:
//   grey (any depth), grey + alpha -> grey: the stored sample, 1-, 2- and 4-bit ones widened
//                                     to 8 bits, 16-bit ones their high byte;
//   RGB, RGBA                      -> red, green, blue as stored (through the file's gamma),
//                                     16-bit ones their high byte;
//   palette                        -> the colours of the store's palette.
// Alpha, where the picture can be transparent (an alpha channel, a transparency chunk that
// makes some colour or palette entry transparent): the stored alpha, 0 on keyed pixels, the
// palette entry's transparency. Built once from the picture's description; only reads rows
// afterwards, so several threads may share one.
class TEightBitRows {
public:
    explicit TEightBitRows(const TPngImage& picture);
    TEightBitFormat Format() const { return fFormat; }
    int Width() const { return fWidth; }
    // Row `line` of `rows`, a store in the picture's layout (the picture's own, a band of its
    // rows or a tile made from them) of at least left + count pixels across: pixels left ..
    // left + count - 1 into out (count x Channels() bytes).
    void Convert(const TChunkIHDR& rows, std::int64_t line, int left, int count, std::uint8_t* out) const;

private:
    TEightBitFormat fFormat;
    int fWidth = 0;
    std::uint8_t fColorType = 0;
    int fStorageDepth = 0;
    // Colours of indexed stores (palette and grey of 1, 2 and 4 bits) by index, red, green,
    // blue, alpha; grey of 8 and 16 bits reads its samples directly.
    std::array<std::array<std::uint8_t, 4>, 256> fColors{};
    TKeyedPixels fKeyed;
};

} // namespace Imaging
