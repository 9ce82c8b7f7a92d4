// Small helpers of the platform tests: a DIB section selected into its own memory context.
#pragma once

#include "Platform/Gdi.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

namespace PlatformTests {

using namespace Platform;

// RGBQUAD stores blue, green, red and a reserved byte in that order, so the arguments are swapped
// into place.
inline RGBQUAD Quad(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    return RGBQUAD{b, g, r, 0};
}

// Owns a memory context and the DIB section selected into it, with Bits pointing at the section's
// pixels.
struct TSection {
    TUniqueDC DC;
    TUniqueGdiObject Bitmap;
    std::uint8_t* Bits = nullptr;
    HGDIOBJ Previous = nullptr;
    int Width = 0;
    int Height = 0;
    bool TopDown = true;
    // Bytes per row, padded to a multiple of four.
    std::size_t Stride = 0;

    TSection() = default;
    TSection(const TSection&) = delete;
    TSection& operator=(const TSection&) = delete;
    // The old bitmap is put back before the members are destroyed (Bitmap first, then DC), so the
    // section is no longer selected when it is deleted.
    ~TSection()
    {
        if (Previous)
            SelectObject(DC.get(), Previous);
    }
    HDC dc() const { return DC.get(); }
    // Row y counted from the top of the picture.
    std::uint8_t* Row(int y) const { return Bits + Stride * std::size_t(TopDown ? y : Height - 1 - y); }
};

inline BITMAPINFO Info(int width, int height, int bitsPerPixel, std::initializer_list<RGBQUAD> colors = {})
{
    BITMAPINFO info;
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = std::uint16_t(bitsPerPixel);
    info.bmiHeader.biCompression = BI_RGB;
    info.bmiHeader.biClrUsed = std::uint32_t(colors.size());
    std::size_t i = 0;
    for (const RGBQUAD& q : colors)
        info.bmiColors[i++] = q;
    return info;
}

// height < 0: top-down rows.
inline std::unique_ptr<TSection> MakeSection(int width, int height, int bitsPerPixel,
                                             std::initializer_list<RGBQUAD> colors = {})
{
    // Returns null when the section cannot be created; the tests check this with ASSERT_TRUE.
    auto section = std::make_unique<TSection>();
    const BITMAPINFO info = Info(width, height, bitsPerPixel, colors);
    void* bits = nullptr;
    section->Bitmap.reset(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!section->Bitmap)
        return nullptr;
    section->DC.reset(CreateCompatibleDC(nullptr));
    section->Previous = SelectObject(section->DC.get(), section->Bitmap.get());
    section->Bits = static_cast<std::uint8_t*>(bits);
    section->Width = width;
    section->Height = height < 0 ? -height : height;
    section->TopDown = height < 0;
    // Rows are padded to 32 bits: 4 pixels at 1 bit give (4 + 31) / 32 * 4 = 4 bytes, and 2 pixels
    // at 24 bits give (48 + 31) / 32 * 4 = 8.
    section->Stride = (std::size_t(width) * std::size_t(bitsPerPixel) + 31) / 32 * 4;
    return section;
}

} // namespace PlatformTests
