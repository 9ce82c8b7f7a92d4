// The graphics stand-in: objects live in a registry guarded by a mutex; pixel work happens
// outside the lock, on the object the calling thread owns for the moment.
//
// Conventions of this implementation:
// - Pixel values are handled in the target's own format: an index for 1, 4 and 8 bits, the
//   bytes B, G, R (, A) read little-endian (0xAARRGGBB) for 24 and 32 bits.
// - Coordinates of every transfer count rows from the top of the picture, whatever the row
//   order of the memory (also the source rectangle of StretchDIBits).
// - Stretching picks the source pixel under the centre of each target pixel:
//   source = start + floor((2i + 1) * sourceExtent / (2 * targetExtent)).
// - A negative extent spans the pixels [x + extent, x); when the signs of the target and
//   source extents differ the picture is mirrored on that axis.
// - "Monochrome" is a 1-bit bitmap whose colour table is black, white. BitBlt/StretchBlt
//   convert it with the target context's text (0) and background (1) colours, and convert
//   colours into it by comparing with the source context's background colour. StretchDIBits
//   and GetDIBits use colour tables only (nearest entry).
// - Device bitmaps (CreateBitmap, CreateCompatibleBitmap, CreateDIBitmap) are stored bottom-up,
//   so the sign of BITMAP::bmHeight always tells the row order of bmBits.
#include "Platform/Gdi.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sys/mman.h>

namespace Platform {

namespace GdiDetail {

enum class TObjectKind { Bitmap, Palette };

} // namespace GdiDetail

struct HGDIOBJ__ {
    explicit HGDIOBJ__(GdiDetail::TObjectKind kind) : Kind(kind) {}
    virtual ~HGDIOBJ__() = default;
    HGDIOBJ__(const HGDIOBJ__&) = delete;
    HGDIOBJ__& operator=(const HGDIOBJ__&) = delete;
    // Kind is fixed when the object is built. It is checked before every static_cast to
    // TBitmapObject or TPaletteObject.
    const GdiDetail::TObjectKind Kind;
    // Stock objects are created once by the registry. DeleteObject reports success for them
    // without freeing them. A stock bitmap never gets SelectedIn set, so any number of contexts
    // can hold it at once.
    bool Stock = false;
};

namespace GdiDetail {

// A bitmap owns a plane of Stride * Height bytes, zeroed at creation. Its rows are stored top-down
// or bottom-up as TopDown says.
struct TBitmapObject final : HGDIOBJ__ {
    TBitmapObject() : HGDIOBJ__(TObjectKind::Bitmap) {}
    int Width = 0;
    int Height = 0;
    int BitsPerPixel = 0;
    bool TopDown = false;
    // Bytes per row, padded to a multiple of 4 by StrideOf.
    std::size_t Stride = 0;
    TZeroedMemory Memory;
    std::vector<RGBQUAD> Colors;   // 1, 4 and 8 bits only
    // The context this bitmap is selected into, or null. While it is set, SelectObject refuses to
    // select the bitmap into any other context.
    HDC SelectedIn = nullptr;
    bool DeletePending = false;    // DeleteObject came while selected: goes with DeleteDC
};

struct TPaletteObject final : HGDIOBJ__ {
    TPaletteObject() : HGDIOBJ__(TObjectKind::Palette) {}
    std::vector<PALETTEENTRY> Entries;
};

} // namespace GdiDetail

// A context's handle is its own address. Bitmap usually points at a registry-owned bitmap, the
// stock one right after creation. Only screen contexts from GetDC point it at their own Surface.
struct HDC__ {
    GdiDetail::TBitmapObject* Bitmap = nullptr;
    std::unique_ptr<GdiDetail::TBitmapObject> Surface;   // the screen's own surface
    // Only the handle is kept. RealizePalette looks it up in the registry again, so a palette
    // deleted after selection makes it return 0.
    HPALETTE Palette = nullptr;
    COLORREF BkColor = RGB(255, 255, 255);
    COLORREF TextColor = RGB(0, 0, 0);
    COLORREF BrushColor = RGB(255, 255, 255);
    // Stored and returned by SetStretchBltMode. No transfer in this file reads it: stretching
    // always takes the centre pixel.
    int StretchMode = BLACKONWHITE;
    bool Screen = false;
};

using GdiDetail::TBitmapObject;
using GdiDetail::TObjectKind;
using GdiDetail::TPaletteObject;

namespace {

// Planes up to this size come from the heap, where memory freed by the previous image is used
// again (cheaper than fresh pages, each of which faults on first touch); larger ones from
// anonymous pages.
constexpr std::size_t LargeBlock = std::size_t(16) << 20;
// Never ask the system for more than this for one plane (far beyond any real picture).
constexpr std::uint64_t MaxPlaneBytes = std::uint64_t(1) << 46;

constexpr RGBQUAD Quad(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    // RGBQUAD keeps blue first, so the arguments are stored in reverse order.
    return RGBQUAD{b, g, r, 0};
}

constexpr COLORREF QuadColor(const RGBQUAD& q)
{
    return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
}

// The 20 colours the platform reserves: 10 at the start, 10 at the end of a 256-entry palette.
constexpr std::array<RGBQUAD, 20> SystemColors{{
    Quad(0, 0, 0), Quad(128, 0, 0), Quad(0, 128, 0), Quad(128, 128, 0), Quad(0, 0, 128),
    Quad(128, 0, 128), Quad(0, 128, 128), Quad(192, 192, 192), Quad(192, 220, 192), Quad(166, 202, 240),
    Quad(255, 251, 240), Quad(160, 160, 164), Quad(128, 128, 128), Quad(255, 0, 0), Quad(0, 255, 0),
    Quad(255, 255, 0), Quad(0, 0, 255), Quad(255, 0, 255), Quad(0, 255, 255), Quad(255, 255, 255),
}};

constexpr std::array<RGBQUAD, 16> VgaColors{{
    Quad(0, 0, 0), Quad(128, 0, 0), Quad(0, 128, 0), Quad(128, 128, 0),
    Quad(0, 0, 128), Quad(128, 0, 128), Quad(0, 128, 128), Quad(192, 192, 192),
    Quad(128, 128, 128), Quad(255, 0, 0), Quad(0, 255, 0), Quad(255, 255, 0),
    Quad(0, 0, 255), Quad(255, 0, 255), Quad(0, 255, 255), Quad(255, 255, 255),
}};

constexpr std::array<RGBQUAD, 2> MonoColors{{Quad(0, 0, 0), Quad(255, 255, 255)}};

// System colours 0-9, the 6x6x6 colour cube, 20 greys that the cube lacks, system colours 10-19.
const std::array<RGBQUAD, 256>& HalftoneColors()
{
    // Built on the first call; C++ runs a function-local static's initialiser once, even when
    // callers race. The entries count 10 + 6*6*6 + 20 + 10 = 256, so n ends at exactly 256.
    static const std::array<RGBQUAD, 256> table = [] {
        std::array<RGBQUAD, 256> colors{};
        std::size_t n = 0;
        for (std::size_t i = 0; i < 10; ++i)
            colors[n++] = SystemColors[i];
        // Cube levels are multiples of 51, so index 0..5 gives 0, 51, 102, 153, 204 and 255.
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b)
                    colors[n++] = Quad(std::uint8_t(r * 51), std::uint8_t(g * 51), std::uint8_t(b * 51));
        for (int k = 0; k < 20; ++k) {
            // The grey levels run 17, 29, ... up to 245 at k = 19.
            const auto level = std::uint8_t(17 + 12 * k);
            colors[n++] = Quad(level, level, level);
        }
        for (std::size_t i = 10; i < 20; ++i)
            colors[n++] = SystemColors[i];
        return colors;
    }();
    return table;
}

// Registry -----------------------------------------------------------------------------------

std::unique_ptr<TBitmapObject> NewBitmap(int width, int height, int bitsPerPixel, bool topDown);

// Owns every object and every context. Lock guards both maps and the SelectedIn and DeletePending
// fields that selection and deletion change.
struct TRegistry {
    std::mutex Lock;
    std::unordered_map<const void*, std::unique_ptr<HGDIOBJ__>> Objects;
    std::unordered_map<const void*, std::unique_ptr<HDC__>> Contexts;
    TBitmapObject* StockBitmap = nullptr;
    TPaletteObject* StockPalette = nullptr;

