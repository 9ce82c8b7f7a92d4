// The raster engine of the graphics stand-in: block transfers with raster operations,
// stretching, colour conversion and single pixels. Pixel work happens outside the registry's
// lock, on the objects the calling thread owns for the moment.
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
#include "Platform/GdiObjects.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace Platform {

using namespace GdiDetail;

// Surfaces ----------------------------------------------------------------------------------------

namespace GdiDetail {

// A view over the bitmap's memory and table, with nothing copied. It stays valid only while the
// bitmap lives and its Colors vector is not reallocated.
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
    // Checks the same things CreateDIBSection does, plus a non-null bits pointer.
    const BITMAPINFOHEADER& header = info.bmiHeader;
    if (!bits || !ValidDepth(header.biBitCount) || header.biWidth <= 0 || header.biHeight == 0
        || header.biHeight == INT32_MIN || header.biCompression != BI_RGB)
        return false;
    surface.Width = header.biWidth;
    surface.Height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
    surface.BitsPerPixel = header.biBitCount;
    surface.TopDown = header.biHeight < 0;
    surface.Stride = std::size_t(StrideOf(header.biWidth, header.biBitCount));
    // Sources are only read: the transfer never writes through a source surface.
    surface.Bits = static_cast<std::uint8_t*>(const_cast<void*>(bits));
    // The table is read from the caller's info, TableSize entries of it.
    surface.Colors = info.bmiColors.data();
    surface.ColorCount = int(TableSize(header));
    return true;
}

} // namespace GdiDetail

