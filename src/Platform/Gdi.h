// A small stand-in for the desktop graphics interface: device-independent bitmaps, memory
// device contexts, logical palettes, block transfers with raster operations.
//
// Handles are opaque pointers handed out by this module. Every live object is known to the
// module, so a stale or foreign handle is recognised (calls on it fail like the real
// platform's do) instead of being followed. All functions may be called from several threads
// at once as long as each object is used by one thread at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace Platform {

using BOOL = int;
using UINT = unsigned int;
using DWORD = std::uint32_t;
using COLORREF = std::uint32_t;   // 0x00BBGGRR: red in the low byte

struct HGDIOBJ__;
struct HDC__;
using HGDIOBJ = HGDIOBJ__*;       // bitmap or palette
using HBITMAP = HGDIOBJ;
using HPALETTE = HGDIOBJ;
using HDC = HDC__*;

constexpr COLORREF RGB(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    return COLORREF(r) | (COLORREF(g) << 8) | (COLORREF(b) << 16);
}
constexpr std::uint8_t GetRValue(COLORREF c) { return std::uint8_t(c); }
constexpr std::uint8_t GetGValue(COLORREF c) { return std::uint8_t(c >> 8); }
constexpr std::uint8_t GetBValue(COLORREF c) { return std::uint8_t(c >> 16); }

// Bitmap description and colour table, laid out as the platform lays them out.
struct BITMAPINFOHEADER {
    std::uint32_t biSize = 0;
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0;        // positive: rows bottom-up; negative: top-down
    std::uint16_t biPlanes = 0;
    std::uint16_t biBitCount = 0;     // 1, 4, 8, 24 or 32
    std::uint32_t biCompression = 0;  // BI_RGB only
    std::uint32_t biSizeImage = 0;
    std::int32_t biXPelsPerMeter = 0;
    std::int32_t biYPelsPerMeter = 0;
    std::uint32_t biClrUsed = 0;      // entries of the colour table in use; 0 means 2^biBitCount
    std::uint32_t biClrImportant = 0;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct RGBQUAD {
    std::uint8_t rgbBlue = 0;
    std::uint8_t rgbGreen = 0;
    std::uint8_t rgbRed = 0;
    std::uint8_t rgbReserved = 0;
};

// Always room for the largest colour table, so no call ever reads past its end.
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    std::array<RGBQUAD, 256> bmiColors{};
};
using TMAXBITMAPINFO = BITMAPINFO;

// Description of a bitmap object, as GetObject gives it.
struct BITMAP {
    std::int32_t bmType = 0;
    std::int32_t bmWidth = 0;
    std::int32_t bmHeight = 0;        // negative for a top-down section
    std::int32_t bmWidthBytes = 0;
    std::uint16_t bmPlanes = 0;
    std::uint16_t bmBitsPixel = 0;
    void* bmBits = nullptr;
};

struct PALETTEENTRY {
    std::uint8_t peRed = 0;
    std::uint8_t peGreen = 0;
    std::uint8_t peBlue = 0;
    std::uint8_t peFlags = 0;
};

struct LOGPALETTE {
    std::uint16_t palVersion = 0x300;
    std::uint16_t palNumEntries = 0;
    std::array<PALETTEENTRY, 256> palPalEntry{};
};

constexpr std::uint32_t BI_RGB = 0;
constexpr UINT DIB_RGB_COLORS = 0;
constexpr DWORD CBM_INIT = 4;
constexpr int COLORONCOLOR = 3;
constexpr int BLACKONWHITE = 1;
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;
constexpr int PLANES = 14;
constexpr int NUMCOLORS = 24;
constexpr int SIZEPALETTE = 104;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;
constexpr int ScreenPixelsPerInch = 96;

