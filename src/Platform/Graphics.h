// Graphic objects of the platform stand-in: the graphic base class that image formats derive
// from, the canvas bound to a device context, the bitmap class and the picture container
// with its registry of file formats.
#pragma once

#include "Platform/Classes.h"
#include "Platform/Gdi.h"
#include "Platform/SysUtils.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Platform {

using TColor = std::int32_t;   // 0x00BBGGRR; a negative value names a system colour
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;
constexpr TColor clBtnFace = TColor(0xFF00000F);
constexpr TColor clWindow = TColor(0xFF000005);
constexpr TColor clWindowText = TColor(0xFF000008);

// Resolves a system colour (top byte set) to a plain colour; plain colours are unchanged.
COLORREF ColorToRGB(TColor color);

struct TPoint {
    int X = 0;
    int Y = 0;
};

struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
};
inline TRect Rect(int left, int top, int right, int bottom) { return TRect{left, top, right, bottom}; }

// Objects that can copy themselves into one another.
class TPersistent {
public:
    virtual ~TPersistent() = default;
    // Makes this object a copy of source. The base lets source try (AssignTo) and otherwise
    // raises EConvertError.
    virtual void Assign(const TPersistent* source);

protected:
    // Makes dest a copy of this object; the base raises EConvertError.
    virtual void AssignTo(TPersistent& dest) const;
    friend class TPersistentAccess;
};

// Lets an object reach the AssignTo of another one (the base Assign needs it).
class TPersistentAccess {
public:
    static void AssignTo(const TPersistent& source, TPersistent& dest) { source.AssignTo(dest); }
};

class TGraphic;

// A drawing surface bound to a device context it does not own.
class TCanvas : public TPersistent {
public:
    TCanvas() = default;
    explicit TCanvas(HDC handle) : fHandle(handle) {}

    HDC Handle() const { return fHandle; }
    void SetHandle(HDC handle) { fHandle = handle; }
    bool HandleAllocated() const { return fHandle != nullptr; }

    DWORD CopyMode() const { return fCopyMode; }
    void SetCopyMode(DWORD mode) { fCopyMode = mode; }
    TColor BrushColor() const { return fBrushColor; }
    void SetBrushColor(TColor color) { fBrushColor = color; }

    // Copies source rectangle of canvas onto dest rectangle of this canvas with the copy mode,
    // stretching when the sizes differ.
    void CopyRect(const TRect& dest, const TCanvas& canvas, const TRect& source);
    void FillRect(const TRect& rect);                 // with the brush colour
    void Draw(int x, int y, const TGraphic& graphic);  // graphic at its own size
    void StretchDraw(const TRect& rect, const TGraphic& graphic);
    TColor Pixels(int x, int y) const;
    void SetPixels(int x, int y, TColor color);

private:
    HDC fHandle = nullptr;
    DWORD fCopyMode = SRCCOPY;
    TColor fBrushColor = clWhite;
};

// What a picture file's header announces, read without its pixels.
struct TGraphicHeader {
    int Width = 0;
    int Height = 0;
    int BitsPerSample = 0;
};

// Base class of the picture formats (bitmaps, PNG images).
class TGraphic : public TPersistent {
public:
    TGraphic() = default;
    TGraphic(const TGraphic&) = delete;
    TGraphic& operator=(const TGraphic&) = delete;

    // Draws the graphic into rect of canvas, scaled to it.
    virtual void Draw(TCanvas& canvas, const TRect& rect) const = 0;
    virtual bool GetEmpty() const = 0;
    virtual int GetHeight() const = 0;
    virtual HPALETTE GetPalette() const { return nullptr; }
    virtual bool GetTransparent() const { return fTransparent; }
    virtual int GetWidth() const = 0;
    virtual void SetHeight(int value) = 0;
    virtual void SetPalette(HPALETTE) {}
    virtual void SetWidth(int value) = 0;
    virtual bool GetSupportsPartialTransparency() const { return false; }
    virtual void SetTransparent(bool value) { fTransparent = value; }
    virtual void LoadFromStream(TStream& stream) = 0;
    // The header of a file of this format that the stream starts with, read without loading the
    // picture (sizes the format could not load included); none for a stream that starts with no
    // such header, or a format that cannot tell. The position is kept.
    virtual std::optional<TGraphicHeader> ReadHeader(TStream&) const { return std::nullopt; }
    virtual void SaveToStream(TStream& stream) = 0;
    virtual void LoadFromClipboardFormat(std::uint16_t format, std::uintptr_t data, HPALETTE palette) = 0;
    virtual void SaveToClipboardFormat(std::uint16_t& format, std::uintptr_t& data, HPALETTE& palette) = 0;