    // CreateCompatibleDC selects the stock 1x1 monochrome bitmap into each new context. The stock
    // palette holds the 20 system colours.
    TRegistry()
    {
        auto bitmap = NewBitmap(1, 1, 1, false);
        bitmap->Colors.assign(MonoColors.begin(), MonoColors.end());
        bitmap->Stock = true;
        StockBitmap = bitmap.get();
        Objects.emplace(bitmap.get(), std::move(bitmap));

        auto palette = std::make_unique<TPaletteObject>();
        for (const RGBQUAD& q : SystemColors)
            palette->Entries.push_back(PALETTEENTRY{q.rgbRed, q.rgbGreen, q.rgbBlue, 0});
        palette->Stock = true;
        StockPalette = palette.get();
        Objects.emplace(palette.get(), std::move(palette));
    }
};

TRegistry& Registry()
{
    // Built on first use with thread-safe static initialisation, so the stock objects exist before
    // any lookup.
    static TRegistry registry;
    return registry;
}

HGDIOBJ Register(std::unique_ptr<HGDIOBJ__> object)
{
    // A failed creation passes through as a null handle, so creators can return
    // Register(NewBitmap(...)) directly.
    if (!object)
        return nullptr;
    // The handle is the object's address, read before the unique_ptr moves into the map.
    HGDIOBJ handle = object.get();
    TRegistry& registry = Registry();
    const std::lock_guard lock(registry.Lock);
    registry.Objects.emplace(handle, std::move(object));
    return handle;
}

// Lookups under the lock. The caller must hold registry.Lock.
HDC__* FindContextLocked(TRegistry& registry, HDC dc)
{
    // Returns the handle itself, because a context's handle is its address. An unknown pointer
    // gives null and is never dereferenced.
    return dc && registry.Contexts.count(dc) ? dc : nullptr;
}

HGDIOBJ__* FindObjectLocked(TRegistry& registry, HGDIOBJ object)
{
    return object && registry.Objects.count(object) ? object : nullptr;
}

// The lock is held only for the lookup. The pointer is used after the lock is released, so it
// stays valid only as long as no other thread deletes the context.
HDC__* FindContext(HDC dc)
{
    if (!dc)
        return nullptr;
    TRegistry& registry = Registry();
    const std::lock_guard lock(registry.Lock);
    return FindContextLocked(registry, dc);
}

TBitmapObject* FindBitmap(HGDIOBJ object)
{
    if (!object)
        return nullptr;
    TRegistry& registry = Registry();
    const std::lock_guard lock(registry.Lock);
    HGDIOBJ__* found = FindObjectLocked(registry, object);
    // A handle of the wrong kind gives null, so a palette passed as a bitmap is rejected.
    return found && found->Kind == TObjectKind::Bitmap ? static_cast<TBitmapObject*>(found) : nullptr;
}

TPaletteObject* FindPalette(HGDIOBJ object)
{
    if (!object)
        return nullptr;
    TRegistry& registry = Registry();
    const std::lock_guard lock(registry.Lock);
    HGDIOBJ__* found = FindObjectLocked(registry, object);
    return found && found->Kind == TObjectKind::Palette ? static_cast<TPaletteObject*>(found) : nullptr;
}

// Bitmaps ------------------------------------------------------------------------------------

bool ValidDepth(int bitsPerPixel)
{
    // The pixel routines below read and write only these five depths.
    return bitsPerPixel == 1 || bitsPerPixel == 4 || bitsPerPixel == 8 || bitsPerPixel == 24 || bitsPerPixel == 32;
}

// Row size padded to 4 bytes, 0 when the size cannot be represented.
std::uint64_t StrideOf(std::int64_t width, int bitsPerPixel)
{
    if (width <= 0)
        return 0;
    // Example: width 10 at 1 bit gives (10 + 31) / 32 * 4 = 4 bytes. Width 3 at 24 bits gives (72
    // + 31) / 32 * 4 = 12.
    return (std::uint64_t(width) * std::uint64_t(bitsPerPixel) + 31) / 32 * 4;
}

std::unique_ptr<TBitmapObject> NewBitmap(int width, int height, int bitsPerPixel, bool topDown)
{
    if (width <= 0 || height <= 0 || !ValidDepth(bitsPerPixel))
        return nullptr;
    const std::uint64_t stride = StrideOf(width, bitsPerPixel);
    // The limit is divided by the height instead of multiplying stride by height, so the test
    // cannot overflow. It also rejects any plane larger than MaxPlaneBytes.
    if (stride == 0 || stride > MaxPlaneBytes / std::uint64_t(height))
        return nullptr;
    const std::uint64_t size = stride * std::uint64_t(height);
    // Can only fail where size_t is narrower than 64 bits.
    if (size > std::uint64_t(SIZE_MAX))
        return nullptr;
    // The memory starts zeroed, so a new bitmap reads as index 0 or as black.
    TZeroedMemory memory = AllocateZeroed(std::size_t(size));
    if (!memory)
        return nullptr;
    auto bitmap = std::make_unique<TBitmapObject>();
    bitmap->Width = width;
    bitmap->Height = height;
    bitmap->BitsPerPixel = bitsPerPixel;
    bitmap->TopDown = topDown;
    bitmap->Stride = std::size_t(stride);
    bitmap->Memory = std::move(memory);
    return bitmap;
}

UINT TableSize(const BITMAPINFOHEADER& header)
{
    // Direct-colour depths carry no table.
    if (header.biBitCount > 8)
        return 0;
    // Example: at 4 bits, biClrUsed 0 gives 16 entries, biClrUsed 20 is capped to 16, and
    // biClrUsed 5 gives 5.
    const UINT full = 1u << header.biBitCount;
    return header.biClrUsed == 0 ? full : std::min<UINT>(header.biClrUsed, full);
}

// Surfaces: a view of pixel memory that transfers work on --------------------------------------

struct TSurface {
    int Width = 0;
    int Height = 0;
    int BitsPerPixel = 0;
    bool TopDown = true;
    std::size_t Stride = 0;
    std::uint8_t* Bits = nullptr;      // only read when the surface is a source
    const RGBQUAD* Colors = nullptr;
    int ColorCount = 0;

    // y counts from the top. For a bottom-up surface of height 10, y = 0 returns the last stored
    // row, at offset 9 * Stride.
    std::uint8_t* Row(int y) const
    {
        return Bits + Stride * std::size_t(TopDown ? y : Height - 1 - y);
    }
    // Depths 1, 4 and 8 hold table indexes; 24 and 32 hold direct colour.
    bool Indexed() const { return BitsPerPixel <= 8; }
};

// The view borrows the bitmap's memory and colour vector. It is valid only while the bitmap lives
// and its table is not resized.
TSurface SurfaceOf(const TBitmapObject& bitmap)
{
    TSurface surface;
    surface.Width = bitmap.Width;
    surface.Height = bitmap.Height;
    surface.BitsPerPixel = bitmap.BitsPerPixel;
    surface.TopDown = bitmap.TopDown;
    surface.Stride = bitmap.Stride;
    surface.Bits = bitmap.Memory.get();
    surface.Colors = bitmap.Colors.data();
    surface.ColorCount = int(bitmap.Colors.size());
    return surface;
}

// A surface over DIB bits described by info; false when the description is unusable.
bool SurfaceOf(const BITMAPINFO& info, const void* bits, TSurface& surface)
{
    const BITMAPINFOHEADER& header = info.bmiHeader;
    // A biHeight of INT32_MIN is refused because negating it would overflow. A zero height or a
    // non-positive width leaves nothing to read.
    if (!bits || !ValidDepth(header.biBitCount) || header.biWidth <= 0 || header.biHeight == 0
        || header.biHeight == INT32_MIN || header.biCompression != BI_RGB)
        return false;
    surface.Width = header.biWidth;
    surface.Height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
    surface.BitsPerPixel = header.biBitCount;
    surface.TopDown = header.biHeight < 0;
    // The stride is computed here, not taken from biSizeImage. The caller's rows must therefore
    // follow the 4-byte padding.
    surface.Stride = std::size_t(StrideOf(header.biWidth, header.biBitCount));
    // Sources are only read: the transfer never writes through a source surface.
    surface.Bits = static_cast<std::uint8_t*>(const_cast<void*>(bits));
    surface.Colors = info.bmiColors.data();
    // The count follows biClrUsed, so the table may be shorter than the depth allows. ColorOfValue
    // reads indexes past its end as black.
    surface.ColorCount = int(TableSize(header));
    return true;
}

bool SameTable(const TSurface& a, const TSurface& b)
{
    // rgbReserved is ignored, so tables that differ only there count as equal.
    if (a.ColorCount != b.ColorCount)
        return false;
    for (int i = 0; i < a.ColorCount; ++i) {
        if (a.Colors[i].rgbRed != b.Colors[i].rgbRed || a.Colors[i].rgbGreen != b.Colors[i].rgbGreen
            || a.Colors[i].rgbBlue != b.Colors[i].rgbBlue)
            return false;
    }
    return true;
}

bool IsMonochrome(const TSurface& surface)
{
    // The table must be exactly black then white. A 1-bit bitmap with any other table is converted
    // through its table like any indexed picture.
    return surface.BitsPerPixel == 1 && surface.ColorCount == 2 && QuadColor(surface.Colors[0]) == RGB(0, 0, 0)
        && QuadColor(surface.Colors[1]) == RGB(255, 255, 255);
}

// Values of source and target mean the same thing: both direct colour, or the same table.
bool SameValueSpace(const TSurface& source, const TSurface& target)
{
    if (!source.Indexed() && !target.Indexed())
        return true;
    // An indexed surface never shares values with a direct-colour one, even at the same depth.
    return source.Indexed() && target.Indexed() && SameTable(source, target);
}

std::uint32_t ValueMask(int bitsPerPixel)
{
    // Gives 0x1 for 1 bit, 0xF for 4, 0xFF for 8 and 0xFFFFFF for 24. 32 bits is handled apart
    // because shifting a 32-bit value by 32 is undefined.
    return bitsPerPixel == 32 ? 0xFFFFFFFFu : (1u << bitsPerPixel) - 1;
}

constexpr std::uint32_t DirectOf(COLORREF color)
{
    // Example: RGB(1, 2, 3) becomes 0x010203, the value a 24- or 32-bit pixel with bytes 3, 2, 1
    // reads as.
    return std::uint32_t(GetBValue(color)) | (std::uint32_t(GetGValue(color)) << 8)
        | (std::uint32_t(GetRValue(color)) << 16);
}

constexpr COLORREF ColorOfDirect(std::uint32_t value)
{
    return RGB(std::uint8_t(value >> 16), std::uint8_t(value >> 8), std::uint8_t(value));
}

UINT NearestIndex(const RGBQUAD* colors, int count, COLORREF color)
{
    const int r = GetRValue(color);
    const int g = GetGValue(color);
    const int b = GetBValue(color);
    UINT best = 0;
    int bestDistance = INT_MAX;
    // Uses squared RGB distance. On a tie the lower index wins, because only a strictly smaller
    // distance replaces best. An exact match ends the search early.
    for (int i = 0; i < count; ++i) {
        const int dr = colors[i].rgbRed - r;
        const int dg = colors[i].rgbGreen - g;
        const int db = colors[i].rgbBlue - b;
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = UINT(i);
            if (distance == 0)
                break;
        }
    }
    return best;
}