// Raster operations: the ternary code in bits 16..23 says, for each combination of pattern P,
// source S and destination D (index P<<2 | S<<1 | D), whether the result bit is set.
constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr DWORD SRCPAINT = 0x00EE0086;
constexpr DWORD SRCAND = 0x008800C6;
constexpr DWORD SRCINVERT = 0x00660046;
constexpr DWORD SRCERASE = 0x00440328;
constexpr DWORD NOTSRCCOPY = 0x00330008;
constexpr DWORD NOTSRCERASE = 0x001100A6;
constexpr DWORD MERGEPAINT = 0x00BB0226;
constexpr DWORD DSTINVERT = 0x00550009;
constexpr DWORD BLACKNESS = 0x00000042;
constexpr DWORD WHITENESS = 0x00FF0062;
constexpr DWORD PATCOPY = 0x00F00021;

// Applies the ternary raster code rop3 (bits 16..23 of a raster operation) bit by bit.
constexpr std::uint32_t ApplyRop3(std::uint8_t rop3, std::uint32_t p, std::uint32_t s, std::uint32_t d)
{
    std::uint32_t result = 0;
    for (int index = 0; index < 8; ++index) {
        if ((rop3 >> index) & 1) {
            const std::uint32_t pm = (index & 4) ? p : ~p;
            const std::uint32_t sm = (index & 2) ? s : ~s;
            const std::uint32_t dm = (index & 1) ? d : ~d;
            result |= pm & sm & dm;
        }
    }
    return result;
}

// Device contexts ---------------------------------------------------------------------------
HDC CreateCompatibleDC(HDC dc);     // dc 0 (nullptr) stands for the screen
BOOL DeleteDC(HDC dc);
HDC GetDC(void* window);            // the screen's context for window 0
int ReleaseDC(void* window, HDC dc);
int GetDeviceCaps(HDC dc, int index);   // LOGPIXELSX / LOGPIXELSY: 96
// Selects a bitmap into a memory context; gives the one it replaces (a 1x1 monochrome
// default at first), or 0 on failure.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
COLORREF SetBkColor(HDC dc, COLORREF color);      // gives the previous colour
COLORREF GetBkColor(HDC dc);
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
int SetStretchBltMode(HDC dc, int mode);          // gives the previous mode
HBITMAP GetCurrentBitmap(HDC dc);

// Bitmaps -------------------------------------------------------------------------------------
// A DIB section: pixel memory in the layout of info->bmiHeader (rows padded to 4 bytes), zeroed,
// with the colour table of info for 1, 4 and 8 bits. *bits receives the pixel memory. Large
// sections come from anonymous memory whose pages cost nothing until touched. Gives 0 when the
// description is invalid or memory is refused.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, void* section, DWORD offset);
// A bitmap of 1 plane with bitsPerPixel 1 (monochrome: 0 black, 1 white) or 32.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
// A bitmap in the device's format (32 bits per pixel here).
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// A device bitmap made from DIB bits (CBM_INIT: converted from bits/info).
HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* info, UINT usage);
BOOL DeleteObject(HGDIOBJ object);
// BITMAP record of a bitmap handle; gives the bytes written, 0 for an unknown handle.
int GetObject(HGDIOBJ object, int size, void* buffer);
// Copies scan lines of a bitmap into bits in the format of info (which must give its size and
// depth); fills info's colour table for 1, 4 and 8 bits. Gives the lines copied.
int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT usage);
// Colour table of the section selected in dc.
UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD* colors);
UINT SetDIBColorTable(HDC dc, UINT start, UINT count, const RGBQUAD* colors);

// A new DIB section with the size, depth, row order, colour table and pixels of bitmap; 0 for an
// unknown handle or when memory is refused. The bitmap may be selected in a context.
HBITMAP DuplicateBitmap(HBITMAP bitmap);
// The colour table GetDIBits gives for a depth that is not the bitmap's own: black and white
// for 1 bit, the 16 VGA colours for 4 bits, the halftone palette for 8 bits. Writes up to 256
// entries into colors and gives their number (0 for other depths).
UINT GetDefaultDIBColors(int bitsPerPixel, RGBQUAD* colors);

