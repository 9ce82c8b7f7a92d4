// The conversion routines of the image data reader: one per colour-type and bit-depth group,
// in straight and Adam7 row order, each turning one unfiltered scanline into the pixel store.
// Private to ImageDataReader.cpp; kept apart because it is the pixel-format half of reading,
// while the reader itself deals with streams, zlib and rows.
#pragma once

#include "Imaging/PNGImage/Interlace.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Imaging::ImageDataReading {

// What a routine needs besides its row pointers.
struct TRowContext {
    std::int64_t Width = 0;                  // pixels of the image
    std::size_t RowBytes = 0;                // bytes of the current scanline, filter byte excluded
    const std::uint8_t* Gamma = nullptr;     // the owner's GammaTable, 256 entries
};

// A straight routine converts the W pixels of one scanline; src is the unfiltered scanline,
// dest, trans and extra the image row in the main, alpha and extra planes (nullptr for a
// plane the layout does not have; nothing is written through it then).
using TCopyNonInterlaced = void (*)(const TRowContext& context, const std::uint8_t* src, std::uint8_t* dest,
                                    std::uint8_t* trans, std::uint8_t* extra);
// An Adam7 routine converts the pixels of one pass row; the row pointers point at column 0.
using TCopyInterlaced = void (*)(const TRowContext& context, int pass, const std::uint8_t* src,
                                 std::uint8_t* dest, std::uint8_t* trans, std::uint8_t* extra);

// Colour samples of RGB and RGBA go through the gamma table; with the identity table the
// routines are instantiated without the look-up.
template <bool UseGamma>
inline std::uint8_t Correct(const TRowContext& context, std::uint8_t sample)
{
    if constexpr (UseGamma)
        return context.Gamma[sample];
    else
        return sample;
}

// Pixel formats of at least one byte per pixel. Store writes the scanline pixel at s into
// column c of the rows; the same description serves both row orders, so a pixel lands in the
// same bytes whether the image is interlaced or not.
struct TPixelGrayscale16 {   // Yh Yl -> main Yh, extra Yl
    static constexpr std::size_t Bytes = 2;
    static void Store(const TRowContext&, const std::uint8_t* s, std::uint8_t* dest, std::uint8_t*,
                      std::uint8_t* extra, std::int64_t c)
    {
        dest[c] = s[0];
        extra[c] = s[1];
    }
};

template <bool UseGamma>
struct TPixelRGB8 {   // R G B -> main T[B] T[G] T[R]
    static constexpr std::size_t Bytes = 3;
    static void Store(const TRowContext& context, const std::uint8_t* s, std::uint8_t* dest, std::uint8_t*,
                      std::uint8_t*, std::int64_t c)
    {
        std::uint8_t* d = dest + 3 * c;
        d[0] = Correct<UseGamma>(context, s[2]);
        d[1] = Correct<UseGamma>(context, s[1]);
        d[2] = Correct<UseGamma>(context, s[0]);
    }
};

template <bool UseGamma>
struct TPixelRGB16 {   // Rh Rl Gh Gl Bh Bl -> main T[Bh] T[Gh] T[Rh], extra T[Bl] T[Gl] T[Rl]
    static constexpr std::size_t Bytes = 6;
    static void Store(const TRowContext& context, const std::uint8_t* s, std::uint8_t* dest, std::uint8_t*,
                      std::uint8_t* extra, std::int64_t c)
    {
        std::uint8_t* d = dest + 3 * c;
        std::uint8_t* e = extra + 3 * c;
        d[0] = Correct<UseGamma>(context, s[4]);
        d[1] = Correct<UseGamma>(context, s[2]);
        d[2] = Correct<UseGamma>(context, s[0]);
        e[0] = Correct<UseGamma>(context, s[5]);
        e[1] = Correct<UseGamma>(context, s[3]);
        e[2] = Correct<UseGamma>(context, s[1]);
    }
};

struct TPixelGrayscaleAlpha8 {   // Y A -> main Y, alpha A
    static constexpr std::size_t Bytes = 2;
    static void Store(const TRowContext&, const std::uint8_t* s, std::uint8_t* dest, std::uint8_t* trans,
                      std::uint8_t*, std::int64_t c)
    {
        dest[c] = s[0];
        trans[c] = s[1];
    }
};