COLORREF ColorOfValue(const TSurface& surface, std::uint32_t value)
{
    if (!surface.Indexed())
        return ColorOfDirect(value);
    // An index beyond the table reads as black; for example, value 9 in a 5-entry table.
    return int(value) < surface.ColorCount ? QuadColor(surface.Colors[value]) : RGB(0, 0, 0);
}

// The target value nearest to a colour (pattern, SetPixel).
std::uint32_t ValueOfColor(const TSurface& surface, COLORREF color)
{
    if (!surface.Indexed())
        return DirectOf(color);
    // With an empty table every colour maps to index 0.
    return surface.ColorCount > 0 ? NearestIndex(surface.Colors, surface.ColorCount, color) : 0;
}

// Pixel access -------------------------------------------------------------------------------

inline std::uint32_t ReadPixel(const std::uint8_t* row, int x, int bitsPerPixel)
{
    switch (bitsPerPixel) {
    // The most significant bit comes first. For x = 10 this reads byte 1 at shift 7 - 2 = 5.
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    // Even x is the high nibble and odd x the low one.
    case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xFu;
    case 8: return row[x];
    case 24: {
        const std::uint8_t* p = row + std::size_t(x) * 3;
        // The bytes are stored B, G, R, which gives 0x00RRGGBB.
        return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16);
    }
    default: {
        const std::uint8_t* p = row + std::size_t(x) * 4;
        return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16)
            | (std::uint32_t(p[3]) << 24);
    }
    }
}

inline void WritePixel(std::uint8_t* row, int x, int bitsPerPixel, std::uint32_t value)
{
    switch (bitsPerPixel) {
    case 1: {
        const int shift = 7 - (x & 7);
        // Clears just this bit, then ors in the low bit of value, so the neighbouring pixels in
        // the byte are kept.
        row[x >> 3] = std::uint8_t((row[x >> 3] & ~(1u << shift)) | ((value & 1u) << shift));
        break;
    }
    case 4: {
        const int shift = (x & 1) ? 0 : 4;
        row[x >> 1] = std::uint8_t((row[x >> 1] & ~(0xFu << shift)) | ((value & 0xFu) << shift));
        break;
    }
    case 8: row[x] = std::uint8_t(value); break;
    case 24: {
        std::uint8_t* p = row + std::size_t(x) * 3;
        p[0] = std::uint8_t(value);
        p[1] = std::uint8_t(value >> 8);
        p[2] = std::uint8_t(value >> 16);
        break;
    }
    default: {
        std::uint8_t* p = row + std::size_t(x) * 4;
        p[0] = std::uint8_t(value);
        p[1] = std::uint8_t(value >> 8);
        p[2] = std::uint8_t(value >> 16);
        p[3] = std::uint8_t(value >> 24);
        break;
    }
    }
}

// Reads the pixels at columns[0..count) of a row.
void ReadColumns(const std::uint8_t* row, const int* columns, int count, int bitsPerPixel, std::uint32_t* out)
{
    // The switch sits outside the loops, so each depth runs its own loop instead of testing the
    // depth for every pixel.
    switch (bitsPerPixel) {
    case 1:
        for (int k = 0; k < count; ++k)
            out[k] = ReadPixel(row, columns[k], 1);
        break;
    case 4:
        for (int k = 0; k < count; ++k)
            out[k] = ReadPixel(row, columns[k], 4);
        break;
    case 8:
        for (int k = 0; k < count; ++k)
            out[k] = row[columns[k]];
        break;
    case 24:
        for (int k = 0; k < count; ++k)
            out[k] = ReadPixel(row, columns[k], 24);
        break;
    default:
        for (int k = 0; k < count; ++k)
            out[k] = ReadPixel(row, columns[k], 32);
        break;
    }
}

void ReadSpan(const std::uint8_t* row, int x, int count, int bitsPerPixel, std::uint32_t* out)
{
    for (int k = 0; k < count; ++k)
        out[k] = ReadPixel(row, x + k, bitsPerPixel);
}

void WriteSpan(std::uint8_t* row, int x, int count, int bitsPerPixel, const std::uint32_t* values)
{
    switch (bitsPerPixel) {
    case 8:
        for (int k = 0; k < count; ++k)
            row[x + k] = std::uint8_t(values[k]);
        break;
    case 24:
        for (int k = 0; k < count; ++k)
            WritePixel(row, x + k, 24, values[k]);
        break;
    case 32:
        for (int k = 0; k < count; ++k)
            WritePixel(row, x + k, 32, values[k]);
        break;
    default:
        for (int k = 0; k < count; ++k)
            WritePixel(row, x + k, bitsPerPixel, values[k]);
        break;
    }
}

// Raster operations ------------------------------------------------------------------------------

constexpr bool RopUsesSource(std::uint8_t rop3) { return ((rop3 >> 2) & 0x33) != (rop3 & 0x33); }
// Both tests read the ROP3 code as an 8-entry truth table indexed by (P << 2) | (S << 1) | D.
// RopUsesSource compares the S = 1 entries, shifted down by 2, with the S = 0 entries. Here the P
// = 1 entries, shifted down by 4, are compared with the P = 0 ones. For 0xCC, (0xCC >> 4) & 0x0F =
// 0x0C equals 0xCC & 0x0F, so there is no pattern. The source test gives 0x33 against 0x00, so the
// source is used.
constexpr bool RopUsesPattern(std::uint8_t rop3) { return ((rop3 >> 4) & 0x0F) != (rop3 & 0x0F); }
// The D = 1 entries sit one bit above the D = 0 ones. For 0xCC, (0x66 & 0x55) = 0x44 equals 0xCC &
// 0x55 = 0x44, so that code never reads the target.
constexpr bool RopUsesDest(std::uint8_t rop3) { return ((rop3 >> 1) & 0x55) != (rop3 & 0x55); }
// The ROP3 byte sits in bits 16 to 23 of the raster-operation code.
constexpr std::uint8_t Rop3Of(DWORD rop) { return std::uint8_t(rop >> 16); }

// Applies op pixel by pixel; out carries the source value in and the result out.
template <class Op>
void CombineRow(std::uint32_t* out, const std::uint32_t* d, int count, Op op)
{
    for (int k = 0; k < count; ++k)
        out[k] = op(out[k], d[k]);
}

// out holds the source values and receives the results.
void Combine(std::uint8_t rop3, std::uint32_t pattern, std::uint32_t* out, const std::uint32_t* d, int count)
{
    // The common codes get their own loops, and 0xCC leaves the source values as they are. Results
    // can set bits above the target depth (for example ~s); Transfer masks those off afterwards.
    switch (rop3) {
    case 0xCC: break;
    case 0x33: CombineRow(out, d, count, [](std::uint32_t s, std::uint32_t) { return ~s; }); break;
    case 0x88: CombineRow(out, d, count, [](std::uint32_t s, std::uint32_t dv) { return s & dv; }); break;
    case 0xEE: CombineRow(out, d, count, [](std::uint32_t s, std::uint32_t dv) { return s | dv; }); break;
    case 0x66: CombineRow(out, d, count, [](std::uint32_t s, std::uint32_t dv) { return s ^ dv; }); break;
    case 0x00: CombineRow(out, d, count, [](std::uint32_t, std::uint32_t) { return 0u; }); break;
    case 0xFF: CombineRow(out, d, count, [](std::uint32_t, std::uint32_t) { return ~0u; }); break;
    case 0xF0: CombineRow(out, d, count, [pattern](std::uint32_t, std::uint32_t) { return pattern; }); break;
    case 0x55: CombineRow(out, d, count, [](std::uint32_t, std::uint32_t dv) { return ~dv; }); break;
    // Every other code goes through ApplyRop3, one pixel at a time.
    default:
        CombineRow(out, d, count,
                   [rop3, pattern](std::uint32_t s, std::uint32_t dv) { return ApplyRop3(rop3, pattern, s, dv); });
        break;
    }
}

// Conversion of source values into target values -------------------------------------------------