namespace {

// Equal tables have the same length and the same colours entry by entry; the reserved byte is
// ignored.
bool SameTable(const TSurface& a, const TSurface& b)
{
    if (a.ColorCount != b.ColorCount)
        return false;
    for (int i = 0; i < a.ColorCount; ++i) {
        if (a.Colors[i].rgbRed != b.Colors[i].rgbRed || a.Colors[i].rgbGreen != b.Colors[i].rgbGreen
            || a.Colors[i].rgbBlue != b.Colors[i].rgbBlue)
            return false;
    }
    return true;
}

// Only the exact table black, white counts. A 1-bit bitmap with white, black or any other pair
// converts through its table like any indexed bitmap.
bool IsMonochrome(const TSurface& surface)
{
    return surface.BitsPerPixel == 1 && surface.ColorCount == 2 && QuadColor(surface.Colors[0]) == RGB(0, 0, 0)
        && QuadColor(surface.Colors[1]) == RGB(255, 255, 255);
}

// Values of source and target mean the same thing: both direct colour, or the same table.
bool SameValueSpace(const TSurface& source, const TSurface& target)
{
    // Direct-colour formats share a value space whatever their depth, so 24 and 32 bits count as
    // the same.
    if (!source.Indexed() && !target.Indexed())
        return true;
    return source.Indexed() && target.Indexed() && SameTable(source, target);
}

// Avoids 1u << 32. 24 bits gives 0xFFFFFF, 4 bits gives 0xF.
std::uint32_t ValueMask(int bitsPerPixel)
{
    return bitsPerPixel == 32 ? 0xFFFFFFFFu : (1u << bitsPerPixel) - 1;
}

// Reorders COLORREF's red-in-the-low-byte layout into the engine's 0xRRGGBB value: RGB(255, 0, 0)
// becomes 0xFF0000.
constexpr std::uint32_t DirectOf(COLORREF color)
{
    return std::uint32_t(GetBValue(color)) | (std::uint32_t(GetGValue(color)) << 8)
        | (std::uint32_t(GetRValue(color)) << 16);
}

constexpr COLORREF ColorOfDirect(std::uint32_t value)
{
    return RGB(std::uint8_t(value >> 16), std::uint8_t(value >> 8), std::uint8_t(value));
}

// Uses squared distance in RGB. The first of equally near entries wins, an exact match stops the
// search, and a count of 0 returns index 0.
UINT NearestIndex(const RGBQUAD* colors, int count, COLORREF color)
{
    const int r = GetRValue(color);
    const int g = GetGValue(color);
    const int b = GetBValue(color);
    UINT best = 0;
    int bestDistance = INT_MAX;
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
    // Values beyond the table read as black.
    return int(value) < surface.ColorCount ? QuadColor(surface.Colors[value]) : RGB(0, 0, 0);
}

// The target value nearest to a colour (pattern, SetPixel).
std::uint32_t ValueOfColor(const TSurface& surface, COLORREF color)
{
    if (!surface.Indexed())
        return DirectOf(color);
    // An indexed surface with no table gets value 0.
    return surface.ColorCount > 0 ? NearestIndex(surface.Colors, surface.ColorCount, color) : 0;
}

// Pixel access -------------------------------------------------------------------------------

inline std::uint32_t ReadPixel(const std::uint8_t* row, int x, int bitsPerPixel)
{
    switch (bitsPerPixel) {
    // Pixels are packed from the most significant bit: x = 10 is bit 5 of byte 1.
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    // The even pixel of each byte is its high nibble.
    case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xFu;
    case 8: return row[x];
    case 24: {
        const std::uint8_t* p = row + std::size_t(x) * 3;
        // Bytes B, G, R become 0x00RRGGBB.
        return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16);
    }
    // 32 bits keeps the fourth byte as the value's top byte.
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
        // Only the pixel's own bit changes; the other pixels in the byte are kept.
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
    // Switching once per row gives each loop a constant depth for ReadPixel, instead of a switch
    // per pixel.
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

// Same split as ReadColumns; 1 and 4 bits share the default loop of read-modify-write pixels.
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
// The rop3 result bit for inputs P, S, D sits at bit 4P + 2S + D, and comparing the half where an
// input is 1 with the half where it is 0 tells whether it matters. For SRCCOPY 0xCC, (0xCC >> 2) &
// 0x33 = 0x33 differs from 0xCC & 0x33 = 0, so the source is used.
constexpr bool RopUsesPattern(std::uint8_t rop3) { return ((rop3 >> 4) & 0x0F) != (rop3 & 0x0F); }
// For 0xCC, (0xCC >> 1) & 0x55 and 0xCC & 0x55 are both 0x44, so SRCCOPY never reads the target.
constexpr bool RopUsesDest(std::uint8_t rop3) { return ((rop3 >> 1) & 0x55) != (rop3 & 0x55); }

template <class Op>
void CombineRow(std::uint32_t* out, const std::uint32_t* d, int count, Op op)
{
    for (int k = 0; k < count; ++k)
        out[k] = op(out[k], d[k]);
}

// out holds the source values and receives the results.
void Combine(std::uint8_t rop3, std::uint32_t pattern, std::uint32_t* out, const std::uint32_t* d, int count)
{
    // Common codes get a loop of their own, and 0xCC leaves the source values as they are. When no
    // source is read, out holds zeros or the previous row's results, which codes that ignore the
    // source never look at; the same holds for d when the target is not read.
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
    default:
        CombineRow(out, d, count,
                   [rop3, pattern](std::uint32_t s, std::uint32_t dv) { return ApplyRop3(rop3, pattern, s, dv); });
        break;
    }
}

// Conversion of source values into target values -------------------------------------------------

class TConverter {
public:
    // Builds once per transfer what Convert needs: a table over every value of an indexed source,
    // or a nearest-index cache for a direct source drawn into an indexed target.
    TConverter(const TSurface& source, const TSurface& target, const TTransferColors& colors)
        : fSource(source), fTarget(target), fColors(colors)
    {
        const bool monoSource = IsMonochrome(source);
        // For colour drawn into monochrome through contexts, a pixel becomes 1 (white) when it
        // equals the source context's background and 0 otherwise.
        fMonoByBackground = colors.ContextColors && IsMonochrome(target) && !monoSource;
        if (source.Indexed()) {
            const bool identity = SameValueSpace(source, target);
            const int entries = 1 << source.BitsPerPixel;
            for (int i = 0; i < entries; ++i) {
                COLORREF color = ColorOfValue(source, std::uint32_t(i));
                // A monochrome source drawn into a different value space takes the target
                // context's text colour for 0 and its background colour for 1, replacing black and
                // white.
                if (colors.ContextColors && monoSource && !identity)
                    color = i ? colors.TargetBk : colors.TargetText;
                // Transparency compares the colour after that replacement.
                fSkip[std::size_t(i)] = colors.HasTransparent && color == colors.Transparent;
                // In the same value space each index maps to itself; otherwise it maps to the
                // target value nearest its colour.
                fLut[std::size_t(i)] = identity ? std::uint32_t(i) : TargetValue(color);
            }
        } else if (target.Indexed() && !fMonoByBackground) {
            // Keys start at 0xFFFFFFFF, which no 24-bit colour equals, so every empty slot misses.
            fCacheKeys.assign(CacheSize, 0xFFFFFFFFu);
            fCacheValues.assign(CacheSize, 0);
        }
    }

