// Bitmaps of the graphics stand-in: their memory (zeroed, from the heap or anonymous pages),
// creation, description and colour tables. Pixel transfers between them are in GdiRaster.cpp.
#include "Platform/GdiObjects.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include <sys/mman.h>

namespace Platform {

using namespace GdiDetail;

namespace {

// Planes up to this size come from the heap, where memory freed by the previous image is used
// again (cheaper than fresh pages, each of which faults on first touch); larger ones from
// anonymous pages.
constexpr std::size_t LargeBlock = std::size_t(16) << 20;

// Makes a bottom-up bitmap for a device context. A 1-bit one gets the black, white table, so the
// raster engine treats it as monochrome; deeper ones get no table. Returns null when NewBitmap
// rejects the size or depth.
HBITMAP CreateDeviceBitmap(int width, int height, int bitsPerPixel)
{
    auto bitmap = NewBitmap(width, height, bitsPerPixel, false);
    if (!bitmap)
        return nullptr;
    if (bitsPerPixel == 1)
        bitmap->Colors.assign(MonoColors.begin(), MonoColors.end());
    // Register takes over the object, and the returned handle is what callers later pass to
    // DeleteObject.
    return Register(std::move(bitmap));
}

} // namespace

namespace GdiDetail {

// Builds the 256-entry halftone table on first use only. The language initialises the
// function-local static once, thread-safely, and later calls return the same array.
const std::array<RGBQUAD, 256>& HalftoneColors()
{
    static const std::array<RGBQUAD, 256> table = [] {
        std::array<RGBQUAD, 256> colors{};
        std::size_t n = 0;
        // 10 + 216 + 20 + 10 = 256 entries, so n ends exactly at the end of the array.
        for (std::size_t i = 0; i < 10; ++i)
            colors[n++] = SystemColors[i];
        // Each channel takes six levels, 0, 51, 102, 153, 204 and 255 (r * 51, with 5 * 51 = 255).
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b)
                    colors[n++] = Quad(std::uint8_t(r * 51), std::uint8_t(g * 51), std::uint8_t(b * 51));
        // Greys 17, 29, ... 245 (17 + 12k for k = 0..19), which lie between the cube's grey steps
        // of 51.
        for (int k = 0; k < 20; ++k) {
            const auto level = std::uint8_t(17 + 12 * k);
            colors[n++] = Quad(level, level, level);
        }
        for (std::size_t i = 10; i < 20; ++i)
            colors[n++] = SystemColors[i];
        return colors;
    }();
    return table;
}

// The depths a bitmap or DIB description may have. 16 bits is not among them, so such input is
// refused wherever ValidDepth is checked.
bool ValidDepth(int bitsPerPixel)
{
    return bitsPerPixel == 1 || bitsPerPixel == 4 || bitsPerPixel == 8 || bitsPerPixel == 24 || bitsPerPixel == 32;
}

std::uint64_t StrideOf(std::int64_t width, int bitsPerPixel)
{
    if (width <= 0)
        return 0;
    // Bits per row, rounded up to whole 32-bit words and given in bytes. Width 3 at 24 bits is 72
    // bits, (72 + 31) / 32 = 3 words, 12 bytes; width 10 at 1 bit is one word, 4 bytes. The 64-bit
    // arithmetic keeps the product from overflowing.
    return (std::uint64_t(width) * std::uint64_t(bitsPerPixel) + 31) / 32 * 4;
}

// Allocates a zeroed plane, so a new bitmap reads as value 0 everywhere (index 0, or black at 24
// and 32 bits). Colors is left empty for the caller to fill.
std::unique_ptr<TBitmapObject> NewBitmap(int width, int height, int bitsPerPixel, bool topDown)
{
    if (width <= 0 || height <= 0 || !ValidDepth(bitsPerPixel))
        return nullptr;
    const std::uint64_t stride = StrideOf(width, bitsPerPixel);
    // Dividing the limit by the height, instead of multiplying stride by height, keeps the check
    // itself from overflowing. Planes larger than MaxPlaneBytes are refused.
    if (stride == 0 || stride > MaxPlaneBytes / std::uint64_t(height))
        return nullptr;
    const std::uint64_t size = stride * std::uint64_t(height);
    // Only matters where size_t is narrower than 64 bits.
    if (size > std::uint64_t(SIZE_MAX))
        return nullptr;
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

// Gives the number of colour-table entries a DIB description carries: none above 8 bits, otherwise
// biClrUsed capped at 2^bits, with 0 meaning the full table. An 8-bit header with biClrUsed 300
// gives 256, with 0 gives 256, and with 16 gives 16.
UINT TableSize(const BITMAPINFOHEADER& header)
{
    if (header.biBitCount > 8)
        return 0;
    const UINT full = 1u << header.biBitCount;
    return header.biClrUsed == 0 ? full : std::min<UINT>(header.biClrUsed, full);
}

} // namespace GdiDetail

// Zeroed memory --------------------------------------------------------------------------------

void TZeroedMemoryDeleter::operator()(std::uint8_t* memory) const
{
    if (!memory)
        return;
    // The threshold must match AllocateZeroed's, since Size alone tells which allocator the block
    // came from.
    if (Size >= LargeBlock)
        ::munmap(memory, Size);
    else
        std::free(memory);
}

// Returns an empty pointer for size 0 or when the memory cannot be had; callers treat both as
// failure.
TZeroedMemory AllocateZeroed(std::size_t size)
{
    if (size == 0)
        return {};
    if (size >= LargeBlock) {
        // Anonymous pages read as zero and cost nothing until written.
        void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (memory == MAP_FAILED)
            return {};
#ifdef MADV_HUGEPAGE
        ::madvise(memory, size, MADV_HUGEPAGE);
#endif
        // Size goes into the deleter so that munmap releases the whole mapping; the madvise result
        // above is ignored, as it is only a hint.
        return TZeroedMemory(static_cast<std::uint8_t*>(memory), TZeroedMemoryDeleter{size});
    }
    // calloc zeroes the block, matching the zero-reading anonymous pages of the large case.
    void* memory = std::calloc(1, size);
    if (!memory)
        return {};
    return TZeroedMemory(static_cast<std::uint8_t*>(memory), TZeroedMemoryDeleter{size});
}

// Bitmaps ------------------------------------------------------------------------------------

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT, void** bits, void*, DWORD)
{
    // Clears the output first, so every failure below leaves *bits null.
    if (bits)
        *bits = nullptr;
    if (!info)
        return nullptr;
    const BITMAPINFOHEADER& header = info->bmiHeader;
    // biHeight INT32_MIN is refused because negating it below would overflow. Only uncompressed
    // BI_RGB is accepted.
    if (!ValidDepth(header.biBitCount) || header.biCompression != BI_RGB || header.biWidth <= 0
        || header.biHeight == 0 || header.biHeight == INT32_MIN)
        return nullptr;
    // A negative height means the rows are stored top row first.
    const bool topDown = header.biHeight < 0;
    auto bitmap = NewBitmap(header.biWidth, topDown ? -header.biHeight : header.biHeight, header.biBitCount, topDown);
    if (!bitmap)
        return nullptr;
    // Copies only as many of the caller's entries as TableSize allows; for 24 and 32 bits that is
    // none.
    const UINT colors = TableSize(header);
    bitmap->Colors.assign(info->bmiColors.begin(), info->bmiColors.begin() + colors);
    // The reserved byte is cleared so that table entries compare by colour alone.
    for (RGBQUAD& q : bitmap->Colors)
        q.rgbReserved = 0;
    // The pointer is taken before Register takes the object. The memory stays owned by the
    // registered bitmap, so the caller can write pixels through it until the bitmap is deleted.
    void* memory = bitmap->Memory.get();
    HBITMAP handle = Register(std::move(bitmap));
    if (bits)
        *bits = memory;
    return handle;
}