struct TTransferColors {
    // When false, as for StretchDIBits, GetDIBits and CreateDIBitmap, a monochrome picture is
    // converted through its colour table like any indexed one.
    bool ContextColors = false;       // BitBlt family: monochrome <-> colour through the contexts
    COLORREF SourceBk = RGB(255, 255, 255);
    COLORREF TargetText = RGB(0, 0, 0);
    COLORREF TargetBk = RGB(255, 255, 255);
    COLORREF Brush = RGB(255, 255, 255);
    bool HasTransparent = false;
    COLORREF Transparent = 0;
};

// Maps source values to target values. An indexed source is converted once into a 256-entry table.
// A direct-colour source into an indexed target goes through a colour cache. Direct into direct
// passes through unchanged.
class TConverter {
public:
    TConverter(const TSurface& source, const TSurface& target, const TTransferColors& colors)
        : fSource(source), fTarget(target), fColors(colors)
    {
        const bool monoSource = IsMonochrome(source);
        // This holds for a colour source into a monochrome target under context colours. Pixels
        // equal to the source context's background become 1, and all others become 0.
        fMonoByBackground = colors.ContextColors && IsMonochrome(target) && !monoSource;
        if (source.Indexed()) {
            // When the value spaces match (the same table), the table is the identity and the
            // values are copied untouched.
            const bool identity = SameValueSpace(source, target);
            // Every value the depth can hold gets an entry, at most 256 for 8 bits. Convert can
            // therefore index fLut and fSkip directly with any value it reads.
            const int entries = 1 << source.BitsPerPixel;
            for (int i = 0; i < entries; ++i) {
                COLORREF color = ColorOfValue(source, std::uint32_t(i));
                if (colors.ContextColors && monoSource && !identity)
                    color = i ? colors.TargetBk : colors.TargetText;
                // Transparency is judged on the colour after that mapping. For a monochrome source
                // the transparent colour is therefore compared with the context colours.
                fSkip[std::size_t(i)] = colors.HasTransparent && color == colors.Transparent;
                fLut[std::size_t(i)] = identity ? std::uint32_t(i) : TargetValue(color);
            }
        } else if (target.Indexed() && !fMonoByBackground) {
            // Keys start as 0xFFFFFFFF, which no 24-bit colour equals, so every slot begins empty.
            fCacheKeys.assign(CacheSize, 0xFFFFFFFFu);
            fCacheValues.assign(CacheSize, 0);
        }
    }

    // Converts in place; skip[k] tells which pixels are transparent (when asked for).
    void Convert(std::uint32_t* values, int count, std::uint8_t* skip)
    {
        if (fSource.Indexed()) {
            for (int k = 0; k < count; ++k) {
                const std::uint32_t index = values[k];
                if (skip)
                    skip[k] = fSkip[index];
                values[k] = fLut[index];
            }
            return;
        }
        if (skip) {
            // Alpha is ignored; only the low 24 bits are compared with the transparent colour.
            const std::uint32_t transparent = DirectOf(fColors.Transparent);
            for (int k = 0; k < count; ++k)
                skip[k] = (values[k] & 0xFFFFFFu) == transparent;
        }
        // Direct into direct passes the values through, alpha byte included.
        if (!fTarget.Indexed())
            return;
        if (fMonoByBackground) {
            const std::uint32_t background = DirectOf(fColors.SourceBk);
            for (int k = 0; k < count; ++k)
                values[k] = (values[k] & 0xFFFFFFu) == background ? 1u : 0u;
            return;
        }
        for (int k = 0; k < count; ++k) {
            const std::uint32_t color = values[k] & 0xFFFFFFu;
            // The multiply spreads the colour's bits, and the shift keeps the top 12, picking one
            // of 4096 slots. A collision only replaces that slot's entry, which is recomputed
            // later if needed.
            const std::size_t slot = (color * 2654435761u) >> (32 - CacheBits);
            if (fCacheKeys[slot] != color) {
                fCacheKeys[slot] = color;
                fCacheValues[slot] = NearestIndex(fTarget.Colors, fTarget.ColorCount, ColorOfDirect(color));
            }
            values[k] = fCacheValues[slot];
        }
    }

private:
    std::uint32_t TargetValue(COLORREF color) const
    {
        if (fMonoByBackground)
            return color == fColors.SourceBk ? 1u : 0u;
        return ValueOfColor(fTarget, color);
    }

    static constexpr int CacheBits = 12;
    static constexpr std::size_t CacheSize = std::size_t(1) << CacheBits;
    // These are references. A converter lives only within one Transfer call, and the surfaces and
    // colours outlive it.
    const TSurface& fSource;
    const TSurface& fTarget;
    const TTransferColors& fColors;
    bool fMonoByBackground = false;
    std::array<std::uint32_t, 256> fLut{};
    std::array<std::uint8_t, 256> fSkip{};
    std::vector<std::uint32_t> fCacheKeys;
    std::vector<std::uint32_t> fCacheValues;
};

// Axes: which target pixels a transfer touches and which source pixel each one reads ----------------

struct TAxis {
    int First = 0;              // first target coordinate
    int Count = 0;
    // Set when the extents are equal and not mirrored. CopyRows relies on it to read source column
    // Source[0] + k.
    bool Unit = false;          // source = Source[0] + k (no stretch, no mirror)
    // Filled only for axes with a source; PatBlt-style transfers leave it empty.
    std::vector<int> Source;    // source coordinate of target First + k
};

// Clips the target span [start, start + extent) to [0, targetLimit); with a source, also drops
// the pixels whose source lies outside [0, sourceLimit). False when nothing remains.
bool MapAxis(int start, int extent, int sourceStart, int sourceExtent, int targetLimit, int sourceLimit,
             bool withSource, TAxis& axis)
{
    // A zero extent on either side touches nothing.
    if (extent == 0 || (withSource && sourceExtent == 0))
        return false;
    std::int64_t targetFirst = start;
    std::int64_t targetCount = extent;
    // A negative extent covers [start + extent, start); for example, start 5 and extent -3 cover
    // pixels 2, 3 and 4.
    if (extent < 0) {
        targetFirst += extent;
        targetCount = -targetCount;
    }
    // k indexes the unclipped span, and [k0, k1) is the part inside [0, targetLimit). Example:
    // targetFirst -2, count 6 and limit 10 give k0 = 2 and k1 = 6.
    std::int64_t k0 = std::max<std::int64_t>(0, -targetFirst);
    std::int64_t k1 = std::min<std::int64_t>(targetCount, std::int64_t(targetLimit) - targetFirst);
    if (k0 >= k1)
        return false;
    if (!withSource) {
        axis.First = int(targetFirst + k0);
        axis.Count = int(k1 - k0);
        return true;
    }
    std::int64_t sourceFirst = sourceStart;
    std::int64_t sourceCount = sourceExtent;
    if (sourceExtent < 0) {
        sourceFirst += sourceExtent;
        sourceCount = -sourceCount;
    }
    // The axis is mirrored only when the signs differ; two negative extents keep the orientation.
    const bool mirror = (extent < 0) != (sourceExtent < 0);
    auto sourceOf = [&](std::int64_t k) {
        // When mirrored, target pixel k reads the pixel for i = targetCount - 1 - k, so the first
        // target pixel takes the last source pixel.
        const std::int64_t i = mirror ? targetCount - 1 - k : k;
        // 64-bit arithmetic keeps the product from overflowing. Example: 4 target pixels from 2
        // source pixels read floor(2/8) = 0, floor(6/8) = 0, floor(10/8) = 1 and floor(14/8) = 1.
        return sourceFirst + (2 * i + 1) * sourceCount / (2 * targetCount);
    };
    auto inside = [&](std::int64_t k) {
        const std::int64_t s = sourceOf(k);
        return s >= 0 && s < sourceLimit;
    };
    // The mapping is monotonic, so the pixels with a source form one span.
    while (k0 < k1 && !inside(k0))
        ++k0;
    while (k1 > k0 && !inside(k1 - 1))
        --k1;
    if (k0 >= k1)
        return false;
    axis.First = int(targetFirst + k0);
    axis.Count = int(k1 - k0);
    // With equal counts and no mirror, sourceOf(k) is exactly sourceFirst + k.
    axis.Unit = !mirror && sourceCount == targetCount;
    axis.Source.resize(std::size_t(axis.Count));
    // Source holds coordinates only for the pixels kept, stored at index k - k0.
    for (std::int64_t k = k0; k < k1; ++k)
        axis.Source[std::size_t(k - k0)] = int(sourceOf(k));
    return true;
}

