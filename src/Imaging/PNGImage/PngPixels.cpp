// Single pixels read and written as platform colours, and resizing the pixel store while its
// top-left content stays in place.
#include "Imaging/PNGImage/PngImage.h"

#include "Imaging/PNGImage/KeyedPixels.h"

#include "Imaging/PNGImage/i18n/fr/PngMessages.h"

#include <algorithm>
#include <cstring>

namespace Imaging {

namespace {

// Where pixel x of a packed row lies: the byte, the shift of its field from the low bit and
// the field's mask. depth is the storage depth (1, 4 or 8); the first pixel sits in the most
// significant bits of a byte.
struct TPackedField {
    std::size_t Byte;
    int Shift;
    unsigned Mask;
};

TPackedField PackedField(int depth, int x)
{
    const int perByte = 8 / depth;
    return {std::size_t(x / perByte), (8 - depth) - (x % perByte) * depth, (1u << depth) - 1};
}

bool IsPackedDepth(int depth)
{
    return depth == 1 || depth == 4 || depth == 8;
}

// Grey and palette images: the stored value is an index. A palette image gives the colour of
// its palette entry; a grey image gives its sample widened to 8 bits, through the gamma table.
Platform::TColor GetByteArrayPixel(const TPngImage& image, const TChunkIHDR& header, int x, int y)
{
    const int depth = header.StorageDepth();
    const std::uint8_t* row = header.ScanlineOf(y);
    if (!IsPackedDepth(depth) || !row)
        return 0;
    const TPackedField field = PackedField(depth, x);
    const unsigned value = (unsigned(row[field.Byte]) >> field.Shift) & field.Mask;
    if (header.ColorType() == COLOR_PALETTE) {
        const auto* palette = image.Chunks().FindChunk<TChunkPLTE>();
        // A palette image that came without its palette has no entry for any index.
        if (!palette)
            RaiseError<EPngError>(Messages::EPngErrorNoPaletteEntry);
        const Platform::RGBQUAD entry = palette->Item(std::uint8_t(value));
        return Platform::TColor(Platform::RGB(entry.rgbRed, entry.rgbGreen, entry.rgbBlue));
    }
    // 1 bit: 0 or 255; 4 bits (2-bit samples are stored as 4-bit fields): steps of 17; 8 bits
    // (also the high byte of 16-bit samples): unchanged.
    const unsigned widened = depth == 1 ? value * 255 : value * ((1u << depth) + 1);
    const std::uint8_t grey = image.GammaTable[widened & 0xFF];
    return Platform::TColor(Platform::RGB(grey, grey, grey));
}

void SetByteArrayPixel(const TPngImage& image, const TChunkIHDR& header, int x, int y, Platform::TColor value)
{
    const int depth = header.StorageDepth();
    std::uint8_t* row = header.ScanlineOf(y);
    if (!IsPackedDepth(depth) || !row)
        return;
    const Platform::COLORREF color = Platform::ColorToRGB(value);
    const TPackedField field = PackedField(depth, x);
    // A palette of more entries than the field holds must not spill into the neighbours.
    const unsigned index = Platform::GetNearestPaletteIndex(image.GetPalette(), color) & 0xFF & field.Mask;
    std::uint8_t& byte = row[field.Byte];
    byte = std::uint8_t((byte & ~(field.Mask << field.Shift)) | (index << field.Shift));
}

// Grey with alpha: one grey byte per pixel, shown without gamma.
Platform::TColor GetGrayLinePixel(const TChunkIHDR& header, int x, int y)
{
    const std::uint8_t* row = header.ScanlineOf(y);
    if (header.StorageDepth() != 8 || !row)
        return 0;
    const std::uint8_t grey = row[x];
    return Platform::TColor(Platform::RGB(grey, grey, grey));
}

void SetGrayLinePixel(const TChunkIHDR& header, int x, int y, Platform::TColor value)
{
    std::uint8_t* row = header.ScanlineOf(y);
    if (header.StorageDepth() != 8 || !row)
        return;
    row[x] = std::uint8_t(value & 0xFF);
}

// RGB and RGBA: three bytes per pixel, blue, green, red.
Platform::TColor GetRGBLinePixel(const TChunkIHDR& header, int x, int y)
{
    const std::uint8_t* row = header.ScanlineOf(y);
    if (header.StorageDepth() != 24 || !row)
        return 0;
    const std::uint8_t* pixel = row + std::ptrdiff_t(x) * 3;
    return Platform::TColor(Platform::RGB(pixel[2], pixel[1], pixel[0]));
}

// The value is stored as it comes: a system colour reference is not resolved.
void SetRGBLinePixel(const TChunkIHDR& header, int x, int y, Platform::TColor value)
{
    std::uint8_t* row = header.ScanlineOf(y);
    if (header.StorageDepth() != 24 || !row)
        return;
    const auto raw = std::uint32_t(value);
    std::uint8_t* pixel = row + std::ptrdiff_t(x) * 3;
    pixel[2] = std::uint8_t(raw & 0xFF);
    pixel[1] = std::uint8_t((raw >> 8) & 0xFF);
    pixel[0] = std::uint8_t((raw >> 16) & 0xFF);
}

// Clears every bit of a copied row from bit `firstBit` up to byte `end`: when a row grows, the
// bits past the old width (the last pixels' unused field bits, the old padding) become the
// new area, which must read as zero.
void ClearPastBit(std::uint8_t* row, std::int64_t firstBit, std::int64_t end)
{
    std::int64_t byte = firstBit / 8;
    if (byte >= end)
        return;
    if (const int used = int(firstBit % 8); used != 0) {
        row[byte] = std::uint8_t(row[byte] & (0xFF << (8 - used)));
        ++byte;
    }
    if (byte < end)
        std::memset(row + byte, 0, std::size_t(end - byte));
}

[[noreturn]] void RaiseOutOfResources()
{
    RaiseError<EPNGOutMemory>(Messages::EPNGOutMemory);
}

} // namespace

Platform::TColor TPngImage::GetPixels(int x, int y) const
{
    if (x < 0 || y < 0 || x >= GetWidth() || y >= GetHeight())
        return 0;
    const TChunkIHDR& header = Header();
    switch (header.ColorType()) {
    case COLOR_GRAYSCALE:
    case COLOR_PALETTE: return GetByteArrayPixel(*this, header, x, y);
    case COLOR_GRAYSCALEALPHA: return GetGrayLinePixel(header, x, y);
    case COLOR_RGB:
    case COLOR_RGBALPHA: return GetRGBLinePixel(header, x, y);
    default: return 0;
    }
}

void TPngImage::SetPixels(int x, int y, Platform::TColor value)
{
    if (x < 0 || y < 0 || x >= GetWidth() || y >= GetHeight())
        return;
    const TChunkIHDR& header = Header();
    switch (header.ColorType()) {
    case COLOR_GRAYSCALE:
    case COLOR_PALETTE: SetByteArrayPixel(*this, header, x, y, value); break;
    case COLOR_GRAYSCALEALPHA: SetGrayLinePixel(header, x, y, value); break;
    case COLOR_RGB:
    case COLOR_RGBALPHA: SetRGBLinePixel(header, x, y, value); break;
    default: break;
    }
    UpdateKeyMark(*this, x, y);
}

// Builds the complete new store first (planes, context, bitmap section, copied rows) and only
// then swaps it in, so that a failure leaves the image as it was.
void TPngImage::Resize(int cx, int cy)
{
    if (cx < 1 || cy < 1 || cx > int(MaxImageSide) || cy > int(MaxImageSide))
        RaiseError<EPNGInvalidNewSize>(Messages::EPNGInvalidNewSize);
    TChunkIHDR& header = Header();

    const std::int64_t newWidth = cx;
    const std::int64_t newHeight = cy;
    const std::int64_t oldWidth = header.Width();
    const std::int64_t oldHeight = header.Height();
    const std::int64_t depth = header.StorageDepth();
    const std::int64_t oldBytesPerRow = header.BytesPerRow();
    const std::int64_t newBytesPerRow = (depth * newWidth + 31) / 32 * 4;
    const std::int64_t keptLines = std::min(newHeight, oldHeight);
    const std::int64_t keptRowBytes = std::min(newBytesPerRow, oldBytesPerRow);
    const bool grows = newWidth > oldWidth;

    Platform::TZeroedMemory alpha;
    if (header.ColorType() == COLOR_GRAYSCALEALPHA || header.ColorType() == COLOR_RGBALPHA) {
        const std::int64_t keptColumns = std::min(newWidth, oldWidth);
        alpha = Platform::AllocateZeroed(std::size_t(newWidth * newHeight));
        if (!alpha)
            RaiseOutOfResources();
        std::memset(alpha.get(), 255, std::size_t(newWidth * newHeight));
        for (std::int64_t line = 0; line < keptLines; ++line)
            if (const std::uint8_t* old = header.AlphaScanlineOf(line))
                std::memcpy(alpha.get() + line * newWidth, old, std::size_t(keptColumns));
    }

    // Marks of keyed pixels: the same geometry as the alpha plane; new pixels are not keyed.
    Platform::TZeroedMemory marks;
    if (header.KeyMarks()) {
        const std::int64_t keptColumns = std::min(newWidth, oldWidth);
        marks = Platform::AllocateZeroed(std::size_t(newWidth * newHeight));
        if (!marks)
            RaiseOutOfResources();
        for (std::int64_t line = 0; line < keptLines; ++line)
            std::memcpy(marks.get() + line * newWidth, header.KeyMarkScanlineOf(line), std::size_t(keptColumns));
    }

    // Low bytes of 16-bit samples: same geometry as the main plane, bottom-up.
    Platform::TZeroedMemory extra;
    if (header.BitDepth() == 16) {
        extra = Platform::AllocateZeroed(std::size_t(newBytesPerRow * newHeight));
        if (!extra)
            RaiseOutOfResources();
        for (std::int64_t line = 0; line < keptLines; ++line) {
            const std::uint8_t* old = header.ExtraScanlineOf(line);
            if (!old)
                continue;
            std::uint8_t* row = extra.get() + (newHeight - 1 - line) * newBytesPerRow;
            std::memcpy(row, old, std::size_t(keptRowBytes));
            if (grows)
                ClearPastBit(row, depth * oldWidth, keptRowBytes);
        }
    }

    Platform::TUniqueDC dc(Platform::CreateCompatibleDC(header.ImageDC()));
    if (!dc)
        RaiseOutOfResources();
    // The colour table of the store carries over; only the size changes (still bottom-up).
    Platform::BITMAPINFO info = header.BitmapInfo();
    info.bmiHeader.biWidth = cx;
    info.bmiHeader.biHeight = cy;
    void* bits = nullptr;
    Platform::TUniqueGdiObject bitmap(
        Platform::CreateDIBSection(dc.get(), &info, Platform::DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap || !bits)
        RaiseOutOfResources();
    Platform::SelectObject(dc.get(), bitmap.get());

    auto* data = static_cast<std::uint8_t*>(bits);
    for (std::int64_t line = 0; line < keptLines; ++line) {
        const std::uint8_t* old = header.ScanlineOf(line);
        if (!old)
            continue;
        std::uint8_t* row = data + (newHeight - 1 - line) * newBytesPerRow;
        std::memcpy(row, old, std::size_t(keptRowBytes));
        if (grows)
            ClearPastBit(row, depth * oldWidth, keptRowBytes);
    }

    const Platform::HDC newDC = dc.get();
    fCanvas.SetHandle(newDC);
    header.ReplaceMainPlane(std::move(bitmap), std::move(dc), data, std::int32_t(newBytesPerRow));
    if (alpha)
        header.SetAlphaPlane(std::move(alpha));
    if (extra)
        header.SetExtraPlane(std::move(extra));
    if (marks)
        header.SetKeyMarks(std::move(marks));
    header.BitmapInfo().bmiHeader.biWidth = cx;
    header.BitmapInfo().bmiHeader.biHeight = cy;
    header.SetWidth(std::uint32_t(cx));
    header.SetHeight(std::uint32_t(cy));
}

} // namespace Imaging