// Only single-plane 1-bit or 32-bit bitmaps are made; any other request gives null.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits)
{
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
        // Example: width 17 at 1 bit gives rowBytes (17 + 15) / 16 * 2 = 4 and used (17 + 7) / 8 =
        // 3. Three bytes are copied per row, and the rest of the bitmap's 4-byte stride stays
        // zero.
        const std::size_t used = (std::size_t(width) * bitsPerPixel + 7) / 8;
        const TSurface surface = SurfaceOf(*bitmap);
        const auto* input = static_cast<const std::uint8_t*>(bits);
        // Row(y) on the bottom-up surface counts from the top of the picture, so caller row 0 (the
        // top) lands in the last row of memory.
        for (int y = 0; y < height; ++y)
            std::memcpy(surface.Row(y), input + rowBytes * std::size_t(y), used);
    }
    return Register(std::move(bitmap));
}

// Always 32 bits, whatever the context holds.
HBITMAP CreateCompatibleBitmap(HDC, int width, int height)
{
    return CreateDeviceBitmap(width, height, 32);
}

// Makes a 32-bit bottom-up bitmap whatever the header's depth; the sign of biHeight only gives the
// size.
HBITMAP CreateDIBitmap(HDC, const BITMAPINFOHEADER* header, DWORD init, const void* bits, const BITMAPINFO* info,
                       UINT)
{
    if (!header || header->biHeight == INT32_MIN)
        return nullptr;
    const int width = header->biWidth;
    const int height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
    auto bitmap = NewBitmap(width, height, 32, false);
    if (!bitmap)
        return nullptr;
    // Pixels are filled only when CBM_INIT, bits and info are all given; otherwise the bitmap
    // stays zeroed (black).
    if ((init & CBM_INIT) && bits && info) {
        TSurface source;
        // An unusable description fails the whole call, and the still-unregistered bitmap is freed
        // along with its unique_ptr.
        if (!SurfaceOf(*info, bits, source))
            return nullptr;
        const TSurface target = SurfaceOf(*bitmap);
        TAxis xs;
        TAxis ys;
        // Default colours carry no context colours, so a 1-bit source converts through its own
        // table.
        const TTransferColors colors;
        // The whole source is mapped onto the whole bitmap, stretched if info and header disagree
        // in size. If an axis maps to nothing, the zeroed bitmap is still returned.
        if (MapAxis(0, width, 0, source.Width, target.Width, source.Width, true, xs)
            && MapAxis(0, height, 0, source.Height, target.Height, source.Height, true, ys))
            Transfer(target, xs, ys, &source, Rop3Of(SRCCOPY), colors);
    }
    return Register(std::move(bitmap));
}