// Copies rows unchanged; false when the bit offsets of a 1- or 4-bit copy do not line up.
bool CopyRows(const TSurface& target, const TAxis& xs, const TAxis& ys, const TSurface& source, bool backwards)
{
    const int bpp = target.BitsPerPixel;
    const int x = xs.First;
    const int sx = xs.Source[0];
    const int count = xs.Count;
    // A byte copy needs source and target pixels at the same bit offset within their bytes. At 1
    // bit, x = 3 and sx = 11 line up (both at offset 3). At 4 bits only the parity of x and sx
    // must match.
    if (bpp < 8 && ((x % 8) * bpp) % 8 != ((sx % 8) * bpp) % 8)
        return false;
    for (int step = 0; step < ys.Count; ++step) {
        // When backwards is set, rows are visited bottom first, so source rows are read before the
        // shared memory is overwritten.
        const int r = backwards ? ys.Count - 1 - step : step;
        std::uint8_t* d = target.Row(ys.First + r);
        const std::uint8_t* s = source.Row(ys.Source[std::size_t(r)]);
        if (bpp >= 8) {
            const std::size_t bytes = std::size_t(bpp / 8);
            // memmove is used rather than memcpy because the source and target rows can be the
            // same memory.
            std::memmove(d + std::size_t(x) * bytes, s + std::size_t(sx) * bytes, std::size_t(count) * bytes);
            continue;
        }
        const int perByte = 8 / bpp;
        int k = 0;
        // Leading pixels up to a byte boundary, whole bytes, then the trailing pixels.
        while (k < count && (x + k) % perByte != 0) {
            WritePixel(d, x + k, bpp, ReadPixel(s, sx + k, bpp));
            ++k;
        }
        const int whole = (count - k) / perByte;
        if (whole > 0) {
            // After the leading loop, x + k is on a byte boundary, and the alignment check puts sx
            // + k on one too.
            std::memmove(d + (x + k) / perByte, s + (sx + k) / perByte, std::size_t(whole));
            k += whole * perByte;
        }
        for (; k < count; ++k)
            WritePixel(d, x + k, bpp, ReadPixel(s, sx + k, bpp));
    }
    return true;
}

// Runs a raster operation over the rectangle given by the two axes. It takes CopyRows for plain
// same-format copies; otherwise, for each row, it reads and converts the source, reads the target
// if needed, combines them, restores transparent pixels, masks and writes.
void Transfer(const TSurface& target, const TAxis& xs, const TAxis& ys, const TSurface* source,
              std::uint8_t rop3, const TTransferColors& colors)
{
    // A source passed with a code that ignores it is never read.
    const bool useSource = source && RopUsesSource(rop3);
    const bool transparent = useSource && colors.HasTransparent;
    // Transparency needs the old target values to put back where skip is set.
    const bool useDest = RopUsesDest(rop3) || transparent;
    // The brush is converted once into the target's value space, so patterns are solid colours.
    const std::uint32_t pattern = RopUsesPattern(rop3) ? ValueOfColor(target, colors.Brush) : 0;
    const std::uint32_t mask = ValueMask(target.BitsPerPixel);
    const int count = xs.Count;

    // Reading rows ahead of writing them when source and target share memory.
    const bool backwards = useSource && source->Bits == target.Bits && ys.Count > 0 && ys.Source[0] < ys.First;

    // A plain copy with no stretch, mirror, transparency or conversion. When CopyRows refuses
    // because the bit offsets differ, the general path does the same work pixel by pixel.
    if (useSource && rop3 == 0xCC && !transparent && xs.Unit && ys.Unit
        && source->BitsPerPixel == target.BitsPerPixel && SameValueSpace(*source, target)) {
        if (CopyRows(target, xs, ys, *source, backwards))
            return;
    }

    // The buffers are sized once per transfer and reused for every row.
    std::vector<std::uint32_t> values(std::size_t(count), 0);
    std::vector<std::uint32_t> dest(std::size_t(count), 0);
    std::vector<std::uint8_t> skip(transparent ? std::size_t(count) : 0);
    std::unique_ptr<TConverter> converter;
    if (useSource)
        converter = std::make_unique<TConverter>(*source, target, colors);

    for (int step = 0; step < ys.Count; ++step) {
        const int r = backwards ? ys.Count - 1 - step : step;
        std::uint8_t* row = target.Row(ys.First + r);
        if (useSource) {
            ReadColumns(source->Row(ys.Source[std::size_t(r)]), xs.Source.data(), count, source->BitsPerPixel,
                        values.data());
            converter->Convert(values.data(), count, transparent ? skip.data() : nullptr);
        }
        if (useDest)
            ReadSpan(row, xs.First, count, target.BitsPerPixel, dest.data());
        // Without a source, values holds zeros, which only codes that ignore the source see.
        Combine(rop3, pattern, values.data(), dest.data(), count);
        if (transparent) {
            // Transparent pixels keep the target's previous value, restored after the raster
            // operation.
            for (int k = 0; k < count; ++k)
                if (skip[std::size_t(k)])
                    values[std::size_t(k)] = dest[std::size_t(k)];
        }
        // Keeps the results within the target depth; 32 bits needs no mask.
        if (mask != 0xFFFFFFFFu)
            for (std::uint32_t& v : values)
                v &= mask;
        WriteSpan(row, xs.First, count, target.BitsPerPixel, values.data());
    }
}

// The blitting entry point shared by BitBlt, StretchBlt, TransparentBlt and PatBlt.
BOOL Blit(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
          int srcHeight, DWORD rop, bool withTransparent, COLORREF transparentColor)
{
    HDC__* target = FindContext(dest);
    // With no selected bitmap there is nothing to draw into.
    if (!target || !target->Bitmap)
        return 0;
    const std::uint8_t rop3 = Rop3Of(rop);
    const bool useSource = RopUsesSource(rop3);
    HDC__* origin = nullptr;
    // Only codes that read the source need a valid source context; PatBlt passes none.
    if (useSource) {
        origin = FindContext(src);
        if (!origin || !origin->Bitmap)
            return 0;
    }
    const TSurface targetSurface = SurfaceOf(*target->Bitmap);
    TSurface sourceSurface;
    if (origin)
        sourceSurface = SurfaceOf(*origin->Bitmap);

    TTransferColors colors;
    colors.ContextColors = true;
    // Without a source the background colour is never consulted.
    colors.SourceBk = origin ? origin->BkColor : RGB(255, 255, 255);
    colors.TargetText = target->TextColor;
    colors.TargetBk = target->BkColor;
    colors.Brush = target->BrushColor;
    colors.HasTransparent = withTransparent;
    // The transparent colour is compared on its low 24 bits only.
    colors.Transparent = transparentColor & 0xFFFFFFu;

    TAxis xs;
    TAxis ys;
    // When the code ignores the source, sourceSurface keeps width and height 0. MapAxis does not
    // read them because withSource is false.
    if (!MapAxis(x, width, srcX, srcWidth, targetSurface.Width, sourceSurface.Width, useSource, xs)
        || !MapAxis(y, height, srcY, srcHeight, targetSurface.Height, sourceSurface.Height, useSource, ys))
        return 1;   // nothing visible: not an error
    Transfer(targetSurface, xs, ys, origin ? &sourceSurface : nullptr, rop3, colors);
    return 1;
}

void ReleaseSelection(TRegistry& registry, HDC__& context,
                      std::vector<std::unique_ptr<HGDIOBJ__>>& doomed)
{
    TBitmapObject* bitmap = context.Bitmap;
    context.Bitmap = nullptr;
    // Stock bitmaps carry no selection state, so releasing one only clears the context's pointer.
    if (!bitmap || bitmap->Stock)
        return;
    bitmap->SelectedIn = nullptr;
    // A bitmap whose DeleteObject was refused while it was selected leaves the registry here. It
    // goes into doomed, so the caller frees it after releasing the lock.
    if (bitmap->DeletePending) {
        auto found = registry.Objects.find(bitmap);
        if (found != registry.Objects.end()) {
            doomed.push_back(std::move(found->second));
            registry.Objects.erase(found);
        }
    }
}

HBITMAP CreateDeviceBitmap(int width, int height, int bitsPerPixel)
{
    auto bitmap = NewBitmap(width, height, bitsPerPixel, false);
    if (!bitmap)
        return nullptr;
    // 1-bit device bitmaps get the black, white table, so they count as monochrome.
    if (bitsPerPixel == 1)
        bitmap->Colors.assign(MonoColors.begin(), MonoColors.end());
    return Register(std::move(bitmap));
}

} // namespace

// Zeroed memory --------------------------------------------------------------------------------

void TZeroedMemoryDeleter::operator()(std::uint8_t* memory) const
{
    if (!memory)
        return;
    // The size in the deleter must be the one passed to AllocateZeroed, because the same threshold
    // chooses between munmap and free.
    if (Size >= LargeBlock)
        ::munmap(memory, Size);
    else
        std::free(memory);
}

TZeroedMemory AllocateZeroed(std::size_t size)
{
    // Zero bytes gives an empty pointer, which callers treat as failure.
    if (size == 0)
        return {};
    if (size >= LargeBlock) {
        // Anonymous pages read as zero and cost nothing until written.
        void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        // mmap signals failure with MAP_FAILED, not null.
        if (memory == MAP_FAILED)
            return {};
#ifdef MADV_HUGEPAGE
        ::madvise(memory, size, MADV_HUGEPAGE);
#endif
        return TZeroedMemory(static_cast<std::uint8_t*>(memory), TZeroedMemoryDeleter{size});
    }
    // calloc also returns zeroed memory, so both paths give the same start state.
    void* memory = std::calloc(1, size);
    if (!memory)
        return {};
    return TZeroedMemory(static_cast<std::uint8_t*>(memory), TZeroedMemoryDeleter{size});
}

// Device contexts ----------------------------------------------------------------------------

