// The clipboard: one format at a time, a bitmap handle for CF_BITMAP. Inside the window the
// system clipboard backs it; elsewhere an in-process store does.
#pragma once

#include "Platform/Gdi.h"
#include "Platform/Graphics.h"

#include <cstdint>
#include <memory>

namespace Platform {

constexpr std::uint16_t CF_BITMAP = 2;

// Where the clipboard keeps its data; the Qt front end installs one over the system clipboard.
class TClipboardBackend {
public:
    virtual ~TClipboardBackend() = default;
    // Takes a copy of the bitmap; the caller keeps its own handle.
    virtual void SetBitmap(HBITMAP bitmap) = 0;
    // A new bitmap handle owned by the caller, or 0 when the clipboard holds no bitmap.
    virtual HBITMAP GetBitmap() = 0;
    virtual bool HasBitmap() = 0;
    virtual void Clear() = 0;
};

class TClipboard {
public:
    bool HasFormat(std::uint16_t format);
    void Clear();
    // Puts the graphic on the clipboard through its SaveToClipboardFormat.
    void Assign(TGraphic& graphic);
    // Loads the clipboard's bitmap into graphic through its LoadFromClipboardFormat; raises
    // EConvertError when the clipboard holds no bitmap.
    void AssignTo(TGraphic& graphic);
    // Stores a copy of a CF_BITMAP handle; the caller keeps its handle.
    void SetAsHandle(std::uint16_t format, std::uintptr_t data);
    // A new handle owned by the caller, or 0.
    std::uintptr_t GetAsHandle(std::uint16_t format);
};

// The process's clipboard.
TClipboard& Clipboard();
// Replaces the backend (nullptr restores the in-process one).
void SetClipboardBackend(std::unique_ptr<TClipboardBackend> backend);

} // namespace Platform