struct TPixelGrayscaleAlpha16 {   // Yh Yl Ah Al -> main Yh, alpha Ah, extra Yl; Al is dropped
    static constexpr std::size_t Bytes = 4;
    static void Store(const TRowContext&, const std::uint8_t* s, std::uint8_t* dest, std::uint8_t* trans,
                      std::uint8_t* extra, std::int64_t c)
    {
        dest[c] = s[0];
        extra[c] = s[1];
        trans[c] = s[2];
    }
};

template <bool UseGamma>
struct TPixelRGBAlpha8 {   // R G B A -> main T[B] T[G] T[R], alpha A
    static constexpr std::size_t Bytes = 4;
    static void Store(const TRowContext& context, const std::uint8_t* s, std::uint8_t* dest, std::uint8_t* trans,
                      std::uint8_t*, std::int64_t c)
    {
        std::uint8_t* d = dest + 3 * c;
        d[0] = Correct<UseGamma>(context, s[2]);
        d[1] = Correct<UseGamma>(context, s[1]);
        d[2] = Correct<UseGamma>(context, s[0]);
        trans[c] = s[3];
    }
};

template <bool UseGamma>
struct TPixelRGBAlpha16 {   // Rh Rl Gh Gl Bh Bl Ah Al -> as RGB16, alpha Ah; Al is dropped
    static constexpr std::size_t Bytes = 8;
    static void Store(const TRowContext& context, const std::uint8_t* s, std::uint8_t* dest, std::uint8_t* trans,
                      std::uint8_t* extra, std::int64_t c)
    {
        TPixelRGB16<UseGamma>::Store(context, s, dest, trans, extra, c);
        trans[c] = s[6];
    }
};

// Pixel x of the scanline to column x, for the W pixels of the image.
template <class Pixel>
void CopyPixelsNonInterlaced(const TRowContext& context, const std::uint8_t* src, std::uint8_t* dest,
                             std::uint8_t* trans, std::uint8_t* extra)
{
    // The width in a local: the stores through the row pointers may not alias it then.
    const std::int64_t width = context.Width;
    for (std::int64_t x = 0; x < width; ++x, src += Pixel::Bytes)
        Pixel::Store(context, src, dest, trans, extra, x);
}

// Pixel k of the pass scanline to column ColumnStart + k * ColumnIncrement.
template <class Pixel>
void CopyPixelsInterlaced(const TRowContext& context, int pass, const std::uint8_t* src, std::uint8_t* dest,
                          std::uint8_t* trans, std::uint8_t* extra)
{
    const TAdam7Pass& p = Adam7Passes[std::size_t(pass)];
    const std::int64_t width = context.Width;
    for (std::int64_t c = p.ColumnStart; c < width; c += p.ColumnIncrement, src += Pixel::Bytes)
        Pixel::Store(context, src, dest, trans, extra, c);
}

// The straight routines ---------------------------------------------------------------------

// 1, 4 and 8 bits per pixel: a PNG scanline already has the layout of a stored row, unused
// low bits of the last byte included.
inline void CopyNonInterlacedPalette148(const TRowContext& context, const std::uint8_t* src, std::uint8_t* dest,
                                        std::uint8_t*, std::uint8_t*)
{
    std::memcpy(dest, src, context.RowBytes);
}

// Each scanline byte (four 2-bit pixels, the first in the top bits) becomes two stored bytes
// of two 4-bit pixels each, through a table of the 256 byte values. The last scanline byte is
// widened whole, so the row gets 2 x RowBytes bytes (still within its padded length).
using TWidenTable = std::array<std::uint16_t, 256>;   // first stored byte in the low half