HDC CreateCompatibleDC(HDC dc)
{
    TRegistry& registry = Registry();
    // The context is allocated before the lock is taken, which keeps the locked section short.
    auto context = std::make_unique<HDC__>();
    const std::lock_guard lock(registry.Lock);
    // A null dc is allowed, but a non-null one must be a registered context. It is not used for
    // anything else.
    if (dc && !FindContextLocked(registry, dc))
        return nullptr;
    // A new context starts with the stock bitmap and palette, so Bitmap is never null right after
    // creation.
    context->Bitmap = registry.StockBitmap;
    context->Palette = registry.StockPalette;
    HDC handle = context.get();
    registry.Contexts.emplace(handle, std::move(context));
    return handle;
}

BOOL DeleteDC(HDC dc)
{
    TRegistry& registry = Registry();
    // Both of these outlive the locked block, so the context and any pending bitmap are destroyed
    // after the lock is released.
    std::unique_ptr<HDC__> context;
    std::vector<std::unique_ptr<HGDIOBJ__>> doomed;
    {
        const std::lock_guard lock(registry.Lock);
        auto found = registry.Contexts.find(dc);
        if (!dc || found == registry.Contexts.end())
            return 0;
        context = std::move(found->second);
        registry.Contexts.erase(found);
        // A screen context's Bitmap is its own Surface, freed with the context and not through the
        // registry.
        if (!context->Screen)
            ReleaseSelection(registry, *context, doomed);
    }
    return 1;
}

HDC GetDC(void*)
{
    // The screen is a 1x1 top-down 32-bit surface owned by its context; the window argument is not
    // used.
    auto surface = NewBitmap(1, 1, 32, true);
    if (!surface)
        return nullptr;
    auto context = std::make_unique<HDC__>();
    context->Screen = true;
    context->Bitmap = surface.get();
    context->Surface = std::move(surface);
    TRegistry& registry = Registry();
    const std::lock_guard lock(registry.Lock);
    context->Palette = registry.StockPalette;
    HDC handle = context.get();
    registry.Contexts.emplace(handle, std::move(context));
    return handle;
}

int ReleaseDC(void*, HDC dc)
{
    TRegistry& registry = Registry();
    std::unique_ptr<HDC__> context;
    {
        const std::lock_guard lock(registry.Lock);
        auto found = registry.Contexts.find(dc);
        // Only contexts from GetDC are accepted; memory contexts go through DeleteDC.
        if (!dc || found == registry.Contexts.end() || !found->second->Screen)
            return 0;
        context = std::move(found->second);
        registry.Contexts.erase(found);
    }
    return 1;
}

int GetDeviceCaps(HDC dc, int index)
{
    if (!FindContext(dc))
        return 0;
    // These are fixed answers for any valid context; indexes not listed give 0.
    switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY: return ScreenPixelsPerInch;
    case HORZRES: return 1920;
    case VERTRES: return 1080;
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    case NUMCOLORS: return -1;
    case SIZEPALETTE: return 0;
    default: return 0;
    }
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object)
{
    TRegistry& registry = Registry();
    const std::lock_guard lock(registry.Lock);
    HDC__* context = FindContextLocked(registry, dc);
    HGDIOBJ__* found = FindObjectLocked(registry, object);
    // An unknown context or object gives null and changes nothing.
    if (!context || !found)
        return nullptr;
    if (found->Kind == TObjectKind::Palette) {
        // Palettes are swapped into any context, screen ones included, and the old handle is
        // returned.
        HPALETTE previous = context->Palette;
        context->Palette = object;
        return previous;
    }
    auto* bitmap = static_cast<TBitmapObject*>(found);
    // A screen context keeps its own surface, so no bitmap can be selected into it.
    if (context->Screen)
        return nullptr;
    // Selecting the bitmap already in the context returns it and changes nothing.
    if (context->Bitmap == bitmap)
        return object;
    // A non-stock bitmap already held by another context is refused.
    if (!bitmap->Stock && bitmap->SelectedIn)
        return nullptr;   // a bitmap lives in one context at a time
    TBitmapObject* previous = context->Bitmap;
    // The outgoing bitmap becomes free to be selected elsewhere.
    if (previous && !previous->Stock)
        previous->SelectedIn = nullptr;
    if (!bitmap->Stock)
        bitmap->SelectedIn = dc;
    context->Bitmap = bitmap;
    // Returns the previously selected bitmap, which may be the stock one.
    return previous;
}

COLORREF SetBkColor(HDC dc, COLORREF color)
{
    HDC__* context = FindContext(dc);
    if (!context)
        return CLR_INVALID;
    // Stores the colour without its top byte and returns the previous one.
    return std::exchange(context->BkColor, color & 0xFFFFFFu);
}

COLORREF GetBkColor(HDC dc)
{
    HDC__* context = FindContext(dc);
    return context ? context->BkColor : CLR_INVALID;
}

COLORREF SetTextColor(HDC dc, COLORREF color)
{
    HDC__* context = FindContext(dc);
    if (!context)
        return CLR_INVALID;
    return std::exchange(context->TextColor, color & 0xFFFFFFu);
}

COLORREF GetTextColor(HDC dc)
{
    HDC__* context = FindContext(dc);
    return context ? context->TextColor : CLR_INVALID;
}

int SetStretchBltMode(HDC dc, int mode)
{
    HDC__* context = FindContext(dc);
    if (!context)
        return 0;
    return std::exchange(context->StretchMode, mode);
}

HBITMAP GetCurrentBitmap(HDC dc)
{
    TRegistry& registry = Registry();
    const std::lock_guard lock(registry.Lock);
    HDC__* context = FindContextLocked(registry, dc);
    // Screen contexts report no bitmap, since their surface is not a registry object.
    return context && !context->Screen ? context->Bitmap : nullptr;
}

COLORREF SetBrushColor(HDC dc, COLORREF color)
{
    HDC__* context = FindContext(dc);
    if (!context)
        return CLR_INVALID;
    return std::exchange(context->BrushColor, color & 0xFFFFFFu);
}

// Bitmaps ------------------------------------------------------------------------------------

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT, void** bits, void*, DWORD)
{
    // The output is cleared first, so every failure leaves it null.
    if (bits)
        *bits = nullptr;
    if (!info)
        return nullptr;
    const BITMAPINFOHEADER& header = info->bmiHeader;
    // These are the same checks as in SurfaceOf(info): uncompressed 1, 4, 8, 24 or 32 bits,
    // positive width and nonzero height.
    if (!ValidDepth(header.biBitCount) || header.biCompression != BI_RGB || header.biWidth <= 0
        || header.biHeight == 0 || header.biHeight == INT32_MIN)
        return nullptr;
    // A negative height selects top-down storage.
    const bool topDown = header.biHeight < 0;
    auto bitmap = NewBitmap(header.biWidth, topDown ? -header.biHeight : header.biHeight, header.biBitCount, topDown);
    if (!bitmap)
        return nullptr;
    const UINT colors = TableSize(header);
    // Copies TableSize entries, so an 8-bit header with biClrUsed 16 gives a 16-entry table.
    bitmap->Colors.assign(info->bmiColors.begin(), info->bmiColors.begin() + colors);
    for (RGBQUAD& q : bitmap->Colors)
        q.rgbReserved = 0;
    // The pixel pointer is read before Register takes ownership. The plane itself does not move,
    // so the pointer handed back stays valid while the bitmap lives.
    void* memory = bitmap->Memory.get();
    HBITMAP handle = Register(std::move(bitmap));
    if (bits)
        *bits = memory;
    return handle;
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits)
{
    // Only single-plane bitmaps of 1 or 32 bits are accepted.
    if (planes != 1 || (bitsPerPixel != 1 && bitsPerPixel != 32))
        return nullptr;
    auto bitmap = NewBitmap(width, height, int(bitsPerPixel), false);
    if (!bitmap)
        return nullptr;
    if (bitsPerPixel == 1)
        bitmap->Colors.assign(MonoColors.begin(), MonoColors.end());
    if (bits) {
        // Rows of the caller: top-down, padded to 2 bytes.
        const std::size_t rowBytes = (std::size_t(width) * bitsPerPixel + 15) / 16 * 2;
        const std::size_t used = (std::size_t(width) * bitsPerPixel + 7) / 8;
        // Row(y) on the bottom-up bitmap turns caller row y, counted from the top, into the
        // matching stored row. The padding after the used bytes stays zero.
        const TSurface surface = SurfaceOf(*bitmap);
        const auto* input = static_cast<const std::uint8_t*>(bits);
        for (int y = 0; y < height; ++y)
            std::memcpy(surface.Row(y), input + rowBytes * std::size_t(y), used);
    }
    return Register(std::move(bitmap));
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height)
{
    // Always 32 bits, whatever the context.
    return CreateDeviceBitmap(width, height, 32);
}

HBITMAP CreateDIBitmap(HDC, const BITMAPINFOHEADER* header, DWORD init, const void* bits, const BITMAPINFO* info,
                       UINT)
{
    if (!header || header->biHeight == INT32_MIN)
        return nullptr;
    const int width = header->biWidth;
    const int height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
    // The bitmap is always 32-bit and takes its size from header; info only describes the bits
    // being loaded.
    auto bitmap = NewBitmap(width, height, 32, false);
    if (!bitmap)
        return nullptr;
    if ((init & CBM_INIT) && bits && info) {
        TSurface source;
        // An unusable info fails the whole call and frees the new bitmap instead of returning it
        // blank.
        if (!SurfaceOf(*info, bits, source))
            return nullptr;
        const TSurface target = SurfaceOf(*bitmap);
        TAxis xs;
        TAxis ys;
        // The default colours leave ContextColors false, so conversion goes through the source
        // table alone.
        const TTransferColors colors;
        // The source extent is the whole picture described by info, and the target extent is the
        // header's size. A picture of a different size is therefore stretched to fit.
        if (MapAxis(0, width, 0, source.Width, target.Width, source.Width, true, xs)
            && MapAxis(0, height, 0, source.Height, target.Height, source.Height, true, ys))
            Transfer(target, xs, ys, &source, Rop3Of(SRCCOPY), colors);
    }
    return Register(std::move(bitmap));
}

