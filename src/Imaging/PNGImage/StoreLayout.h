// The pixel store's layout, written down once: for each colour type and bit depth the component
// holds, the planes that exist and which of their bytes each byte of a file pixel goes to
// (docs/pixel-store.md draws it). The reader, the writer, GetPixelInfo and the transparency
// code read these tables instead of spelling the layout out each.
//
// The store of an image has up to three planes of the image's size, rows bottom-up, each row
// padded to 4 bytes:
// - main: the platform bitmap. Packed indices or grey levels of 1, 4 or 8 bits as the file
//   packs them (2-bit samples widened to 4 bits), or blue, green, red bytes (24 bits) for
//   colour; the high byte of 16-bit samples.
// - extra: the low bytes of 16-bit samples, laid out like the main plane's bytes.
// - alpha: one byte per pixel, the alpha sample (its high byte at 16 bits).
// Colour samples (RGB and RGBA) go through the image's gamma table when read and through its
// inverse when written; grey, indices and alpha are kept as the file has them.
#pragma once

#include "Imaging/PNGImage/Chunks/ChunkIHDR.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace Imaging::StoreLayout {

enum class TPlane : std::uint8_t { Main, Extra, Alpha };

// One byte of a whole-byte file pixel and the store byte it lives in.
struct TPixelByte {
    TPlane Plane = TPlane::Main;
    std::uint8_t At = 0;    // byte of the pixel in its plane (colour: 0 blue, 1 green, 2 red)
    bool Gamma = false;     // a colour sample byte: through the gamma table (read), its inverse (written)
    bool Kept = true;       // false for the low byte of 16-bit alpha: the store keeps the high byte
                            // only; a save writes that byte again in its place (a x 257)
};

// The pixels of 8 and 16 bits per sample: the file's bytes of one pixel, in file order.
struct TByteLayout {
    std::uint8_t FileBytes = 0;    // bytes of a pixel in the file
    std::uint8_t StoreBytes = 0;   // bytes of a pixel in the main and extra planes: 1 grey, 3 colour
    std::array<TPixelByte, 8> Bytes{};
};

namespace Detail {
constexpr TPixelByte M(std::uint8_t at, bool gamma = false) { return {TPlane::Main, at, gamma, true}; }
constexpr TPixelByte E(std::uint8_t at, bool gamma = false) { return {TPlane::Extra, at, gamma, true}; }
constexpr TPixelByte A(bool kept = true) { return {TPlane::Alpha, 0, false, kept}; }
} // namespace Detail

// Yh Yl -> main Yh, extra Yl
inline constexpr TByteLayout Grayscale16Bytes{2, 1, {Detail::M(0), Detail::E(0)}};
// R G B -> main B' G' R' (' : through the gamma table)
inline constexpr TByteLayout RGB8Bytes{3, 3, {Detail::M(2, true), Detail::M(1, true), Detail::M(0, true)}};
// Rh Rl Gh Gl Bh Bl -> main Bh' Gh' Rh', extra Bl' Gl' Rl'
inline constexpr TByteLayout RGB16Bytes{6, 3, {Detail::M(2, true), Detail::E(2, true), Detail::M(1, true),
                                          Detail::E(1, true), Detail::M(0, true), Detail::E(0, true)}};
// Y A -> main Y, alpha A
inline constexpr TByteLayout GrayscaleAlpha8Bytes{2, 1, {Detail::M(0), Detail::A()}};
// Yh Yl Ah Al -> main Yh, extra Yl, alpha Ah; Al is not kept
inline constexpr TByteLayout GrayscaleAlpha16Bytes{4, 1, {Detail::M(0), Detail::E(0), Detail::A(), Detail::A(false)}};
// R G B A -> main B' G' R', alpha A
inline constexpr TByteLayout RGBAlpha8Bytes{4, 3, {Detail::M(2, true), Detail::M(1, true), Detail::M(0, true), Detail::A()}};
// Rh Rl Gh Gl Bh Bl Ah Al -> as RGB16, alpha Ah; Al is not kept
inline constexpr TByteLayout RGBAlpha16Bytes{8, 3, {Detail::M(2, true), Detail::E(2, true), Detail::M(1, true),
                                               Detail::E(1, true), Detail::M(0, true), Detail::E(0, true),
                                               Detail::A(), Detail::A(false)}};