constexpr TWidenTable MakeWidenTable(unsigned factor)
{
    TWidenTable table{};
    for (unsigned s = 0; s < 256; ++s) {
        const unsigned p0 = (s >> 6) & 3, p1 = (s >> 4) & 3, p2 = (s >> 2) & 3, p3 = s & 3;
        const unsigned first = (p0 * factor) << 4 | (p1 * factor);
        const unsigned second = (p2 * factor) << 4 | (p3 * factor);
        table[s] = std::uint16_t(first | second << 8);
    }
    return table;
}
// Palette indices keep their value; grey samples are widened by bit replication (v x 5), which
// maps 0..3 onto the full range 0..15 of the 16-entry grey ramp.
inline constexpr TWidenTable PaletteWiden = MakeWidenTable(1);
inline constexpr TWidenTable GrayWiden = MakeWidenTable(5);

inline void WidenTwoBitRow(const TWidenTable& table, const std::uint8_t* src, std::uint8_t* dest, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint16_t pair = table[src[i]];
        dest[2 * i] = std::uint8_t(pair);
        dest[2 * i + 1] = std::uint8_t(pair >> 8);
    }
}

inline void CopyNonInterlacedPalette2(const TRowContext& context, const std::uint8_t* src, std::uint8_t* dest,
                                      std::uint8_t*, std::uint8_t*)
{
    WidenTwoBitRow(PaletteWiden, src, dest, context.RowBytes);
}

inline void CopyNonInterlacedGray2(const TRowContext& context, const std::uint8_t* src, std::uint8_t* dest,
                                   std::uint8_t*, std::uint8_t*)
{
    WidenTwoBitRow(GrayWiden, src, dest, context.RowBytes);
}

inline void CopyNonInterlacedGrayscale16(const TRowContext& context, const std::uint8_t* src, std::uint8_t* dest,
                                         std::uint8_t* trans, std::uint8_t* extra)
{
    CopyPixelsNonInterlaced<TPixelGrayscale16>(context, src, dest, trans, extra);
}

template <bool UseGamma>
void CopyNonInterlacedRGB8(const TRowContext& context, const std::uint8_t* src, std::uint8_t* dest,
                           std::uint8_t* trans, std::uint8_t* extra)
{
    CopyPixelsNonInterlaced<TPixelRGB8<UseGamma>>(context, src, dest, trans, extra);
}

template <bool UseGamma>
void CopyNonInterlacedRGB16(const TRowContext& context, const std::uint8_t* src, std::uint8_t* dest,
                            std::uint8_t* trans, std::uint8_t* extra)
{
    CopyPixelsNonInterlaced<TPixelRGB16<UseGamma>>(context, src, dest, trans, extra);
}

inline void CopyNonInterlacedGrayscaleAlpha8(const TRowContext& context, const std::uint8_t* src,
                                             std::uint8_t* dest, std::uint8_t* trans, std::uint8_t* extra)
{
    CopyPixelsNonInterlaced<TPixelGrayscaleAlpha8>(context, src, dest, trans, extra);
}

inline void CopyNonInterlacedGrayscaleAlpha16(const TRowContext& context, const std::uint8_t* src,
                                              std::uint8_t* dest, std::uint8_t* trans, std::uint8_t* extra)
{
    CopyPixelsNonInterlaced<TPixelGrayscaleAlpha16>(context, src, dest, trans, extra);
}

template <bool UseGamma>
void CopyNonInterlacedRGBAlpha8(const TRowContext& context, const std::uint8_t* src, std::uint8_t* dest,
                                std::uint8_t* trans, std::uint8_t* extra)
{
    CopyPixelsNonInterlaced<TPixelRGBAlpha8<UseGamma>>(context, src, dest, trans, extra);
}

template <bool UseGamma>
void CopyNonInterlacedRGBAlpha16(const TRowContext& context, const std::uint8_t* src, std::uint8_t* dest,
                                 std::uint8_t* trans, std::uint8_t* extra)
{
    CopyPixelsNonInterlaced<TPixelRGBAlpha16<UseGamma>>(context, src, dest, trans, extra);
}

// The Adam7 routines ------------------------------------------------------------------------
// Packed pixels are ORed into their place: the store is all zero before decoding and every
// pixel belongs to exactly one pass. Bits of the scanline beyond the image width are not used.