BOOL DeleteObject(HGDIOBJ object)
{
    TRegistry& registry = Registry();
    std::unique_ptr<HGDIOBJ__> doomed;
    {
        const std::lock_guard lock(registry.Lock);
        auto found = registry.Objects.find(object);
        if (!object || found == registry.Objects.end())
            return 0;
        // Stock objects report success but stay registered.
        if (found->second->Stock)
            return 1;
        if (found->second->Kind == TObjectKind::Bitmap) {
            auto* bitmap = static_cast<TBitmapObject*>(found->second.get());
            if (bitmap->SelectedIn) {
                // Refused, as the platform does; the context frees it when it goes.
                bitmap->DeletePending = true;
                // The bitmap stays registered and usable; ReleaseSelection frees it when its
                // context is deleted.
                return 0;
            }
        }
        // doomed outlives the lock, so the object's memory is freed after the lock is released.
        doomed = std::move(found->second);
        registry.Objects.erase(found);
    }
    return 1;
}

int GetObject(HGDIOBJ object, int size, void* buffer)
{
    TRegistry& registry = Registry();
    const std::lock_guard lock(registry.Lock);
    HGDIOBJ__* found = FindObjectLocked(registry, object);
    if (!found)
        return 0;
    if (found->Kind == TObjectKind::Palette) {
        // A palette reports only its entry count, as a 16-bit value; a null buffer asks for the
        // size needed.
        if (!buffer)
            return int(sizeof(std::uint16_t));
        if (size < int(sizeof(std::uint16_t)))
            return 0;
        const auto count = std::uint16_t(static_cast<TPaletteObject*>(found)->Entries.size());
        std::memcpy(buffer, &count, sizeof count);
        return int(sizeof count);
    }
    // A null buffer asks for the size of a BITMAP record.
    if (!buffer)
        return int(sizeof(BITMAP));
    if (size < int(sizeof(BITMAP)))
        return 0;
    const auto* bitmap = static_cast<const TBitmapObject*>(found);
    BITMAP record;
    record.bmType = 0;
    record.bmWidth = bitmap->Width;
    // A negative height marks a top-down plane.
    record.bmHeight = bitmap->TopDown ? -bitmap->Height : bitmap->Height;
    // Clamped to INT32_MAX because Stride is a size_t.
    record.bmWidthBytes = std::int32_t(std::min<std::size_t>(bitmap->Stride, INT32_MAX));
    record.bmPlanes = 1;
    record.bmBitsPixel = std::uint16_t(bitmap->BitsPerPixel);
    // Points into the bitmap's own memory and stays valid only while the bitmap exists.
    record.bmBits = bitmap->Memory.get();
    std::memcpy(buffer, &record, sizeof record);
    return int(sizeof record);
}

UINT GetDefaultDIBColors(int bitsPerPixel, RGBQUAD* colors)
{
    // The caller's array must hold 2, 16 or 256 entries for depths 1, 4 and 8. Other depths copy
    // nothing and return 0.
    switch (bitsPerPixel) {
    case 1: std::copy(MonoColors.begin(), MonoColors.end(), colors); return UINT(MonoColors.size());
    case 4: std::copy(VgaColors.begin(), VgaColors.end(), colors); return UINT(VgaColors.size());
    case 8: std::copy(HalftoneColors().begin(), HalftoneColors().end(), colors); return 256;
    default: return 0;
    }
}

int GetDIBits(HDC, HBITMAP handle, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT)
{
    TBitmapObject* bitmap = FindBitmap(handle);
    if (!bitmap || !info)
        return 0;
    BITMAPINFOHEADER& header = info->bmiHeader;
    if (header.biBitCount == 0) {
        // Only the description of the bitmap is asked for.
        header.biSize = sizeof(BITMAPINFOHEADER);
        header.biWidth = bitmap->Width;
        // The height is reported positive, so the description is bottom-up whatever the storage.
        header.biHeight = bitmap->Height;
        header.biPlanes = 1;
        header.biBitCount = std::uint16_t(bitmap->BitsPerPixel);
        header.biCompression = BI_RGB;
        header.biSizeImage = std::uint32_t(std::min<std::uint64_t>(std::uint64_t(bitmap->Stride) * std::uint64_t(bitmap->Height), UINT32_MAX));
        header.biClrUsed = 0;
        header.biClrImportant = 0;
        // Returns the number of rows without copying any pixels.
        return bitmap->Height;
    }
    if (!ValidDepth(header.biBitCount) || header.biWidth <= 0 || header.biHeight == 0 || header.biHeight == INT32_MIN)
        return 0;
    header.biCompression = BI_RGB;
    header.biPlanes = 1;
    const int depth = header.biBitCount;
    const int height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
    const std::uint64_t stride = StrideOf(header.biWidth, depth);
    // The size comes from the caller's header, not from the bitmap.
    header.biSizeImage = std::uint32_t(std::min<std::uint64_t>(stride * std::uint64_t(height), UINT32_MAX));
    if (depth <= 8) {
        // The table is cleared first, so unused entries read as zero.
        info->bmiColors.fill(RGBQUAD{});
        // At the same depth the bitmap's own table is copied, so indexes transfer unchanged. At
        // another depth the default table is used and each pixel is matched to its nearest entry.
        if (bitmap->BitsPerPixel == depth)
            std::copy(bitmap->Colors.begin(), bitmap->Colors.end(), info->bmiColors.begin());
        else
            GetDefaultDIBColors(depth, info->bmiColors.data());
        header.biClrUsed = 0;
    }
    // Lines past the end of the bitmap are dropped: height 100, start 90 and 20 lines leave 10.
    const UINT available = start < UINT(bitmap->Height) ? UINT(bitmap->Height) - start : 0;
    lines = std::min(lines, available);
    if (lines == 0)
        return 0;
    // With null bits only the header and table are filled, and the number of lines is returned.
    if (!bits)
        return int(lines);

    // The caller's buffer holds scan lines start .. start + lines - 1 in its own row order.
    TSurface target;
    target.Width = header.biWidth;
    // The target surface covers only the requested lines, not the full height given in the header.
    target.Height = int(lines);
    target.BitsPerPixel = depth;
    target.TopDown = header.biHeight < 0;
    target.Stride = std::size_t(stride);
    target.Bits = static_cast<std::uint8_t*>(bits);
    target.Colors = info->bmiColors.data();
    // Using the bitmap's table size lets SameValueSpace see the identity. The default table always
    // has the full 1 << depth entries.
    target.ColorCount = depth <= 8 ? (bitmap->BitsPerPixel == depth ? int(bitmap->Colors.size()) : 1 << depth) : 0;
    const TSurface source = SurfaceOf(*bitmap);
    // For a bottom-up buffer, start counts from the bottom row: height 100, start 10 and 20 lines
    // read rows 70 to 89 counted from the top. For a top-down buffer, start counts from the top.
    const int sourceTop = target.TopDown ? int(start) : bitmap->Height - int(start) - int(lines);
    // There is no stretching: only the narrower of the two widths is copied, so extra columns of a
    // wider buffer keep what they held.
    const int width = std::min(header.biWidth, bitmap->Width);
    TAxis xs;
    TAxis ys;
    const TTransferColors colors;
    if (MapAxis(0, width, 0, width, target.Width, source.Width, true, xs)
        && MapAxis(0, int(lines), sourceTop, int(lines), target.Height, source.Height, true, ys))
        Transfer(target, xs, ys, &source, Rop3Of(SRCCOPY), colors);
    return int(lines);
}

HBITMAP DuplicateBitmap(HBITMAP handle)
{
    TBitmapObject* bitmap = FindBitmap(handle);
    if (!bitmap)
        return nullptr;
    // The copy keeps the size, depth, row order and table but is neither stock nor selected.
    auto copy = NewBitmap(bitmap->Width, bitmap->Height, bitmap->BitsPerPixel, bitmap->TopDown);
    if (!copy)
        return nullptr;
    copy->Colors = bitmap->Colors;
    std::memcpy(copy->Memory.get(), bitmap->Memory.get(), bitmap->Stride * std::size_t(bitmap->Height));
    return Register(std::move(copy));
}

UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD* colors)
{
    HDC__* context = FindContext(dc);
    if (!context || !context->Bitmap || !colors)
        return 0;
    // Reads the selected bitmap's table. 24- and 32-bit bitmaps have none, so they return 0.
    const std::vector<RGBQUAD>& table = context->Bitmap->Colors;
    if (start >= table.size())
        return 0;
    const UINT n = std::min<UINT>(count, UINT(table.size()) - start);
    std::copy_n(table.begin() + start, n, colors);
    return n;
}