    bool Empty() const { return GetEmpty(); }
    int Width() const { return GetWidth(); }
    int Height() const { return GetHeight(); }
    bool Transparent() const { return GetTransparent(); }
    bool SupportsPartialTransparency() const { return GetSupportsPartialTransparency(); }
    HPALETTE Palette() const { return GetPalette(); }

    // Opens the file for reading (others may read, not write), loads, closes, also on error.
    void LoadFromFile(const std::filesystem::path& fileName);
    // Creates or replaces the file, saves, closes, also on error. A failed write raises and
    // leaves any file of that name as it was (TSafeFileStream).
    void SaveToFile(const std::filesystem::path& fileName);

private:
    bool fTransparent = false;
};

enum class TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
enum class TAlphaFormat { afIgnored, afDefined, afPremultiplied };

// A bitmap graphic: a DIB section with its own memory context and canvas.
class TBitmap : public TGraphic {
public:
    TBitmap();
    ~TBitmap() override;

    void Assign(const TPersistent* source) override;
    void Draw(TCanvas& canvas, const TRect& rect) const override;
    bool GetEmpty() const override;
    int GetHeight() const override { return fHeight; }
    int GetWidth() const override { return fWidth; }
    void SetHeight(int value) override;
    void SetWidth(int value) override;
    void SetSize(int width, int height);
    HPALETTE GetPalette() const override { return fPalette.get(); }
    // Takes ownership of palette.
    void SetPalette(HPALETTE palette) override;
    void LoadFromStream(TStream& stream) override;   // Windows BMP format
    void SaveToStream(TStream& stream) override;
    void LoadFromClipboardFormat(std::uint16_t format, std::uintptr_t data, HPALETTE palette) override;
    void SaveToClipboardFormat(std::uint16_t& format, std::uintptr_t& data, HPALETTE& palette) override;

    TPixelFormat PixelFormat() const { return fPixelFormat; }
    void SetPixelFormat(TPixelFormat format);
    TAlphaFormat AlphaFormat() const { return fAlphaFormat; }
    void SetAlphaFormat(TAlphaFormat format) { fAlphaFormat = format; }
    TColor TransparentColor() const;
    void SetTransparentColor(TColor color) { fTransparentColor = color; }

    TCanvas& Canvas() { return fCanvas; }
    const TCanvas& Canvas() const { return fCanvas; }
    HBITMAP Handle() const { return fHandle.get(); }
    // Takes ownership of a bitmap handle and adopts its size and format.
    void SetHandle(HBITMAP handle);
    HBITMAP ReleaseHandle();
    // Top-down row y of the pixel memory; nullptr when there is none.
    std::uint8_t* ScanLine(int y) const;

private:
    void Rebuild(int width, int height, TPixelFormat format);

    TUniqueDC fDC;
    TUniqueGdiObject fHandle;
    TUniqueGdiObject fPalette;
    TCanvas fCanvas;
    int fWidth = 0;
    int fHeight = 0;
    TPixelFormat fPixelFormat = TPixelFormat::pfDevice;
    TAlphaFormat fAlphaFormat = TAlphaFormat::afIgnored;
    TColor fTransparentColor = clDefault;
    HGDIOBJ fStockBitmap = nullptr;   // what fDC held at first, put back to free fHandle
};

// The picture container: creates the graphic class registered for a file's extension.
using TGraphicFactory = std::function<std::unique_ptr<TGraphic>()>;

class TPicture : public TPersistent {
public:
    TPicture() = default;
    ~TPicture() override;

    // Loads the file through the graphic class registered for its extension (case-insensitive);
    // raises EInvalidGraphic for an unknown extension.
    void LoadFromFile(const std::filesystem::path& fileName);
    void SaveToFile(const std::filesystem::path& fileName);
    TGraphic* Graphic() const { return fGraphic.get(); }
    void SetGraphic(std::unique_ptr<TGraphic> graphic) { fGraphic = std::move(graphic); }
    int Width() const { return fGraphic ? fGraphic->Width() : 0; }
    int Height() const { return fGraphic ? fGraphic->Height() : 0; }

    // The registry of file formats; safe to read from several threads.
    static void RegisterFileFormat(const std::string& extension, const std::string& description,
                                   TGraphicFactory factory);
    static void UnregisterFileFormat(const std::string& extension);
    struct TFileFormat {
        std::string Extension;
        std::string Description;
        TGraphicFactory Factory;
    };
    static std::vector<TFileFormat> FileFormats();

private:
    std::unique_ptr<TGraphic> fGraphic;
};

class EInvalidGraphic : public Exception {
public:
    using Exception::Exception;
};

} // namespace Platform