// Returns 1 when the object is freed or is a stock object. It returns 0 for unknown handles and
// for a bitmap still selected into a context, which is only marked.
BOOL DeleteObject(HGDIOBJ object)
{
    TRegistry& registry = Registry();
    // Holds the object taken out of the registry. It is destroyed when the function returns, after
    // the lock is released, so the pixel memory is freed outside the lock.
    std::unique_ptr<HGDIOBJ__> doomed;
    {
        const std::lock_guard lock(registry.Lock);
        auto found = registry.Objects.find(object);
        if (!object || found == registry.Objects.end())
            return 0;
        // Stock objects report success but stay in the registry.
        if (found->second->Stock)
            return 1;
        if (found->second->Kind == TObjectKind::Bitmap) {
            auto* bitmap = static_cast<TBitmapObject*>(found->second.get());
            if (bitmap->SelectedIn) {
                // Refused, as the platform does; the context frees it when it goes.
                bitmap->DeletePending = true;
                return 0;
            }
        }
        doomed = std::move(found->second);
        registry.Objects.erase(found);
    }
    return 1;
}

// With a null buffer, returns the size needed; with a buffer too small, returns 0.
int GetObject(HGDIOBJ object, int size, void* buffer)
{
    TRegistry& registry = Registry();
    const std::lock_guard lock(registry.Lock);
    HGDIOBJ__* found = FindObjectLocked(registry, object);
    if (!found)
        return 0;
    if (found->Kind == TObjectKind::Palette) {
        if (!buffer)
            return int(sizeof(std::uint16_t));
        if (size < int(sizeof(std::uint16_t)))
            return 0;
        // A palette reports only its entry count, as a 16-bit value.
        const auto count = std::uint16_t(static_cast<TPaletteObject*>(found)->Entries.size());
        std::memcpy(buffer, &count, sizeof count);
        return int(sizeof count);
    }
    // Objects are either palettes or bitmaps, so from here on found is a bitmap.
    if (!buffer)
        return int(sizeof(BITMAP));
    if (size < int(sizeof(BITMAP)))
        return 0;
    const auto* bitmap = static_cast<const TBitmapObject*>(found);
    BITMAP record;
    record.bmType = 0;
    record.bmWidth = bitmap->Width;
    // Negative for top-down memory, so the sign tells the row order of bmBits.
    record.bmHeight = bitmap->TopDown ? -bitmap->Height : bitmap->Height;
    record.bmWidthBytes = std::int32_t(std::min<std::size_t>(bitmap->Stride, INT32_MAX));
    record.bmPlanes = 1;
    record.bmBitsPixel = std::uint16_t(bitmap->BitsPerPixel);
    record.bmBits = bitmap->Memory.get();
    std::memcpy(buffer, &record, sizeof record);
    return int(sizeof record);
}