    // Converts in place; skip[k] tells which pixels are transparent (when asked for).
    void Convert(std::uint32_t* values, int count, std::uint8_t* skip)
    {
        // Indexed values stay below 2^bits, at most 256, so the table lookups stay in range.
        if (fSource.Indexed()) {
            for (int k = 0; k < count; ++k) {
                const std::uint32_t index = values[k];
                if (skip)
                    skip[k] = fSkip[index];
                values[k] = fLut[index];
            }
            return;
        }
        // Direct sources compare RGB only, ignoring the alpha byte.
        if (skip) {
            const std::uint32_t transparent = DirectOf(fColors.Transparent);
            for (int k = 0; k < count; ++k)
                skip[k] = (values[k] & 0xFFFFFFu) == transparent;
        }
        // Direct into direct leaves values as read, alpha included.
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
            // A multiplicative hash: the top 12 bits of the 32-bit product pick one of 4096 slots,
            // and a collision replaces the slot's colour.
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
    // These are references, so the converter must not outlive the surfaces and colours it was
    // built from; Transfer keeps it local.
    const TSurface& fSource;
    const TSurface& fTarget;
    const TTransferColors& fColors;
    bool fMonoByBackground = false;
    std::array<std::uint32_t, 256> fLut{};
    std::array<std::uint8_t, 256> fSkip{};
    std::vector<std::uint32_t> fCacheKeys;
    std::vector<std::uint32_t> fCacheValues;
};

} // namespace

// Axes: which target pixels a transfer touches and which source pixel each one reads ----------------

namespace {

// A span given by its start and a signed extent (a negative one runs back from the start), as
// its first pixel and its length.
struct TSpan {
    std::int64_t First;
    std::int64_t Count;
};

// Example: start 10 with extent -4 gives pixels 6..9 (First 6, Count 4). The 64-bit fields keep
// start + extent and -extent from overflowing int.
TSpan SignedSpan(int start, int extent)
{
    if (extent < 0)
        return TSpan{std::int64_t(start) + extent, -std::int64_t(extent)};
    return TSpan{start, extent};
}

} // namespace

namespace GdiDetail {

bool MapAxis(int start, int extent, int sourceStart, int sourceExtent, int targetLimit, int sourceLimit,
             bool withSource, TAxis& axis)
{
    // A zero extent maps nothing, and a zero source extent would divide by zero below.
    if (extent == 0 || (withSource && sourceExtent == 0))
        return false;
    const TSpan target = SignedSpan(start, extent);
    // Clips to the target, with k counting pixels of the span. Start -3, extent 10 and limit 5
    // give k0 = 3 and k1 = min(10, 8) = 8, which are target pixels 0..4.
    std::int64_t k0 = std::max<std::int64_t>(0, -target.First);
    std::int64_t k1 = std::min<std::int64_t>(target.Count, std::int64_t(targetLimit) - target.First);
    if (k0 >= k1)
        return false;
    if (withSource) {
        const TSpan source = SignedSpan(sourceStart, sourceExtent);
        const bool mirror = (extent < 0) != (sourceExtent < 0);
        // Centre sampling: a target count of 4 over a source count of 2 from 0 gives 1*2/8 = 0,
        // 3*2/8 = 0, 5*2/8 = 1 and 7*2/8 = 1. Mirroring reverses i, so the last target pixel reads
        // the first source pixel.
        auto sourceOf = [&](std::int64_t k) {
            const std::int64_t i = mirror ? target.Count - 1 - k : k;
            return source.First + (2 * i + 1) * source.Count / (2 * target.Count);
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
        // Unit lets CopyRows treat the source as a straight run; Source is filled anyway for the
        // general path.
        axis.Unit = !mirror && source.Count == target.Count;
        axis.Source.resize(std::size_t(k1 - k0));
        for (std::int64_t k = k0; k < k1; ++k)
            axis.Source[std::size_t(k - k0)] = int(sourceOf(k));
    }
    // Without a source, only First and Count are set. Source and Unit keep whatever they held, and
    // Transfer reads them only when it has a source.
    axis.First = int(target.First + k0);
    axis.Count = int(k1 - k0);
    return true;
}

} // namespace GdiDetail

namespace {

// Copies rows unchanged; false when the bit offsets of a 1- or 4-bit copy do not line up.
bool CopyRows(const TSurface& target, const TAxis& xs, const TAxis& ys, const TSurface& source, bool backwards)
{
    // The caller guarantees equal depths, unit axes and the same value space.
    const int bpp = target.BitsPerPixel;
    const int x = xs.First;
    const int sx = xs.Source[0];
    const int count = xs.Count;
    // Sub-byte pixels must sit at the same bit offset in both rows for whole bytes to be copied.
    // At 1 bit, x = 5 and sx = 13 line up (both bit 5); at 4 bits, x and sx need the same parity.
    // Otherwise Transfer's general loop does the work.
    if (bpp < 8 && ((x % 8) * bpp) % 8 != ((sx % 8) * bpp) % 8)
        return false;
    for (int step = 0; step < ys.Count; ++step) {
        // When backwards, the bottom row goes first, so overlapping rows are read before they are
        // overwritten.
        const int r = backwards ? ys.Count - 1 - step : step;
        std::uint8_t* d = target.Row(ys.First + r);
        const std::uint8_t* s = source.Row(ys.Source[std::size_t(r)]);
        if (bpp >= 8) {
            const std::size_t bytes = std::size_t(bpp / 8);
            // memmove, because source and target may be the same row.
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
        // Example: at 1 bit with x = 5 and count 20, pixels 5..7 go one by one (k = 3). Then (20 -
        // 3) / 8 = 2 whole bytes cover pixels 8..23, and pixel 24 goes alone.
        const int whole = (count - k) / perByte;
        if (whole > 0) {
            std::memmove(d + (x + k) / perByte, s + (sx + k) / perByte, std::size_t(whole));
            k += whole * perByte;
        }
        for (; k < count; ++k)
            WritePixel(d, x + k, bpp, ReadPixel(s, sx + k, bpp));
    }
    return true;
}

} // namespace

namespace GdiDetail {

// For each target row, reads the source columns and converts them to target values. It then
// combines them with the pattern and the target under rop3 and writes the row back. When a copy
// within one surface moves rows downwards, rows go bottom first.
void Transfer(const TSurface& target, const TAxis& xs, const TAxis& ys, const TSurface* source,
              std::uint8_t rop3, const TTransferColors& colors)
{
    const bool useSource = source && RopUsesSource(rop3);
    const bool transparent = useSource && colors.HasTransparent;
    // Transparent pixels keep the target's value, so the target is read even when the code itself
    // ignores it.
    const bool useDest = RopUsesDest(rop3) || transparent;
    // The brush becomes a target value once per call; for indexed targets that is the nearest
    // table entry.
    const std::uint32_t pattern = RopUsesPattern(rop3) ? ValueOfColor(target, colors.Brush) : 0;
    const std::uint32_t mask = ValueMask(target.BitsPerPixel);
    const int count = xs.Count;

    // Reading rows ahead of writing them when source and target share memory.
    const bool backwards = useSource && source->Bits == target.Bits && ys.Count > 0 && ys.Source[0] < ys.First;

    // Fast path for plain copies. CopyRows may still refuse misaligned sub-byte rows, and then the
    // general loop below does the work.
    if (useSource && rop3 == 0xCC && !transparent && xs.Unit && ys.Unit
        && source->BitsPerPixel == target.BitsPerPixel && SameValueSpace(*source, target)) {
        if (CopyRows(target, xs, ys, *source, backwards))
            return;
    }

    // One row's worth of buffers, reused for every row. The whole row is read before any of it is
    // written, so overlap within a row does no harm.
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
        Combine(rop3, pattern, values.data(), dest.data(), count);
        if (transparent) {
            for (int k = 0; k < count; ++k)
                if (skip[std::size_t(k)])
                    values[std::size_t(k)] = dest[std::size_t(k)];
        }
        // Results such as ~s can set bits above the depth, and the mask keeps them within it, e.g.
        // 0xFF for 8 bits; 32 bits needs no mask.
        if (mask != 0xFFFFFFFFu)
            for (std::uint32_t& v : values)
                v &= mask;
        WriteSpan(row, xs.First, count, target.BitsPerPixel, values.data());
    }
}

} // namespace GdiDetail

namespace {

// The blitting entry point shared by BitBlt, StretchBlt, TransparentBlt and PatBlt.
BOOL Blit(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
          int srcHeight, DWORD rop, bool withTransparent, COLORREF transparentColor)
{
    // Returns 0 when the target context or its selected bitmap is missing.
    HDC__* target = FindContext(dest);
    if (!target || !target->Bitmap)
        return 0;
    const std::uint8_t rop3 = Rop3Of(rop);
    const bool useSource = RopUsesSource(rop3);
    HDC__* origin = nullptr;
    // The source context is looked up only for codes that read it, so PatBlt can pass a null
    // source.
    if (useSource) {
        origin = FindContext(src);
        if (!origin || !origin->Bitmap)
            return 0;
    }
    const TSurface targetSurface = SurfaceOf(*target->Bitmap);
    TSurface sourceSurface;
    // Without a source, sourceSurface stays empty; MapAxis ignores its size because useSource is
    // false.
    if (origin)
        sourceSurface = SurfaceOf(*origin->Bitmap);

    TTransferColors colors;
    colors.ContextColors = true;
    colors.SourceBk = origin ? origin->BkColor : RGB(255, 255, 255);
    colors.TargetText = target->TextColor;
    colors.TargetBk = target->BkColor;
    colors.Brush = target->BrushColor;
    colors.HasTransparent = withTransparent;
    // Only the RGB part takes part in the comparison, matching Convert.
    colors.Transparent = transparentColor & 0xFFFFFFu;

    TAxis xs;
    TAxis ys;
    // A transfer clipped to nothing still returns success.
    if (!MapAxis(x, width, srcX, srcWidth, targetSurface.Width, sourceSurface.Width, useSource, xs)
        || !MapAxis(y, height, srcY, srcHeight, targetSurface.Height, sourceSurface.Height, useSource, ys))
        return 1;   // nothing visible: not an error
    Transfer(targetSurface, xs, ys, origin ? &sourceSurface : nullptr, rop3, colors);
    return 1;
}

} // namespace

// Block transfers -------------------------------------------------------------------------------

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop)
{
    // The source extent equals the target's, so neither axis stretches or mirrors and both come
    // out unit.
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
    // Always a plain copy; pixels of the transparent colour leave the target as it was.
    return Blit(dest, x, y, width, height, src, srcX, srcY, srcWidth, srcHeight, SRCCOPY, true, transparent);
}

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop)
{
    const std::uint8_t rop3 = Rop3Of(rop);
    // Codes that read a source have none here, so they fail.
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
    // No context colours: a 1-bit DIB converts through its own table, and the context's text and
    // background colours play no part.
    TTransferColors colors;
    colors.Brush = context->BrushColor;
    TAxis xs;
    TAxis ys;
    const bool useSource = RopUsesSource(rop3);
    if (MapAxis(x, width, srcX, srcWidth, target.Width, source.Width, useSource, xs)
        && MapAxis(y, height, srcY, srcHeight, target.Height, source.Height, useSource, ys))
        Transfer(target, xs, ys, useSource ? &source : nullptr, rop3, colors);
    // Returns the source height asked for, even when clipping left nothing to draw.
    return std::abs(srcHeight);
}

