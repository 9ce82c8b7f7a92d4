// Drawing an image onto a canvas: one scaled transfer of the store when the image is opaque,
// a mask composition for one transparent colour, and our own integer blending in a 32-bit
// buffer for alpha planes and palettes with per-entry alpha.
//
// Nothing here keeps state between calls: every device context and bitmap is made for one call
// and released by its owner object, so threads drawing their own images do not meet.
#include "Imaging/PNGImage/PngImage.h"

#include "Imaging/PNGImage/KeyedPixels.h"
#include "Imaging/PNGImage/StoreRows.h"

#include "Imaging/PNGImage/i18n/fr/PngMessages.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

namespace Imaging {

namespace {

using Platform::HDC;
using Platform::TRect;
using Platform::TSelectGuard;
using Platform::TUniqueDC;
using Platform::TUniqueGdiObject;

[[noreturn]] void RaiseOutOfResources()
{
    RaiseError<EPNGOutMemory>(Messages::EPNGOutMemory);
}

// Bit transparency: the pixels of cTransparentColor show what dc held, all others the image,
// both scaled from the whole source to rect. Built from monochrome masks and raster operations
// only, in the order the comments number. An empty or inverted rectangle draws nothing: no
// bitmap of a negative size can hold the masks.
void DrawTransparentBitmap(HDC dc, const void* srcBits, const Platform::BITMAPINFOHEADER& srcHeader,
                           const Platform::BITMAPINFO& srcBitmapInfo, const TRect& rect,
                           Platform::COLORREF cTransparentColor, const std::vector<std::uint8_t>* keyMask = nullptr)
{
    const int ptWidth = rect.Right - rect.Left;
    const int ptHeight = rect.Bottom - rect.Top;
    const int orgWidth = std::abs(srcHeader.biWidth);
    const int orgHeight = std::abs(srcHeader.biHeight);
    if (ptWidth <= 0 || ptHeight <= 0 || orgWidth == 0 || orgHeight == 0)
        return;

    // 1. The image as a device bitmap in hdcTemp.
    const TUniqueDC hdcTemp(Platform::CreateCompatibleDC(dc));
    const TUniqueGdiObject drawBitmap(Platform::CreateDIBitmap(dc, &srcHeader, Platform::CBM_INIT, srcBits,
                                                               &srcBitmapInfo, Platform::DIB_RGB_COLORS));
    // 2. and 3. The two masks and the work bitmap, each in its own context.
    const TUniqueDC hdcBack(Platform::CreateCompatibleDC(dc));
    const TUniqueDC hdcObject(Platform::CreateCompatibleDC(dc));
    const TUniqueDC hdcMem(Platform::CreateCompatibleDC(dc));
    const TUniqueGdiObject bmAndBack(Platform::CreateBitmap(ptWidth, ptHeight, 1, 1, nullptr));
    const TUniqueGdiObject bmAndObject(Platform::CreateBitmap(ptWidth, ptHeight, 1, 1, nullptr));
    const TUniqueGdiObject bmAndMem(Platform::CreateCompatibleBitmap(dc, ptWidth, ptHeight));
    if (!hdcTemp || !drawBitmap || !hdcBack || !hdcObject || !hdcMem || !bmAndBack || !bmAndObject || !bmAndMem)
        RaiseOutOfResources();
    // The guards go before the bitmaps and contexts: each bitmap leaves its context first.
    const TSelectGuard tempSelection(hdcTemp.get(), drawBitmap.get());
    const TSelectGuard backSelection(hdcBack.get(), bmAndBack.get());
    const TSelectGuard objectSelection(hdcObject.get(), bmAndObject.get());
    const TSelectGuard memSelection(hdcMem.get(), bmAndMem.get());

    // 4. to 6. Mask: white exactly where the image has the transparent colour. Where the pixels
    // that have it are known (keyMask, one bit per source pixel), the mask is made from them:
    // colours alone cannot tell keyed pixels from others that look the same.
    if (keyMask) {
        const TUniqueDC hdcKey(Platform::CreateCompatibleDC(dc));
        const TUniqueGdiObject bmKey(Platform::CreateBitmap(orgWidth, orgHeight, 1, 1, keyMask->data()));
        if (!hdcKey || !bmKey)
            RaiseOutOfResources();
        const TSelectGuard keySelection(hdcKey.get(), bmKey.get());
        Platform::StretchBlt(hdcObject.get(), 0, 0, ptWidth, ptHeight, hdcKey.get(), 0, 0, orgWidth, orgHeight,
                             Platform::SRCCOPY);
    } else {
        const Platform::COLORREF cColor = Platform::SetBkColor(hdcTemp.get(), cTransparentColor);
        Platform::StretchBlt(hdcObject.get(), 0, 0, ptWidth, ptHeight, hdcTemp.get(), 0, 0, orgWidth, orgHeight,
                             Platform::SRCCOPY);
        Platform::SetBkColor(hdcTemp.get(), cColor);
    }
    // 7. Inverse mask.
    Platform::BitBlt(hdcBack.get(), 0, 0, ptWidth, ptHeight, hdcObject.get(), 0, 0, Platform::NOTSRCCOPY);
    // 8. What the target holds under the rectangle.
    Platform::BitBlt(hdcMem.get(), 0, 0, ptWidth, ptHeight, dc, rect.Left, rect.Top, Platform::SRCCOPY);
    // 9. Black where the image is opaque, the background where it is transparent.
    Platform::BitBlt(hdcMem.get(), 0, 0, ptWidth, ptHeight, hdcObject.get(), 0, 0, Platform::SRCAND);
    // 10. Black on the transparent pixels of the image.
    Platform::StretchBlt(hdcTemp.get(), 0, 0, orgWidth, orgHeight, hdcBack.get(), 0, 0, ptWidth, ptHeight,
                         Platform::SRCAND);
    // 11. and 12. Both halves together, then onto the target.
    Platform::StretchBlt(hdcMem.get(), 0, 0, ptWidth, ptHeight, hdcTemp.get(), 0, 0, orgWidth, orgHeight,
                         Platform::SRCPAINT);
    Platform::BitBlt(dc, rect.Left, rect.Top, ptWidth, ptHeight, hdcMem.get(), 0, 0, Platform::SRCCOPY);
}

// Swaps the sides of a rectangle given right to left or bottom to top.
TRect AdjustRect(TRect rect)
{
    if (rect.Left > rect.Right)
        std::swap(rect.Left, rect.Right);
    if (rect.Top > rect.Bottom)
        std::swap(rect.Top, rect.Bottom);
    return rect;
}

// One bit per pixel, rows top-down and padded to 2 bytes, most significant bit first: set on
// the pixels of the image's one transparent colour, decided on their own samples (grey and RGB)
// or by the alpha of their palette index.
std::vector<std::uint8_t> KeyMask(const TPngImage& image, const TChunkIHDR& header)
{
    const std::size_t width = header.Width();
    const std::size_t height = header.Height();
    const std::size_t rowBytes = (width + 15) / 16 * 2;
    std::vector<std::uint8_t> mask(rowBytes * height, 0);
    std::vector<std::uint8_t> alpha(width);
    const TKeyedPixels keyed(image);
    const auto* transparency = image.Chunks().FindChunk<TChunktRNS>();
    const bool palette = header.ColorType() == COLOR_PALETTE;
    for (std::size_t y = 0; y < height; ++y) {
        std::fill(alpha.begin(), alpha.end(), std::uint8_t(255));
        if (palette) {
            const std::uint8_t* row = header.ScanlineOf(std::int64_t(y));
            for (std::size_t x = 0; row && transparency && x < width; ++x)
                if (const unsigned index = PackedValue(row, std::int64_t(x), header.StorageDepth());
                    index < transparency->DataSize() && transparency->PaletteValues[index] == 0)
                    alpha[x] = 0;
        } else {
            keyed.ClearKeyed(std::int64_t(y), 0, std::int64_t(width), alpha.data());
        }
        for (std::size_t x = 0; x < width; ++x)
            if (alpha[x] == 0)
                mask[y * rowBytes + x / 8] = std::uint8_t(mask[y * rowBytes + x / 8] | (0x80u >> (x % 8)));
    }
    return mask;
}

// d blended towards s by alpha a, rounded to nearest.
inline std::uint8_t Blend(std::uint32_t d, std::uint32_t s, std::uint32_t a)
{
    return std::uint8_t((d * (255 - a) + s * a + 127) / 255);
}

// The fourth byte after laying alpha a over a pixel whose fourth byte is q.
inline std::uint8_t BlendCoverage(std::uint32_t q, std::uint32_t a)
{
    return std::uint8_t(255 - ((255 - q) * (255 - a) + 127) / 255);
}

// What the composition reads for one image: the store, the alpha plane (top-down rows of
// Width bytes) and, for palette images, the colour and alpha of every index.
struct TPartialSource {
    const TChunkIHDR* Header = nullptr;
    std::uint32_t Width = 0;
    int StorageDepth = 0;
    enum class TRule { Rgba, GreyAlpha, Palette } Rule = TRule::Rgba;
    // Multiplier turning a stored grey value into 0..255 (1, 17 or 255).
    std::uint32_t GreyScale = 1;
    const std::uint8_t* Alpha = nullptr;
    std::uint32_t AlphaStride = 0;
    std::vector<std::uint8_t> OpaqueRow;   // stands in for an alpha plane that is missing
    // Palette rule: entry colours, their alpha, and which indices the palette chunk has.
    std::array<Platform::RGBQUAD, 256> Colors{};
    std::array<std::uint8_t, 256> EntryAlpha{};
    std::array<bool, 256> HasEntry{};
};

TPartialSource PrepareSource(const TPngImage& image, const TChunkIHDR& header)
{
    TPartialSource source;
    source.Header = &header;
    source.Width = header.Width();
    source.StorageDepth = header.StorageDepth();
    if (source.StorageDepth == 24)
        source.Rule = TPartialSource::TRule::Rgba;
    else if (header.ColorType() == COLOR_GRAYSCALEALPHA)
        source.Rule = TPartialSource::TRule::GreyAlpha;
    else
        source.Rule = TPartialSource::TRule::Palette;

    switch (header.BitDepth()) {
    case 1: source.GreyScale = 255; break;
    case 2:
    case 4: source.GreyScale = 17; break;
    default: source.GreyScale = 1; break;
    }

    if (source.Rule != TPartialSource::TRule::Palette) {
        if (header.ImageAlpha()) {
            source.Alpha = header.ImageAlpha();
            source.AlphaStride = source.Width;
        } else {
            source.OpaqueRow.assign(source.Width, 255);
            source.Alpha = source.OpaqueRow.data();
            source.AlphaStride = 0;
        }
        return source;
    }

    // Item[i] of the palette chunk is colour-table entry i, defined below the chunk's count;
    // an image without a palette chunk has no entry at all.
    const auto* palette = image.Chunks().FindChunk<TChunkPLTE>();
    const auto* transparency = image.Chunks().FindChunk<TChunktRNS>();
    const std::int32_t count = palette ? palette->Count() : 0;
    for (std::int32_t i = 0; i < 256; ++i) {
        const auto index = std::size_t(i);
        source.HasEntry[index] = i < count;
        source.Colors[index] = header.BitmapInfo().bmiColors[index];
        source.EntryAlpha[index] = transparency ? transparency->PaletteValues[index] : 255;
    }
    return source;
}

// Composes rows [0, h) of a w x h top-down 32-bit buffer from the image; destination column i
// reads source column columns[i] and destination row r source line lines[r].
void ComposePartial(const TPartialSource& source, std::uint8_t* buffer, std::uint32_t w, std::uint32_t h,
                    const std::vector<std::uint32_t>& columns, const std::vector<std::uint32_t>& lines)
{
    const std::size_t bytesPerRowDest = std::size_t(w) * 4;
    for (std::uint32_t r = 0; r < h; ++r) {
        const std::uint32_t j2 = lines[r];
        const std::uint8_t* sourceRow = source.Header->ScanlineOf(j2);
        std::uint8_t* dest = buffer + bytesPerRowDest * r;
        switch (source.Rule) {
        case TPartialSource::TRule::Rgba: {
            const std::uint8_t* alphaRow = source.Alpha + std::size_t(source.AlphaStride) * j2;
            for (std::uint32_t i = 0; i < w; ++i, dest += 4) {
                const std::uint32_t i2 = columns[i];
                const std::uint32_t a = alphaRow[i2];
                if (a == 0)
                    continue;
                const std::uint8_t* s = sourceRow + std::size_t(i2) * 3;
                if (a == 255) {
                    dest[0] = s[0];
                    dest[1] = s[1];
                    dest[2] = s[2];
                    dest[3] = 255;
                    continue;
                }
                dest[2] = Blend(dest[2], s[2], a);
                dest[1] = Blend(dest[1], s[1], a);
                dest[0] = Blend(dest[0], s[0], a);
                dest[3] = BlendCoverage(dest[3], a);
            }
            break;
        }
        case TPartialSource::TRule::GreyAlpha: {
            const std::uint8_t* alphaRow = source.Alpha + std::size_t(source.AlphaStride) * j2;
            for (std::uint32_t i = 0; i < w; ++i, dest += 4) {
                const std::uint32_t i2 = columns[i];
                const std::uint32_t a = alphaRow[i2];
                const std::uint32_t g = PackedValue(sourceRow, i2, source.StorageDepth) * source.GreyScale;
                dest[2] = Blend(dest[2], g, a);
                dest[1] = Blend(dest[1], g, a);
                dest[0] = Blend(dest[0], g, a);
                dest[3] = BlendCoverage(dest[3], a);
            }
            break;
        }
        case TPartialSource::TRule::Palette: {
            for (std::uint32_t i = 0; i < w; ++i, dest += 4) {
                const unsigned index = PackedValue(sourceRow, columns[i], source.StorageDepth);
                if (!source.HasEntry[index])
                    RaiseError<EPngError>(Messages::EPngErrorNoPaletteEntry);
                const Platform::RGBQUAD& entry = source.Colors[index];
                const std::uint32_t t = source.EntryAlpha[index];
                dest[2] = std::uint8_t((entry.rgbRed * t + dest[2] * (255 - t) + 255) >> 8);
                dest[1] = std::uint8_t((entry.rgbGreen * t + dest[1] * (255 - t) + 255) >> 8);
                dest[0] = std::uint8_t((entry.rgbBlue * t + dest[0] * (255 - t) + 255) >> 8);
                dest[3] = std::uint8_t(t);
            }
            break;
        }
        }
    }
}

// Partial transparency: reads what dc holds under the rectangle into a 32-bit buffer, blends
// the image over it and writes it back. An inverted rectangle is normalised (not mirrored);
// scaling picks source pixel trunc(i / factor) on each axis.
void DrawPartialTrans(const TPngImage& image, const TChunkIHDR& header, HDC dc, const TRect& rect)
{
    if (rect.Right == rect.Left || rect.Bottom == rect.Top)
        return;
    const TRect adjusted = AdjustRect(rect);
    // Extents of up to 2^32 - 1 arise from the widest signed rectangles; such a buffer is refused
    // by the platform below like any other it cannot make.
    const auto w = std::uint32_t(std::int64_t(adjusted.Right) - adjusted.Left);
    const auto h = std::uint32_t(std::int64_t(adjusted.Bottom) - adjusted.Top);
    const std::uint32_t width = header.Width();
    const std::uint32_t height = header.Height();
    const bool stretch = w != width || h != height;
    const double factorX = stretch ? double(w) / double(width) : 1.0;
    const double factorY = stretch ? double(h) / double(height) : 1.0;

    const TPartialSource source = PrepareSource(image, header);
    if (w > std::uint32_t(INT32_MAX) || h > std::uint32_t(INT32_MAX))
        RaiseOutOfResources();

    const TUniqueDC bufferDC(Platform::CreateCompatibleDC(nullptr));
    if (!bufferDC)
        RaiseOutOfResources();
    Platform::BITMAPINFO bufferInfo;
    bufferInfo.bmiHeader.biSize = 40;
    bufferInfo.bmiHeader.biWidth = std::int32_t(w);
    bufferInfo.bmiHeader.biHeight = -std::int32_t(h);
    bufferInfo.bmiHeader.biPlanes = 1;
    bufferInfo.bmiHeader.biBitCount = 32;
    bufferInfo.bmiHeader.biCompression = Platform::BI_RGB;
    void* bufferBits = nullptr;
    const TUniqueGdiObject bufferBitmap(Platform::CreateDIBSection(bufferDC.get(), &bufferInfo,
                                                                   Platform::DIB_RGB_COLORS, &bufferBits, nullptr, 0));
    if (!bufferBitmap || !bufferBits)
        RaiseOutOfResources();
    const TSelectGuard selection(bufferDC.get(), bufferBitmap.get());

    const int x = adjusted.Left;
    const int y = adjusted.Top;
    Platform::BitBlt(bufferDC.get(), 0, 0, int(w), int(h), dc, x, y, Platform::SRCCOPY);

    // The source column of every destination column and the source line of every row, once.
    std::vector<std::uint32_t> columns(w);
    std::vector<std::uint32_t> lines(h);
    for (std::uint32_t i = 0; i < w; ++i)
        columns[i] = stretch ? std::min(std::uint32_t(double(i) / factorX), width - 1) : i;
    for (std::uint32_t r = 0; r < h; ++r)
        lines[r] = stretch ? std::min(std::uint32_t(double(r) / factorY), height - 1) : r;

    ComposePartial(source, static_cast<std::uint8_t*>(bufferBits), w, h, columns, lines);
    Platform::BitBlt(dc, x, y, int(w), int(h), bufferDC.get(), 0, 0, Platform::SRCCOPY);
}

} // namespace

void TPngImage::Draw(Platform::TCanvas& canvas, const Platform::TRect& rect) const
{
    if (GetEmpty())
        return;
    // The first chunk must be the header; any other class is a failed type conversion.
    const TChunkIHDR& header = fChunkList.Item(0)->Header();
    // No pixels, or no layout the platform can show (an unusual bit depth): nothing to draw.
    if (header.Width() == 0 || header.Height() == 0 || !header.ImageData())
        return;
    const HDC dc = canvas.Handle();
    switch (TransparencyMode()) {
    case TPNGTransparencyMode::ptmBit: {
        const std::vector<std::uint8_t> mask = KeyMask(*this, header);
        DrawTransparentBitmap(dc, header.ImageData(), header.BitmapInfo().bmiHeader, header.BitmapInfo(), rect,
                              Platform::ColorToRGB(TransparentColor()), &mask);
        break;
    }
    case TPNGTransparencyMode::ptmPartial: DrawPartialTrans(*this, header, dc, rect); break;
    case TPNGTransparencyMode::ptmNone:
        Platform::SetStretchBltMode(dc, Platform::COLORONCOLOR);
        Platform::StretchDIBits(dc, rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top, 0, 0,
                                int(header.Width()), int(header.Height()), header.ImageData(), &header.BitmapInfo(),
                                Platform::DIB_RGB_COLORS, Platform::SRCCOPY);
        break;
    }
}

void TPngImage::DrawUsingPixelInformation(Platform::TCanvas& canvas, Platform::TPoint point) const
{
    const HDC screen = Platform::GetDC(nullptr);
    const int logPixelsX = Platform::GetDeviceCaps(screen, Platform::LOGPIXELSX);
    const int logPixelsY = Platform::GetDeviceCaps(screen, Platform::LOGPIXELSY);
    Platform::ReleaseDC(nullptr, screen);
    // Pixels per metre of the screen.
    const double ppMeterX = logPixelsX / 0.0254;
    const double ppMeterY = logPixelsY / 0.0254;

    const int width = GetWidth();
    const int height = GetHeight();
    const auto* physical = fChunkList.FindChunk<TChunkpHYs>();
    if (!physical) {
        Draw(canvas, Platform::Rect(point.X, point.Y, point.X + width, point.Y + height));
        return;
    }
    // The values always count pixels per metre, whatever the unit byte says. An axis that
    // claims 0 pixels per metre gives no size: it is drawn at pixel size.
    const std::uint32_t ppUnitX = physical->PPUnitX();
    const std::uint32_t ppUnitY = physical->PPUnitY();
    const int newSizeX = ppUnitX == 0 ? width : int(width / (ppUnitX / ppMeterX));
    const int newSizeY = ppUnitY == 0 ? height : int(height / (ppUnitY / ppMeterY));
    Draw(canvas, Platform::Rect(point.X, point.Y, point.X + newSizeX, point.Y + newSizeY));
}

} // namespace Imaging