// Palettes ------------------------------------------------------------------------------------
HPALETTE CreatePalette(const LOGPALETTE* palette);
HPALETTE CreateHalftonePalette(HDC dc);       // a fixed 256-colour general-purpose palette
BOOL ResizePalette(HPALETTE palette, UINT entries);   // entries added are black
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries);
UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF color);
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground);
UINT RealizePalette(HDC dc);
HPALETTE CopyPalette(HPALETTE palette);

// Block transfers -------------------------------------------------------------------------------
// Pixel formats are converted as the platform does: a colour source to a monochrome target
// gives 1 where the source equals the source context's background colour; a monochrome
// source to a colour target gives the target's text colour for 0 and background colour for 1;
// colours to an indexed target take the nearest entry of its colour table; same format and
// colour table copy the values unchanged. Stretching picks the nearest source pixel.
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop);
BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY,
                int srcWidth, int srcHeight, DWORD rop);
// Draws DIB bits (laid out as info says) into dc. Negative destination extents mirror.
int StretchDIBits(HDC dc, int x, int y, int width, int height, int srcX, int srcY, int srcWidth,
                  int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);
// Like StretchBlt with SRCCOPY, but leaves the target untouched wherever the source pixel has
// the colour transparent.
BOOL TransparentBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY,
                    int srcWidth, int srcHeight, UINT transparent);
BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);   // uses the brush colour
COLORREF SetBrushColor(HDC dc, COLORREF color);   // solid brush of a context
COLORREF GetPixel(HDC dc, int x, int y);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);

// Arithmetic ----------------------------------------------------------------------------------
// number * numerator / denominator in 64 bits, rounded half away from zero; -1 for denominator 0.
int MulDiv(int number, int numerator, int denominator);

// Deleting handles through RAII -------------------------------------------------------------
template <class Handle, auto Deleter>
class TUniqueHandle {
public:
    TUniqueHandle() = default;
    explicit TUniqueHandle(Handle handle) : fHandle(handle) {}
    ~TUniqueHandle() { reset(); }
    TUniqueHandle(const TUniqueHandle&) = delete;
    TUniqueHandle& operator=(const TUniqueHandle&) = delete;
    TUniqueHandle(TUniqueHandle&& other) noexcept : fHandle(other.release()) {}
    TUniqueHandle& operator=(TUniqueHandle&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    Handle get() const { return fHandle; }
    Handle release()
    {
        Handle handle = fHandle;
        fHandle = Handle{};
        return handle;
    }
    void reset(Handle handle = Handle{})
    {
        if (fHandle)
            Deleter(fHandle);
        fHandle = handle;
    }
    explicit operator bool() const { return fHandle != Handle{}; }

private:
    Handle fHandle{};
};

using TUniqueDC = TUniqueHandle<HDC, &DeleteDC>;
using TUniqueGdiObject = TUniqueHandle<HGDIOBJ, &DeleteObject>;

// Puts back the object a context had before, when the scope ends.
class TSelectGuard {
public:
    TSelectGuard(HDC dc, HGDIOBJ object) : fDC(dc), fOld(SelectObject(dc, object)) {}
    ~TSelectGuard()
    {
        if (fOld)
            SelectObject(fDC, fOld);
    }
    TSelectGuard(const TSelectGuard&) = delete;
    TSelectGuard& operator=(const TSelectGuard&) = delete;

private:
    HDC fDC;
    HGDIOBJ fOld;
};

// The most a bitmap's plane may take: the system is never asked for more for one plane (far
// beyond any real picture); a bitmap that would need more is refused.
inline constexpr std::uint64_t MaxPlaneBytes = std::uint64_t(1) << 46;

// Zeroed memory for large planes ----------------------------------------------------------------
// Memory from the system's anonymous pages: zero on first touch, pages that are never written
// cost nothing, large blocks are advised for transparent huge pages. Empty on refusal.
struct TZeroedMemoryDeleter {
    std::size_t Size = 0;
    void operator()(std::uint8_t* memory) const;
};
using TZeroedMemory = std::unique_ptr<std::uint8_t[], TZeroedMemoryDeleter>;
TZeroedMemory AllocateZeroed(std::size_t size);

} // namespace Platform