// The conversion routines a layout is read and written with, named by the pixels they take:
// the suffix of the reader's CopyNonInterlaced... and CopyInterlaced... routines (Palette148:
// 1, 4 or 8 bits of an index or a grey level as the file packs them; Gray2 and Palette2: 2-bit
// samples widened; the others whole-byte pixels). The routines themselves are made from the
// rows of Layouts (ImageDataReaderRoutines.h, ImageDataWriter.cpp).
enum class TRoutines : std::uint8_t {
    Palette148,
    Palette2,
    Gray2,
    Grayscale16,
    RGB8,
    RGB16,
    GrayscaleAlpha8,
    GrayscaleAlpha16,
    RGBAlpha8,
    RGBAlpha16,
};

// The store of one colour type and bit depth.
struct TStoreLayout {
    TRoutines Routines = TRoutines::Palette148;
    std::uint8_t ColorType = 0;
    std::uint8_t BitDepth = 0;
    std::uint8_t StoredBits = 0;    // bits of a pixel in the main plane: 1, 4, 8 or 24
    std::uint8_t FilterUnit = 0;    // bytes the row filters look back: a whole file pixel, at least 1
    std::uint8_t Widen = 0;         // 2-bit samples, stored as 4 bits: the factor (indices 1; grey 5,
                                    // bit replication onto 0..15); 0 for every other depth
    bool Palette = false;           // the main plane has a colour table: the palette, or a grey ramp
    bool Extra = false;             // an extra plane of low bytes
    bool Alpha = false;             // an alpha plane
    bool Written = true;            // a save writes it (a 16-bit palette image is only read, as grey)
    bool KeyMarks = false;          // a transparent colour is told by marks (one byte per pixel) that the
                                    // reader sets when the samples go through a gamma table other than
                                    // the identity, which can map several file values to one stored byte
    const TByteLayout* Bytes = nullptr;   // whole-byte pixels; nullptr: packed, the main plane holds
                                          // the file's packing (2-bit samples widened)
};

// Every pair the component reads; pairs not listed (RGB below 8 bits, depths PNG does not name)
// have no store.
inline constexpr std::array<TStoreLayout, 16> Layouts{{
    // routines              colour type           depth bits unit widen palette extra alpha written keymarks bytes
    {TRoutines::Palette148,       COLOR_GRAYSCALE,      1,  1,  1, 0, true,  false, false, true,  false, nullptr},
    {TRoutines::Gray2,            COLOR_GRAYSCALE,      2,  4,  1, 5, true,  false, false, true,  false, nullptr},
    {TRoutines::Palette148,       COLOR_GRAYSCALE,      4,  4,  1, 0, true,  false, false, true,  false, nullptr},
    {TRoutines::Palette148,       COLOR_GRAYSCALE,      8,  8,  1, 0, true,  false, false, true,  false, nullptr},
    {TRoutines::Grayscale16,      COLOR_GRAYSCALE,      16, 8,  2, 0, true,  true,  false, true,  false, &Grayscale16Bytes},
    {TRoutines::RGB8,             COLOR_RGB,            8,  24, 3, 0, false, false, false, true,  true,  &RGB8Bytes},
    {TRoutines::RGB16,            COLOR_RGB,            16, 24, 6, 0, false, true,  false, true,  true,  &RGB16Bytes},
    {TRoutines::Palette148,       COLOR_PALETTE,        1,  1,  1, 0, true,  false, false, true,  false, nullptr},
    {TRoutines::Palette2,         COLOR_PALETTE,        2,  4,  1, 1, true,  false, false, true,  false, nullptr},
    {TRoutines::Palette148,       COLOR_PALETTE,        4,  4,  1, 0, true,  false, false, true,  false, nullptr},
    {TRoutines::Palette148,       COLOR_PALETTE,        8,  8,  1, 0, true,  false, false, true,  false, nullptr},
    {TRoutines::Grayscale16,      COLOR_PALETTE,        16, 8,  1, 0, true,  true,  false, false, false, &Grayscale16Bytes},
    {TRoutines::GrayscaleAlpha8,  COLOR_GRAYSCALEALPHA, 8,  8,  2, 0, true,  false, true,  true,  false, &GrayscaleAlpha8Bytes},
    {TRoutines::GrayscaleAlpha16, COLOR_GRAYSCALEALPHA, 16, 8,  4, 0, true,  true,  true,  true,  false, &GrayscaleAlpha16Bytes},
    {TRoutines::RGBAlpha8,        COLOR_RGBALPHA,       8,  24, 4, 0, false, false, true,  true,  false, &RGBAlpha8Bytes},
    {TRoutines::RGBAlpha16,       COLOR_RGBALPHA,       16, 24, 8, 0, false, true,  true,  true,  false, &RGBAlpha16Bytes},
}};

