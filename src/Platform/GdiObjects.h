// What the parts of the graphics stand-in share: its objects, the registry that owns them
// (GdiRegistry.cpp), bitmaps and their memory (GdiBitmaps.cpp) and the raster engine that
// transfers pixels between them (GdiRaster.cpp). Private to the platform.
#pragma once

#include "Platform/Gdi.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace Platform {

namespace GdiDetail {

enum class TObjectKind { Bitmap, Palette };

} // namespace GdiDetail

struct HGDIOBJ__ {
    explicit HGDIOBJ__(GdiDetail::TObjectKind kind) : Kind(kind) {}
    virtual ~HGDIOBJ__() = default;
    HGDIOBJ__(const HGDIOBJ__&) = delete;
    HGDIOBJ__& operator=(const HGDIOBJ__&) = delete;
    const GdiDetail::TObjectKind Kind;
    bool Stock = false;
};

namespace GdiDetail {

struct TBitmapObject final : HGDIOBJ__ {
    TBitmapObject() : HGDIOBJ__(TObjectKind::Bitmap) {}
    int Width = 0;
    int Height = 0;
    int BitsPerPixel = 0;
    bool TopDown = false;
    std::size_t Stride = 0;
    TZeroedMemory Memory;
    std::vector<RGBQUAD> Colors;   // 1, 4 and 8 bits only
    HDC SelectedIn = nullptr;
    bool DeletePending = false;    // DeleteObject came while selected: goes with DeleteDC
};

struct TPaletteObject final : HGDIOBJ__ {
    TPaletteObject() : HGDIOBJ__(TObjectKind::Palette) {}
    std::vector<PALETTEENTRY> Entries;
};

} // namespace GdiDetail

struct HDC__ {
    GdiDetail::TBitmapObject* Bitmap = nullptr;
    std::unique_ptr<GdiDetail::TBitmapObject> Surface;   // the screen's own surface
    HPALETTE Palette = nullptr;
    COLORREF BkColor = RGB(255, 255, 255);
    COLORREF TextColor = RGB(0, 0, 0);
    COLORREF BrushColor = RGB(255, 255, 255);
    int StretchMode = BLACKONWHITE;
    bool Screen = false;
};

namespace GdiDetail {

// Colours ------------------------------------------------------------------------------------

constexpr RGBQUAD Quad(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    return RGBQUAD{b, g, r, 0};
}

constexpr COLORREF QuadColor(const RGBQUAD& q)
{
    return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
}

// The 20 colours the platform reserves: 10 at the start, 10 at the end of a 256-entry palette.
inline constexpr std::array<RGBQUAD, 20> SystemColors{{
    Quad(0, 0, 0), Quad(128, 0, 0), Quad(0, 128, 0), Quad(128, 128, 0), Quad(0, 0, 128),
    Quad(128, 0, 128), Quad(0, 128, 128), Quad(192, 192, 192), Quad(192, 220, 192), Quad(166, 202, 240),
    Quad(255, 251, 240), Quad(160, 160, 164), Quad(128, 128, 128), Quad(255, 0, 0), Quad(0, 255, 0),
    Quad(255, 255, 0), Quad(0, 0, 255), Quad(255, 0, 255), Quad(0, 255, 255), Quad(255, 255, 255),
}};

inline constexpr std::array<RGBQUAD, 16> VgaColors{{
    Quad(0, 0, 0), Quad(128, 0, 0), Quad(0, 128, 0), Quad(128, 128, 0),
    Quad(0, 0, 128), Quad(128, 0, 128), Quad(0, 128, 128), Quad(192, 192, 192),
    Quad(128, 128, 128), Quad(255, 0, 0), Quad(0, 255, 0), Quad(255, 255, 0),
    Quad(0, 0, 255), Quad(255, 0, 255), Quad(0, 255, 255), Quad(255, 255, 255),
}};

inline constexpr std::array<RGBQUAD, 2> MonoColors{{Quad(0, 0, 0), Quad(255, 255, 255)}};

// System colours 0-9, the 6x6x6 colour cube, 20 greys that the cube lacks, system colours 10-19.
const std::array<RGBQUAD, 256>& HalftoneColors();

// Registry (GdiRegistry.cpp) -------------------------------------------------------------------

struct TRegistry {
    std::mutex Lock;
    std::unordered_map<const void*, std::unique_ptr<HGDIOBJ__>> Objects;
    std::unordered_map<const void*, std::unique_ptr<HDC__>> Contexts;
    TBitmapObject* StockBitmap = nullptr;
    TPaletteObject* StockPalette = nullptr;

