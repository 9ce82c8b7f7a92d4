// The Adam7 passes: pass p holds the pixels of rows RowStart + k * RowIncrement and columns
// ColumnStart + m * ColumnIncrement.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Imaging {

struct TAdam7Pass {
    int RowStart, ColumnStart, RowIncrement, ColumnIncrement;
};

constexpr std::array<TAdam7Pass, 7> Adam7Passes{{
    {0, 0, 8, 8},
    {0, 4, 8, 8},
    {4, 0, 8, 4},
    {0, 2, 4, 4},
    {2, 0, 4, 2},
    {0, 1, 2, 2},
    {1, 0, 2, 1},
}};

// Packed pixels of the Adam7 unpacker and packer, indexed by the stored bits per pixel:
// BitTable is the mask of one pixel, StartBit the shift of the first pixel of a byte (the most
// significant bits). Only the entries for 1, 4 and 8 bits are read: a 2-bit image is stored
// with 4 bits per pixel.
constexpr std::array<int, 9> BitTable{0, 1, 3, 0, 15, 0, 0, 0, 255};
constexpr std::array<int, 9> StartBit{0, 7, 0, 0, 4, 0, 0, 0, 0};

// Pixels per row of pass p for an image width pixels wide (0 when the pass has no column).
constexpr std::int64_t Adam7PassWidth(int pass, std::int64_t width)
{
    const TAdam7Pass& p = Adam7Passes[std::size_t(pass)];
    return width > p.ColumnStart ? (width - p.ColumnStart + p.ColumnIncrement - 1) / p.ColumnIncrement : 0;
}

// Rows of pass p for an image height rows high.
constexpr std::int64_t Adam7PassHeight(int pass, std::int64_t height)
{
    const TAdam7Pass& p = Adam7Passes[std::size_t(pass)];
    return height > p.RowStart ? (height - p.RowStart + p.RowIncrement - 1) / p.RowIncrement : 0;
}

// Bytes of a row of pixels of bitsPerPixel bits each, the last byte filled up.
constexpr std::size_t RowBytesOf(std::int64_t pixels, unsigned bitsPerPixel)
{
    return std::size_t((std::uint64_t(pixels) * bitsPerPixel + 7) / 8);
}

// The seven passes of an image as reduced images: pixels per row, rows, and bytes of one row
// (its filter byte excluded). A pass without a row or without a byte per row has no scanline
// at all in the image data.
struct TAdam7Subimage {
    std::int64_t Width = 0;
    std::int64_t Height = 0;
    std::size_t RowBytes = 0;
};

struct TAdam7Geometry {
    std::array<TAdam7Subimage, 7> Passes{};
    std::uint64_t ScanlineBytes = 0;   // the scanlines of all passes, filter bytes included
};

// The passes of an image width x height of bitsPerPixel bits per pixel, computed once for
// reader and writer.
constexpr TAdam7Geometry Adam7Geometry(std::int64_t width, std::int64_t height, unsigned bitsPerPixel)
{
    TAdam7Geometry geometry;
    for (int pass = 0; pass < int(Adam7Passes.size()); ++pass) {
        TAdam7Subimage& subimage = geometry.Passes[std::size_t(pass)];
        subimage.Width = Adam7PassWidth(pass, width);
        subimage.Height = Adam7PassHeight(pass, height);
        subimage.RowBytes = RowBytesOf(subimage.Width, bitsPerPixel);
        if (subimage.RowBytes > 0)
            geometry.ScanlineBytes += std::uint64_t(subimage.Height) * (subimage.RowBytes + 1);
    }
    return geometry;
}

} // namespace Imaging