// BitDepth 1, 4 or 8 bits per pixel, most significant first in both scanline and row.
template <unsigned BitDepth>
void CopyInterlacedPacked(const TRowContext& context, int pass, const std::uint8_t* src, std::uint8_t* dest)
{
    constexpr unsigned PixelsPerByte = 8 / BitDepth;
    constexpr unsigned Mask = unsigned(BitTable[BitDepth]);
    static_assert(Mask == (1u << BitDepth) - 1 && unsigned(StartBit[BitDepth]) == 8 - BitDepth);
    const TAdam7Pass& p = Adam7Passes[std::size_t(pass)];
    std::int64_t c = p.ColumnStart;
    for (std::size_t i = 0; i < context.RowBytes && c < context.Width; ++i) {
        const unsigned s = src[i];
        for (unsigned k = 0; k < PixelsPerByte && c < context.Width; ++k, c += p.ColumnIncrement) {
            const unsigned value = (s >> (StartBit[BitDepth] - BitDepth * k)) & Mask;
            const std::uint64_t bit = std::uint64_t(c) * BitDepth;
            dest[bit / 8] = std::uint8_t(dest[bit / 8] | value << (8 - BitDepth - bit % 8));
        }
    }
}

template <unsigned BitDepth>
void CopyInterlacedPalette148(const TRowContext& context, int pass, const std::uint8_t* src, std::uint8_t* dest,
                              std::uint8_t*, std::uint8_t*)
{
    CopyInterlacedPacked<BitDepth>(context, pass, src, dest);
}

// Four 2-bit pixels per scanline byte, each to the 4-bit pixel of its column.
template <unsigned Factor>
void CopyInterlacedTwoBit(const TRowContext& context, int pass, const std::uint8_t* src, std::uint8_t* dest)
{
    const TAdam7Pass& p = Adam7Passes[std::size_t(pass)];
    std::int64_t c = p.ColumnStart;
    for (std::size_t i = 0; i < context.RowBytes && c < context.Width; ++i) {
        const unsigned s = src[i];
        for (int shift = 6; shift >= 0 && c < context.Width; shift -= 2, c += p.ColumnIncrement) {
            const unsigned value = ((s >> shift) & 3) * Factor;
            dest[c / 2] = std::uint8_t(dest[c / 2] | value << ((c % 2) == 0 ? 4 : 0));
        }
    }
}

inline void CopyInterlacedPalette2(const TRowContext& context, int pass, const std::uint8_t* src,
                                   std::uint8_t* dest, std::uint8_t*, std::uint8_t*)
{
    CopyInterlacedTwoBit<1>(context, pass, src, dest);
}

inline void CopyInterlacedGray2(const TRowContext& context, int pass, const std::uint8_t* src, std::uint8_t* dest,
                                std::uint8_t*, std::uint8_t*)
{
    CopyInterlacedTwoBit<5>(context, pass, src, dest);
}

inline void CopyInterlacedGrayscale16(const TRowContext& context, int pass, const std::uint8_t* src,
                                      std::uint8_t* dest, std::uint8_t* trans, std::uint8_t* extra)
{
    CopyPixelsInterlaced<TPixelGrayscale16>(context, pass, src, dest, trans, extra);
}

template <bool UseGamma>
void CopyInterlacedRGB8(const TRowContext& context, int pass, const std::uint8_t* src, std::uint8_t* dest,
                        std::uint8_t* trans, std::uint8_t* extra)
{
    CopyPixelsInterlaced<TPixelRGB8<UseGamma>>(context, pass, src, dest, trans, extra);
}

template <bool UseGamma>
void CopyInterlacedRGB16(const TRowContext& context, int pass, const std::uint8_t* src, std::uint8_t* dest,
                         std::uint8_t* trans, std::uint8_t* extra)
{
    CopyPixelsInterlaced<TPixelRGB16<UseGamma>>(context, pass, src, dest, trans, extra);
}

inline void CopyInterlacedGrayscaleAlpha8(const TRowContext& context, int pass, const std::uint8_t* src,
                                          std::uint8_t* dest, std::uint8_t* trans, std::uint8_t* extra)
{
    CopyPixelsInterlaced<TPixelGrayscaleAlpha8>(context, pass, src, dest, trans, extra);
}