namespace {

// The surface of the bitmap selected in dc, when pixel (x, y) lies on it.
bool SurfaceHolding(HDC dc, int x, int y, TSurface& surface)
{
    HDC__* context = FindContext(dc);
    if (!context || !context->Bitmap)
        return false;
    surface = SurfaceOf(*context->Bitmap);
    // The bounds are picture coordinates counted from the top; Row turns y into the memory row for
    // either row order.
    return x >= 0 && y >= 0 && x < surface.Width && y < surface.Height;
}

} // namespace

COLORREF GetPixel(HDC dc, int x, int y)
{
    TSurface surface;
    if (!SurfaceHolding(dc, x, y, surface))
        return CLR_INVALID;
    // Gives the colour of the stored value, and CLR_INVALID outside the bitmap.
    return ColorOfValue(surface, ReadPixel(surface.Row(y), x, surface.BitsPerPixel));
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color)
{
    TSurface surface;
    if (!SurfaceHolding(dc, x, y, surface))
        return CLR_INVALID;
    // Stores the nearest value the surface can hold and returns that value's colour. RGB(200, 200,
    // 200) on a monochrome bitmap has squared distance 3 * 55² = 9075 to white against 120000 to
    // black, so white is stored and returned.
    const std::uint32_t value = ValueOfColor(surface, color & 0xFFFFFFu);
    WritePixel(surface.Row(y), x, surface.BitsPerPixel, value);
    return ColorOfValue(surface, value);
}

} // namespace Platform
