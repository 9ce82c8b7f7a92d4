// The conversion routines of the image data reader, made from the store's layout
// (StoreLayout.h) as the writer's are: one per layout, in straight and Adam7 row order, each
// turning one unfiltered scanline into the pixel store. Private to the reader; kept apart
// because it is the pixel-format half of reading, while the reader itself deals with streams,
// zlib and rows.
#pragma once

#include "Imaging/PNGImage/Interlace.h"
#include "Imaging/PNGImage/StoreLayout.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace Imaging::ImageDataReading {

using StoreLayout::TByteLayout;
using StoreLayout::TPixelByte;
using StoreLayout::TPlane;
using StoreLayout::TStoreLayout;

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

// Whole-byte pixels (8 and 16 bits per sample) ---------------------------------------------

// The rows a whole-byte routine writes, in locals of the routine: its stores may not alias
// them then, so they stay in registers.
struct TPlaneRows {
    std::uint8_t* Main;
    std::uint8_t* Extra;
    std::uint8_t* Alpha;
    const std::uint8_t* Gamma;
};

// One file byte of a whole-byte pixel into the store byte the layout names for it: colour
// through the gamma table (unless it is the identity), the rest raw; a byte the store does not
// keep (the low byte of 16-bit alpha) is dropped.
template <TPixelByte Byte, std::uint8_t StoreBytes, bool Gamma>
inline void StoreByte(TPlaneRows rows, std::int64_t c, std::uint8_t value)
{
    if constexpr (!Byte.Kept) {
        return;
    } else if constexpr (Byte.Plane == TPlane::Alpha) {
        rows.Alpha[c] = value;
    } else {
        std::uint8_t* plane = Byte.Plane == TPlane::Main ? rows.Main : rows.Extra;
        if constexpr (Byte.Gamma && Gamma)
            value = rows.Gamma[value];
        plane[c * StoreBytes + Byte.At] = value;
    }
}

template <TByteLayout Layout, bool Gamma, std::size_t... I>
inline void StorePixel(TPlaneRows rows, std::int64_t c, const std::uint8_t* s, std::index_sequence<I...>)
{
    (StoreByte<Layout.Bytes[I], Layout.StoreBytes, Gamma>(rows, c, s[I]), ...);
}

// The scanline's pixels, one after the other, to the columns first, first + step, ... The
// same description serves both row orders, so a pixel lands in the same bytes whether the
// image is interlaced or not.
template <TByteLayout Layout, bool Gamma>
inline void StorePixels(const TRowContext& context, std::int64_t first, std::int64_t step, const std::uint8_t* src,
                        std::uint8_t* dest, std::uint8_t* trans, std::uint8_t* extra)
{
    const TPlaneRows rows{dest, extra, trans, context.Gamma};
    const std::int64_t width = context.Width;
    for (std::int64_t c = first; c < width; c += step, src += Layout.FileBytes)
        StorePixel<Layout, Gamma>(rows, c, src, std::make_index_sequence<Layout.FileBytes>{});
}

template <TByteLayout Layout, bool Gamma>
void CopyBytesNonInterlaced(const TRowContext& context, const std::uint8_t* src, std::uint8_t* dest,
                            std::uint8_t* trans, std::uint8_t* extra)
{
    StorePixels<Layout, Gamma>(context, 0, 1, src, dest, trans, extra);
}

template <TByteLayout Layout, bool Gamma>
void CopyBytesInterlaced(const TRowContext& context, int pass, const std::uint8_t* src, std::uint8_t* dest,
                         std::uint8_t* trans, std::uint8_t* extra)
{
    const TAdam7Pass& p = Adam7Passes[std::size_t(pass)];
    StorePixels<Layout, Gamma>(context, p.ColumnStart, p.ColumnIncrement, src, dest, trans, extra);
}

// Packed pixels (1, 2, 4 and 8 bits, one sample) --------------------------------------------