inline void CopyInterlacedGrayscaleAlpha16(const TRowContext& context, int pass, const std::uint8_t* src,
                                           std::uint8_t* dest, std::uint8_t* trans, std::uint8_t* extra)
{
    CopyPixelsInterlaced<TPixelGrayscaleAlpha16>(context, pass, src, dest, trans, extra);
}

template <bool UseGamma>
void CopyInterlacedRGBAlpha8(const TRowContext& context, int pass, const std::uint8_t* src, std::uint8_t* dest,
                             std::uint8_t* trans, std::uint8_t* extra)
{
    CopyPixelsInterlaced<TPixelRGBAlpha8<UseGamma>>(context, pass, src, dest, trans, extra);
}

template <bool UseGamma>
void CopyInterlacedRGBAlpha16(const TRowContext& context, int pass, const std::uint8_t* src, std::uint8_t* dest,
                              std::uint8_t* trans, std::uint8_t* extra)
{
    CopyPixelsInterlaced<TPixelRGBAlpha16<UseGamma>>(context, pass, src, dest, trans, extra);
}

// Routine selection ---------------------------------------------------------------------------

// The pair of routines of one colour-type and bit-depth group.
struct TCopyRoutines {
    TCopyNonInterlaced NonInterlaced = nullptr;
    TCopyInterlaced Interlaced = nullptr;
};

// The routines for a colour type and bit depth; both empty for a pair without routines.
// identityGamma picks the instances without table look-ups.
inline TCopyRoutines SelectCopyRoutines(std::uint8_t colorType, std::uint8_t bitDepth, bool identityGamma)
{
    const auto colour = [identityGamma](TCopyNonInterlaced withGamma, TCopyNonInterlaced without,
                                        TCopyInterlaced interlacedWithGamma, TCopyInterlaced interlacedWithout) {
        return identityGamma ? TCopyRoutines{without, interlacedWithout}
                             : TCopyRoutines{withGamma, interlacedWithGamma};
    };
    switch (colorType) {
    case 0:   // grey
    case 3:   // palette
        switch (bitDepth) {
        case 1: return {CopyNonInterlacedPalette148, CopyInterlacedPalette148<1>};
        case 4: return {CopyNonInterlacedPalette148, CopyInterlacedPalette148<4>};
        case 8: return {CopyNonInterlacedPalette148, CopyInterlacedPalette148<8>};
        case 2:
            return colorType == 3 ? TCopyRoutines{CopyNonInterlacedPalette2, CopyInterlacedPalette2}
                                  : TCopyRoutines{CopyNonInterlacedGray2, CopyInterlacedGray2};
        // A 16-bit palette image, which PNG forbids, is read as 16-bit grey.
        case 16: return {CopyNonInterlacedGrayscale16, CopyInterlacedGrayscale16};
        default: return {};
        }
    case 2:   // RGB
        switch (bitDepth) {
        case 8:
            return colour(CopyNonInterlacedRGB8<true>, CopyNonInterlacedRGB8<false>, CopyInterlacedRGB8<true>,
                          CopyInterlacedRGB8<false>);
        case 16:
            return colour(CopyNonInterlacedRGB16<true>, CopyNonInterlacedRGB16<false>, CopyInterlacedRGB16<true>,
                          CopyInterlacedRGB16<false>);
        default: return {};
        }
    case 4:   // grey and alpha
        switch (bitDepth) {
        case 8: return {CopyNonInterlacedGrayscaleAlpha8, CopyInterlacedGrayscaleAlpha8};
        case 16: return {CopyNonInterlacedGrayscaleAlpha16, CopyInterlacedGrayscaleAlpha16};
        default: return {};
        }
    case 6:   // RGBA
        switch (bitDepth) {
        case 8:
            return colour(CopyNonInterlacedRGBAlpha8<true>, CopyNonInterlacedRGBAlpha8<false>,
                          CopyInterlacedRGBAlpha8<true>, CopyInterlacedRGBAlpha8<false>);
        case 16:
            return colour(CopyNonInterlacedRGBAlpha16<true>, CopyNonInterlacedRGBAlpha16<false>,
                          CopyInterlacedRGBAlpha16<true>, CopyInterlacedRGBAlpha16<false>);
        default: return {};
        }
    default:
        return {};
    }
}

} // namespace Imaging::ImageDataReading