// colors must have room for 2, 16 or 256 entries, matching the return value. Other depths copy
// nothing and return 0.
UINT GetDefaultDIBColors(int bitsPerPixel, RGBQUAD* colors)
{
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
    // A zero depth asks for the description only: the header is filled from the bitmap, and
    // neither bits nor colours are touched.
    if (header.biBitCount == 0) {
        // Only the description of the bitmap is asked for.
        header.biSize = sizeof(BITMAPINFOHEADER);
        header.biWidth = bitmap->Width;
        header.biHeight = bitmap->Height;
        header.biPlanes = 1;
        header.biBitCount = std::uint16_t(bitmap->BitsPerPixel);
        header.biCompression = BI_RGB;
        // Clamped so that huge planes do not wrap in the 32-bit field.
        header.biSizeImage = std::uint32_t(std::min<std::uint64_t>(std::uint64_t(bitmap->Stride) * std::uint64_t(bitmap->Height), UINT32_MAX));
        header.biClrUsed = 0;
        header.biClrImportant = 0;
        return bitmap->Height;
    }
    if (!ValidDepth(header.biBitCount) || header.biWidth <= 0 || header.biHeight == 0 || header.biHeight == INT32_MIN)
        return 0;
    header.biCompression = BI_RGB;
    header.biPlanes = 1;
    const int depth = header.biBitCount;
    const int height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
    const std::uint64_t stride = StrideOf(header.biWidth, depth);
    header.biSizeImage = std::uint32_t(std::min<std::uint64_t>(stride * std::uint64_t(height), UINT32_MAX));
    // The table in info comes from the bitmap when the depths match, otherwise from the default
    // table of the asked depth. The transfer below maps pixels to the nearest entries of that
    // table.
    if (depth <= 8) {
        info->bmiColors.fill(RGBQUAD{});
        if (bitmap->BitsPerPixel == depth)
            std::copy(bitmap->Colors.begin(), bitmap->Colors.end(), info->bmiColors.begin());
        else
            GetDefaultDIBColors(depth, info->bmiColors.data());
        header.biClrUsed = 0;
    }
    const UINT available = start < UINT(bitmap->Height) ? UINT(bitmap->Height) - start : 0;
    lines = std::min(lines, available);
    if (lines == 0)
        return 0;
    // Without a buffer, only the header and table are filled, and the number of lines that would
    // be copied comes back.
    if (!bits)
        return int(lines);

    // The caller's buffer holds scan lines start .. start + lines - 1 in its own row order.
    TSurface target;
    target.Width = header.biWidth;
    target.Height = int(lines);
    target.BitsPerPixel = depth;
    target.TopDown = header.biHeight < 0;
    target.Stride = std::size_t(stride);
    target.Bits = static_cast<std::uint8_t*>(bits);
    target.Colors = info->bmiColors.data();
    // Must match what was put in bmiColors above: the bitmap's entries when the depths match, else
    // the full default table of 1 << depth entries.
    target.ColorCount = depth <= 8 ? (bitmap->BitsPerPixel == depth ? int(bitmap->Colors.size()) : 1 << depth) : 0;
    const TSurface source = SurfaceOf(*bitmap);
    const int sourceTop = target.TopDown ? int(start) : bitmap->Height - int(start) - int(lines);
    // Columns beyond either width are left alone, and nothing is stretched.
    const int width = std::min(header.biWidth, bitmap->Width);
    TAxis xs;
    TAxis ys;
    const TTransferColors colors;
    if (MapAxis(0, width, 0, width, target.Width, source.Width, true, xs)
        && MapAxis(0, int(lines), sourceTop, int(lines), target.Height, source.Height, true, ys))
        Transfer(target, xs, ys, &source, Rop3Of(SRCCOPY), colors);
    return int(lines);
}

// Copies geometry, row order, table and pixels. The copy has the same width and depth and so the
// same stride, so one memcpy of Stride * Height copies the plane.
HBITMAP DuplicateBitmap(HBITMAP handle)
{
    TBitmapObject* bitmap = FindBitmap(handle);
    if (!bitmap)
        return nullptr;
    auto copy = NewBitmap(bitmap->Width, bitmap->Height, bitmap->BitsPerPixel, bitmap->TopDown);
    if (!copy)
        return nullptr;
    copy->Colors = bitmap->Colors;
    std::memcpy(copy->Memory.get(), bitmap->Memory.get(), bitmap->Stride * std::size_t(bitmap->Height));
    return Register(std::move(copy));
}

// Reads the table of the bitmap selected in dc: a table of 16 with start 10 and count 10 gives 6
// entries.
UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD* colors)
{
    HDC__* context = FindContext(dc);
    if (!context || !context->Bitmap || !colors)
        return 0;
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
    // Stock bitmaps and those deeper than 8 bits have no table that can be changed.
    if (!context || !context->Bitmap || !colors || context->Bitmap->Stock || context->Bitmap->BitsPerPixel > 8)
        return 0;
    std::vector<RGBQUAD>& table = context->Bitmap->Colors;
    const UINT full = 1u << context->Bitmap->BitsPerPixel;
    if (start >= full)
        return 0;
    // Writes stop at the end of the full table: at 4 bits, start 12 with count 10 writes 4
    // entries.
    const UINT n = std::min(count, full - start);
    // The table grows up to the last entry written; entries skipped over by resize start as zero,
    // black.
    if (table.size() < start + n)
        table.resize(start + n);
    for (UINT i = 0; i < n; ++i) {
        table[start + i] = colors[i];
        table[start + i].rgbReserved = 0;
    }
    return n;
}

} // namespace Platform