// The layout of a pair; nullptr when the component has none for it.
constexpr const TStoreLayout* Find(std::uint8_t colorType, std::uint8_t bitDepth)
{
    for (const TStoreLayout& layout : Layouts)
        if (layout.ColorType == colorType && layout.BitDepth == bitDepth)
            return &layout;
    return nullptr;
}

// Whole-byte pixels are those of 16 bits and of several samples: exactly the layouts whose
// Bytes is set. Told from the colour type and depth, so that it is a constant expression (GCC's
// undefined-behaviour sanitizer makes the comparison of an object's address with nullptr none);
// a wrong answer fails to compile or fails the reader's and writer's tests.
constexpr bool WholeBytePixels(const TStoreLayout& layout)
{
    return layout.BitDepth == 16 || !(layout.ColorType == COLOR_GRAYSCALE || layout.ColorType == COLOR_PALETTE);
}

// The routines named in a row fit its pixels: packed ones with no byte layout, the 2-bit ones
// with a widening factor, whole-byte ones with a byte layout.
constexpr bool RoutinesFit(const TStoreLayout& layout)
{
    switch (layout.Routines) {
    case TRoutines::Palette148: return !WholeBytePixels(layout) && layout.Widen == 0;
    case TRoutines::Palette2:
    case TRoutines::Gray2: return !WholeBytePixels(layout) && layout.Widen != 0;
    default: return WholeBytePixels(layout) && layout.Widen == 0;
    }
}
static_assert([] {
    for (const TStoreLayout& layout : Layouts)
        if (!RoutinesFit(layout))
            return false;
    return true;
}());

// Bits of one pixel of a file's rows: packed layouts hold one sample of BitDepth bits.
constexpr unsigned FileBits(const TStoreLayout& layout)
{
    return layout.Bytes ? 8u * layout.Bytes->FileBytes : layout.BitDepth;
}

// Bits of one pixel of the rows a save writes: 2-bit samples go out as they are stored, in
// 4 bits; whole-byte pixels as the file has them.
constexpr unsigned WrittenBits(const TStoreLayout& layout)
{
    return layout.Bytes ? 8u * layout.Bytes->FileBytes : layout.StoredBits;
}

// Bytes of a main- or extra-plane pixel (1 or 3) and the plane's byte of column c for a
// byte of a whole-byte pixel.
constexpr std::size_t StoreOffset(const TByteLayout& layout, const TPixelByte& byte, std::int64_t c)
{
    return byte.Plane == TPlane::Alpha ? std::size_t(c) : std::size_t(c) * layout.StoreBytes + byte.At;
}

} // namespace Imaging::StoreLayout