// 1, 4 and 8 bits per pixel: a PNG scanline already has the layout of a stored row, unused
// low bits of the last byte included.
inline void CopyPackedNonInterlaced(const TRowContext& context, const std::uint8_t* src, std::uint8_t* dest,
                                    std::uint8_t*, std::uint8_t*)
{
    std::memcpy(dest, src, context.RowBytes);
}

// Each scanline byte of 2-bit pixels (four of them, the first in the top bits) becomes two
// stored bytes of two 4-bit pixels each, through a table of the 256 byte values; the factor is
// the layout's Widen. The last scanline byte is widened whole, so the row gets 2 x RowBytes
// bytes (still within its padded length).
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
template <unsigned Factor>
inline constexpr TWidenTable WidenTable = MakeWidenTable(Factor);

template <unsigned Factor>
void CopyTwoBitNonInterlaced(const TRowContext& context, const std::uint8_t* src, std::uint8_t* dest,
                             std::uint8_t*, std::uint8_t*)
{
    const TWidenTable& table = WidenTable<Factor>;
    for (std::size_t i = 0; i < context.RowBytes; ++i) {
        const std::uint16_t pair = table[src[i]];
        dest[2 * i] = std::uint8_t(pair);
        dest[2 * i + 1] = std::uint8_t(pair >> 8);
    }
}

// The Adam7 routines of packed pixels OR them into their place: the store is all zero before
// decoding and every pixel belongs to exactly one pass. Bits of the scanline beyond the image
// width are not used.

// BitDepth 1, 4 or 8 bits per pixel, most significant first in both scanline and row.
template <unsigned BitDepth>
void CopyPackedInterlaced(const TRowContext& context, int pass, const std::uint8_t* src, std::uint8_t* dest,
                          std::uint8_t*, std::uint8_t*)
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

// Four 2-bit pixels per scanline byte, each widened to the 4-bit pixel of its column.
template <unsigned Factor>
void CopyTwoBitInterlaced(const TRowContext& context, int pass, const std::uint8_t* src, std::uint8_t* dest,
                          std::uint8_t*, std::uint8_t*)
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

// Routine selection ---------------------------------------------------------------------------

// The pair of routines of one layout.
struct TCopyRoutines {
    TCopyNonInterlaced NonInterlaced = nullptr;
    TCopyInterlaced Interlaced = nullptr;
};

// The routines of each layout of StoreLayout::Layouts, with and without the gamma look-up.
template <std::size_t Index, bool Gamma>
constexpr TCopyRoutines RoutinesOf()
{
    constexpr const TStoreLayout& layout = StoreLayout::Layouts[Index];
    if constexpr (StoreLayout::WholeBytePixels(layout))
        return {&CopyBytesNonInterlaced<*layout.Bytes, Gamma>, &CopyBytesInterlaced<*layout.Bytes, Gamma>};
    else if constexpr (layout.Widen != 0)
        return {&CopyTwoBitNonInterlaced<layout.Widen>, &CopyTwoBitInterlaced<layout.Widen>};
    else
        return {&CopyPackedNonInterlaced, &CopyPackedInterlaced<layout.StoredBits>};
}

template <bool Gamma, std::size_t... Index>
constexpr std::array<TCopyRoutines, sizeof...(Index)> MakeCopyRoutines(std::index_sequence<Index...>)
{
    return {RoutinesOf<Index, Gamma>()...};
}

inline constexpr auto CopyRoutinesWithGamma =
    MakeCopyRoutines<true>(std::make_index_sequence<StoreLayout::Layouts.size()>{});
inline constexpr auto CopyRoutinesWithoutGamma =
    MakeCopyRoutines<false>(std::make_index_sequence<StoreLayout::Layouts.size()>{});

// The routines of a layout; identityGamma picks the instances without table look-ups.
inline TCopyRoutines SelectCopyRoutines(const TStoreLayout& layout, bool identityGamma)
{
    const auto index = std::size_t(&layout - StoreLayout::Layouts.data());
    return identityGamma ? CopyRoutinesWithoutGamma[index] : CopyRoutinesWithGamma[index];
}

} // namespace Imaging::ImageDataReading