    TRegistry();
};

TRegistry& Registry();
HGDIOBJ Register(std::unique_ptr<HGDIOBJ__> object);
// Lookups under the lock. The caller must hold registry.Lock.
HDC__* FindContextLocked(TRegistry& registry, HDC dc);
HGDIOBJ__* FindObjectLocked(TRegistry& registry, HGDIOBJ object);
// Lookups that take the lock themselves.
HDC__* FindContext(HDC dc);
TBitmapObject* FindBitmap(HGDIOBJ object);
TPaletteObject* FindPalette(HGDIOBJ object);

// Bitmaps (GdiBitmaps.cpp) ---------------------------------------------------------------------

bool ValidDepth(int bitsPerPixel);
// Row size padded to 4 bytes, 0 when the size cannot be represented.
std::uint64_t StrideOf(std::int64_t width, int bitsPerPixel);
std::unique_ptr<TBitmapObject> NewBitmap(int width, int height, int bitsPerPixel, bool topDown);
UINT TableSize(const BITMAPINFOHEADER& header);

// Raster engine (GdiRaster.cpp) ----------------------------------------------------------------

// A view of pixel memory that transfers work on.
struct TSurface {
    int Width = 0;
    int Height = 0;
    int BitsPerPixel = 0;
    bool TopDown = true;
    std::size_t Stride = 0;
    std::uint8_t* Bits = nullptr;      // only read when the surface is a source
    const RGBQUAD* Colors = nullptr;
    int ColorCount = 0;

    std::uint8_t* Row(int y) const
    {
        return Bits + Stride * std::size_t(TopDown ? y : Height - 1 - y);
    }
    bool Indexed() const { return BitsPerPixel <= 8; }
};

TSurface SurfaceOf(const TBitmapObject& bitmap);
// A surface over DIB bits described by info; false when the description is unusable.
bool SurfaceOf(const BITMAPINFO& info, const void* bits, TSurface& surface);

constexpr std::uint8_t Rop3Of(DWORD rop) { return std::uint8_t(rop >> 16); }

// How source values become target values.
struct TTransferColors {
    bool ContextColors = false;       // BitBlt family: monochrome <-> colour through the contexts
    COLORREF SourceBk = RGB(255, 255, 255);
    COLORREF TargetText = RGB(0, 0, 0);
    COLORREF TargetBk = RGB(255, 255, 255);
    COLORREF Brush = RGB(255, 255, 255);
    bool HasTransparent = false;
    COLORREF Transparent = 0;
};

// Which target pixels a transfer touches and which source pixel each one reads.
struct TAxis {
    int First = 0;              // first target coordinate
    int Count = 0;
    bool Unit = false;          // source = Source[0] + k (no stretch, no mirror)
    std::vector<int> Source;    // source coordinate of target First + k
};

// Clips the target span [start, start + extent) to [0, targetLimit); with a source, also drops
// the pixels whose source lies outside [0, sourceLimit). False when nothing remains.
bool MapAxis(int start, int extent, int sourceStart, int sourceExtent, int targetLimit, int sourceLimit,
             bool withSource, TAxis& axis);
void Transfer(const TSurface& target, const TAxis& xs, const TAxis& ys, const TSurface* source,
              std::uint8_t rop3, const TTransferColors& colors);

} // namespace GdiDetail

} // namespace Platform