UINT SetDIBColorTable(HDC dc, UINT start, UINT count, const RGBQUAD* colors)
{
    HDC__* context = FindContext(dc);
    // Refused for missing contexts, stock bitmaps and direct-colour bitmaps.
    if (!context || !context->Bitmap || !colors || context->Bitmap->Stock || context->Bitmap->BitsPerPixel > 8)
        return 0;
    std::vector<RGBQUAD>& table = context->Bitmap->Colors;
    const UINT full = 1u << context->Bitmap->BitsPerPixel;
    if (start >= full)
        return 0;
    // Example: at 4 bits, start 14 and count 5 give full = 16 and n = 2.
    const UINT n = std::min(count, full - start);
    // A table shorter than start + n grows, and the added entries are zero until written. No table
    // is ever shrunk here.
    if (table.size() < start + n)
        table.resize(start + n);
    for (UINT i = 0; i < n; ++i) {
        table[start + i] = colors[i];
        table[start + i].rgbReserved = 0;
    }
    return n;
}

// Palettes ------------------------------------------------------------------------------------

HPALETTE CreatePalette(const LOGPALETTE* palette)
{
    // A palNumEntries beyond the fixed entry array is refused.
    if (!palette || palette->palNumEntries > palette->palPalEntry.size())
        return nullptr;
    auto object = std::make_unique<TPaletteObject>();
    object->Entries.assign(palette->palPalEntry.begin(), palette->palPalEntry.begin() + palette->palNumEntries);
    return Register(std::move(object));
}

HPALETTE CreateHalftonePalette(HDC)
{
    auto object = std::make_unique<TPaletteObject>();
    for (const RGBQUAD& q : HalftoneColors())
        object->Entries.push_back(PALETTEENTRY{q.rgbRed, q.rgbGreen, q.rgbBlue, 0});
    return Register(std::move(object));
}

BOOL ResizePalette(HPALETTE palette, UINT entries)
{
    TPaletteObject* object = FindPalette(palette);
    // Stock palettes cannot be resized, and the new size must be 1 to 1024.
    if (!object || object->Stock || entries == 0 || entries > 1024)
        return 0;
    // Added entries are zero; shrinking drops the tail.
    object->Entries.resize(entries, PALETTEENTRY{});
    return 1;
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries)
{
    TPaletteObject* object = FindPalette(palette);
    if (!object)
        return 0;
    const UINT size = UINT(object->Entries.size());
    // Null entries asks for the total entry count.
    if (!entries)
        return size;
    if (start >= size)
        return 0;
    const UINT n = std::min(count, size - start);
    std::copy_n(object->Entries.begin() + start, n, entries);
    return n;
}

UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF color)
{
    TPaletteObject* object = FindPalette(palette);
    // CLR_INVALID, returned as a UINT, marks failure.
    if (!object || object->Entries.empty())
        return CLR_INVALID;
    const int r = GetRValue(color);
    const int g = GetGValue(color);
    const int b = GetBValue(color);
    UINT best = 0;
    int bestDistance = INT_MAX;
    for (std::size_t i = 0; i < object->Entries.size(); ++i) {
        const PALETTEENTRY& e = object->Entries[i];
        const int distance = (e.peRed - r) * (e.peRed - r) + (e.peGreen - g) * (e.peGreen - g)
            + (e.peBlue - b) * (e.peBlue - b);
        // The strict comparison keeps the first of equal distances. Unlike NearestIndex, this
        // always scans the whole palette.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = UINT(i);
        }
    }
    return best;
}

HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL)
{
    TRegistry& registry = Registry();
    const std::lock_guard lock(registry.Lock);
    HDC__* context = FindContextLocked(registry, dc);
    HGDIOBJ__* found = FindObjectLocked(registry, palette);
    if (!context || !found || found->Kind != TObjectKind::Palette)
        return nullptr;
    // Returns the previous palette handle; the last argument is not used.
    return std::exchange(context->Palette, palette);
}

UINT RealizePalette(HDC dc)
{
    TRegistry& registry = Registry();
    const std::lock_guard lock(registry.Lock);
    HDC__* context = FindContextLocked(registry, dc);
    if (!context)
        return 0;
    // The palette is looked up again, since the stored handle may have been deleted after
    // selection.
    HGDIOBJ__* found = FindObjectLocked(registry, context->Palette);
    if (!found || found->Kind != TObjectKind::Palette)
        return 0;
    // Only reports the entry count; nothing is mapped or changed.
    return UINT(static_cast<TPaletteObject*>(found)->Entries.size());
}

HPALETTE CopyPalette(HPALETTE palette)
{
    TPaletteObject* object = FindPalette(palette);
    if (!object)
        return nullptr;
    auto copy = std::make_unique<TPaletteObject>();
    copy->Entries = object->Entries;
    return Register(std::move(copy));
}

// Block transfers -------------------------------------------------------------------------------

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop)
{
    // The source extent equals the target extent, so nothing is stretched. Equal negative extents
    // cancel and do not mirror.
    return Blit(dest, x, y, width, height, src, srcX, srcY, width, height, rop, false, 0);
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                int srcHeight, DWORD rop)
{
    return Blit(dest, x, y, width, height, src, srcX, srcY, srcWidth, srcHeight, rop, false, 0);
}

BOOL TransparentBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                    int srcHeight, UINT transparent)
{
    // Always a plain copy with transparency; Blit masks the colour to 24 bits.
    return Blit(dest, x, y, width, height, src, srcX, srcY, srcWidth, srcHeight, SRCCOPY, true, transparent);
}

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop)
{
    const std::uint8_t rop3 = Rop3Of(rop);
    // Codes that read a source are refused, since PatBlt has none.
    if (RopUsesSource(rop3))
        return 0;
    return Blit(dc, x, y, width, height, nullptr, 0, 0, 0, 0, rop, false, 0);
}

int StretchDIBits(HDC dc, int x, int y, int width, int height, int srcX, int srcY, int srcWidth, int srcHeight,
                  const void* bits, const BITMAPINFO* info, UINT, DWORD rop)
{
    HDC__* context = FindContext(dc);
    if (!context || !context->Bitmap || !info)
        return 0;
    TSurface source;
    if (!SurfaceOf(*info, bits, source))
        return 0;
    const TSurface target = SurfaceOf(*context->Bitmap);
    const std::uint8_t rop3 = Rop3Of(rop);
    TTransferColors colors;
    // Only the brush comes from the context. ContextColors stays false, so a monochrome picture is
    // converted through its own table and the text and background colours are unused.
    colors.Brush = context->BrushColor;
    TAxis xs;
    TAxis ys;
    const bool useSource = RopUsesSource(rop3);
    // srcY counts from the top of the picture even for bottom-up bits, because TSurface::Row
    // handles the row order.
    if (MapAxis(x, width, srcX, srcWidth, target.Width, source.Width, useSource, xs)
        && MapAxis(y, height, srcY, srcHeight, target.Height, source.Height, useSource, ys))
        Transfer(target, xs, ys, useSource ? &source : nullptr, rop3, colors);
    // Returns the absolute source height even when clipping left nothing to draw.
    return std::abs(srcHeight);
}

COLORREF GetPixel(HDC dc, int x, int y)
{
    HDC__* context = FindContext(dc);
    if (!context || !context->Bitmap)
        return CLR_INVALID;
    const TSurface surface = SurfaceOf(*context->Bitmap);
    if (x < 0 || y < 0 || x >= surface.Width || y >= surface.Height)
        return CLR_INVALID;
    // y counts from the top, whatever the row order.
    return ColorOfValue(surface, ReadPixel(surface.Row(y), x, surface.BitsPerPixel));
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color)
{
    HDC__* context = FindContext(dc);
    if (!context || !context->Bitmap)
        return CLR_INVALID;
    const TSurface surface = SurfaceOf(*context->Bitmap);
    if (x < 0 || y < 0 || x >= surface.Width || y >= surface.Height)
        return CLR_INVALID;
    // For an indexed bitmap the colour is rounded to the nearest table entry. A direct bitmap
    // stores it exactly with alpha 0.
    const std::uint32_t value = ValueOfColor(surface, color & 0xFFFFFFu);
    WritePixel(surface.Row(y), x, surface.BitsPerPixel, value);
    // Returns the colour actually stored, which differs from the request when the table lacks it.
    return ColorOfValue(surface, value);
}

// Arithmetic ------------------------------------------------------------------------------------

int MulDiv(int number, int numerator, int denominator)
{
    if (denominator == 0)
        return -1;
    // The product of two ints always fits in 64 bits.
    const std::int64_t product = std::int64_t(number) * numerator;
    const bool negative = (product < 0) != (denominator < 0);
    const std::uint64_t magnitude = product < 0 ? std::uint64_t(-product) : std::uint64_t(product);
    const std::uint64_t divisor = denominator < 0 ? std::uint64_t(-std::int64_t(denominator)) : std::uint64_t(denominator);
    // Half away from zero: floor((2m + d) / 2d).
    const std::uint64_t quotient = (2 * magnitude + divisor) / (2 * divisor);
    // A negative result may reach INT_MAX + 1 in magnitude, which is INT_MIN. Anything larger
    // returns -1, as a zero denominator does.
    if (quotient > std::uint64_t(INT_MAX) + (negative ? 1 : 0))
        return -1;
    return negative ? int(-std::int64_t(quotient)) : int(quotient);
}

} // namespace Platform
