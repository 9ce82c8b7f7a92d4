// The graphics stand-in's registry: every live object and device context is known here, so a
// stale or foreign handle is recognised instead of being followed. Also the calls that only
// change what a context holds (selection, colours, palettes) and the arithmetic helper.
#include "Platform/GdiObjects.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace Platform {

using namespace GdiDetail;

namespace GdiDetail {

// Builds the two stock objects that every new context starts with: a 1×1 one-bit bitmap coloured
// from MonoColors and a palette copied from SystemColors. Both are marked Stock and owned by
// Objects like any other object. The raw pointers kept in StockBitmap and StockPalette stay valid
// as long as the registry lives.
TRegistry::TRegistry()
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

TRegistry& Registry()
{
    // A function-local static, so the registry and its stock objects are built on first use. The
    // language makes that construction happen once, even when several threads arrive together.
    static TRegistry registry;
    return registry;
}

HGDIOBJ Register(std::unique_ptr<HGDIOBJ__> object)
{
    if (!object)
        return nullptr;
    // The handle is the object's own address, which is also its key in Objects, and the map takes
    // ownership. A null object registers nothing and gives a null handle.
    HGDIOBJ handle = object.get();
    TRegistry& registry = Registry();
    const std::lock_guard lock(registry.Lock);
    registry.Objects.emplace(handle, std::move(object));
    return handle;
}

// The caller must already hold registry.Lock. A handle counts only while it is a key in Contexts,
// so a pointer to a deleted context gives null instead of being followed. On success the same
// pointer comes back.
HDC__* FindContextLocked(TRegistry& registry, HDC dc)
{
    return dc && registry.Contexts.count(dc) ? dc : nullptr;
}

HGDIOBJ__* FindObjectLocked(TRegistry& registry, HGDIOBJ object)
{
    // Same rule for objects: only a handle still keyed in Objects is returned, and the caller
    // holds the lock.
    return object && registry.Objects.count(object) ? object : nullptr;
}

// Locks for the lookup only; the returned pointer is used after the lock is released.
HDC__* FindContext(HDC dc)
{
    if (!dc)
        return nullptr;
    TRegistry& registry = Registry();
    const std::lock_guard lock(registry.Lock);
    return FindContextLocked(registry, dc);
}

namespace {

// The live object behind a handle when it is of that kind (T its class).
template <class T>
T* FindObjectOfKind(HGDIOBJ object, TObjectKind kind)
{
    if (!object)
        return nullptr;
    TRegistry& registry = Registry();
    const std::lock_guard lock(registry.Lock);
    HGDIOBJ__* found = FindObjectLocked(registry, object);
    // The kind is checked before the downcast, so asking FindPalette about a bitmap handle yields
    // null.
    return found && found->Kind == kind ? static_cast<T*>(found) : nullptr;
}

} // namespace

TBitmapObject* FindBitmap(HGDIOBJ object) { return FindObjectOfKind<TBitmapObject>(object, TObjectKind::Bitmap); }
TPaletteObject* FindPalette(HGDIOBJ object) { return FindObjectOfKind<TPaletteObject>(object, TObjectKind::Palette); }

} // namespace GdiDetail

namespace {

// Empties the context's bitmap slot. Stock bitmaps have no owner mark to clear. A non-stock bitmap
// is marked free again, and if its deletion was put off while it was selected, its ownership moves
// into doomed so the caller destroys it after dropping the lock.
void ReleaseSelection(TRegistry& registry, HDC__& context,
                      std::vector<std::unique_ptr<HGDIOBJ__>>& doomed)
{
    TBitmapObject* bitmap = context.Bitmap;
    context.Bitmap = nullptr;
    if (!bitmap || bitmap->Stock)
        return;
    bitmap->SelectedIn = nullptr;
    if (bitmap->DeletePending) {
        auto found = registry.Objects.find(bitmap);
        if (found != registry.Objects.end()) {
            doomed.push_back(std::move(found->second));
            registry.Objects.erase(found);
        }
    }
}

} // namespace

// Device contexts ----------------------------------------------------------------------------

HDC CreateCompatibleDC(HDC dc)
{
    TRegistry& registry = Registry();
    // The context is allocated before the lock is taken, keeping the allocation out of the locked
    // section. A null dc is allowed, but a non-null one must be a live context or nothing is
    // created.
    auto context = std::make_unique<HDC__>();
    const std::lock_guard lock(registry.Lock);
    if (dc && !FindContextLocked(registry, dc))
        return nullptr;
    // Every memory context starts with the stock bitmap and the stock palette selected.
    context->Bitmap = registry.StockBitmap;
    context->Palette = registry.StockPalette;
    HDC handle = context.get();
    registry.Contexts.emplace(handle, std::move(context));
    return handle;
}

BOOL DeleteDC(HDC dc)
{
    TRegistry& registry = Registry();
    // Declared outside the locked block, so the removed context and any doomed bitmap are
    // destroyed only after the lock is released.
    std::unique_ptr<HDC__> context;
    std::vector<std::unique_ptr<HGDIOBJ__>> doomed;
    {
        const std::lock_guard lock(registry.Lock);
        auto found = registry.Contexts.find(dc);
        if (!dc || found == registry.Contexts.end())
            return 0;
        context = std::move(found->second);
        registry.Contexts.erase(found);
        // A screen context owns its surface through Surface, which goes away with the context, so
        // only memory contexts go through ReleaseSelection.
        if (!context->Screen)
            ReleaseSelection(registry, *context, doomed);
    }
    return 1;
}

HDC GetDC(void*)
{
    // The screen context draws onto its own 1×1 32-bit surface, which is created before the lock
    // is taken.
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
        // Only contexts made by GetDC are released here. A memory context gives 0 and stays
        // registered until DeleteDC.
        if (!dc || found == registry.Contexts.end() || !found->second->Screen)
            return 0;
        context = std::move(found->second);
        registry.Contexts.erase(found);
    }
    return 1;
}

int GetDeviceCaps(HDC dc, int index)
{
    // The answers are fixed values that do not depend on the context. Only its registration is
    // checked, so an unknown handle gives 0.
    if (!FindContext(dc))
        return 0;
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
    if (!context || !found)
        return nullptr;
    // A palette goes into the palette slot and is allowed on screen contexts too. Every other
    // object is treated as a bitmap from here on.
    if (found->Kind == TObjectKind::Palette) {
        HPALETTE previous = context->Palette;
        context->Palette = object;
        return previous;
    }
    auto* bitmap = static_cast<TBitmapObject*>(found);
    // A screen context keeps its own surface, so no bitmap can be selected into it.
    if (context->Screen)
        return nullptr;
    // Reselecting the current bitmap returns it and leaves the ownership marks below untouched.
    if (context->Bitmap == bitmap)
        return object;
    // Stock bitmaps carry no SelectedIn mark and can sit in any number of contexts at once.
    if (!bitmap->Stock && bitmap->SelectedIn)
        return nullptr;   // a bitmap lives in one context at a time
    // The bitmap selected before is returned; TBitmap keeps the first such result to restore
    // later. SelectedIn moves from the old bitmap to the new one, so a non-stock bitmap records
    // the context holding it.
    TBitmapObject* previous = context->Bitmap;
    if (previous && !previous->Stock)
        previous->SelectedIn = nullptr;
    if (!bitmap->Stock)
        bitmap->SelectedIn = dc;
    context->Bitmap = bitmap;
    return previous;
}

namespace {

// One of a context's colours: a new one keeps its red, green and blue only; the old one comes
// back, CLR_INVALID for a handle that is no context.
COLORREF ExchangeColor(HDC dc, COLORREF HDC__::*colour, COLORREF color)
{
    HDC__* context = FindContext(dc);
    if (!context)
        return CLR_INVALID;
    // Example: a COLORREF of 0x01FF0000 is stored as 0x00FF0000, and the caller gets back what the
    // slot held before.
    return std::exchange(context->*colour, color & 0xFFFFFFu);
}

COLORREF ReadColor(HDC dc, COLORREF HDC__::*colour)
{
    HDC__* context = FindContext(dc);
    return context ? context->*colour : CLR_INVALID;
}

} // namespace

// The colour setters and getters differ only in the member pointer they pass to the shared
// helpers.
COLORREF SetBkColor(HDC dc, COLORREF color) { return ExchangeColor(dc, &HDC__::BkColor, color); }
COLORREF GetBkColor(HDC dc) { return ReadColor(dc, &HDC__::BkColor); }
COLORREF SetTextColor(HDC dc, COLORREF color) { return ExchangeColor(dc, &HDC__::TextColor, color); }
COLORREF GetTextColor(HDC dc) { return ReadColor(dc, &HDC__::TextColor); }

int SetStretchBltMode(HDC dc, int mode)
{
    HDC__* context = FindContext(dc);
    if (!context)
        return 0;
    // Any int is accepted as a mode. The previous one comes back, or 0 for an unknown handle.
    return std::exchange(context->StretchMode, mode);
}

HBITMAP GetCurrentBitmap(HDC dc)
{
    TRegistry& registry = Registry();
    const std::lock_guard lock(registry.Lock);
    HDC__* context = FindContextLocked(registry, dc);
    // Screen contexts report no bitmap, so their private surface is never handed out through this
    // call.
    return context && !context->Screen ? context->Bitmap : nullptr;
}

COLORREF SetBrushColor(HDC dc, COLORREF color) { return ExchangeColor(dc, &HDC__::BrushColor, color); }

// Palettes ------------------------------------------------------------------------------------

HPALETTE CreatePalette(const LOGPALETTE* palette)
{
    // palNumEntries may not exceed the capacity of palPalEntry. Only that many leading entries are
    // copied, so a count of 0 makes an empty palette.
    if (!palette || palette->palNumEntries > palette->palPalEntry.size())
        return nullptr;
    auto object = std::make_unique<TPaletteObject>();
    object->Entries.assign(palette->palPalEntry.begin(), palette->palPalEntry.begin() + palette->palNumEntries);
    return Register(std::move(object));
}

HPALETTE CreateHalftonePalette(HDC)
{
    auto object = std::make_unique<TPaletteObject>();
    // Each halftone colour becomes an entry with its flags byte set to 0, as in the stock palette.
    for (const RGBQUAD& q : HalftoneColors())
        object->Entries.push_back(PALETTEENTRY{q.rgbRed, q.rgbGreen, q.rgbBlue, 0});
    return Register(std::move(object));
}

BOOL ResizePalette(HPALETTE palette, UINT entries)
{
    TPaletteObject* object = FindPalette(palette);
    // Stock palettes cannot be resized, and the size must be from 1 to 1024. New entries are zero,
    // that is black, and shrinking drops entries from the end.
    if (!object || object->Stock || entries == 0 || entries > 1024)
        return 0;
    object->Entries.resize(entries, PALETTEENTRY{});
    return 1;
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries)
{
    TPaletteObject* object = FindPalette(palette);
    if (!object)
        return 0;
    const UINT size = UINT(object->Entries.size());
    // With no buffer, the call reports the palette size. Otherwise the copy is clamped to the
    // entries left: for 16 entries, start 10 and count 20, six entries are copied and 6 is
    // returned.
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
    // An empty palette has no nearest entry and gives CLR_INVALID.
    if (!object || object->Entries.empty())
        return CLR_INVALID;
    const int r = GetRValue(color);
    const int g = GetGValue(color);
    const int b = GetBValue(color);
    UINT best = 0;
    int bestDistance = INT_MAX;
    // Squared RGB distance over every entry; the strict comparison keeps the first of equally near
    // entries. Example: with black at 0 and white at 1, RGB(100,100,100) is 30000 from black and
    // 72075 from white, so 0 comes back.
    for (std::size_t i = 0; i < object->Entries.size(); ++i) {
        const PALETTEENTRY& e = object->Entries[i];
        const int distance = (e.peRed - r) * (e.peRed - r) + (e.peGreen - g) * (e.peGreen - g)
            + (e.peBlue - b) * (e.peBlue - b);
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
    // Unlike SelectObject, this refuses a bitmap handle and leaves the context unchanged.
    if (!context || !found || found->Kind != TObjectKind::Palette)
        return nullptr;
    return std::exchange(context->Palette, palette);
}

UINT RealizePalette(HDC dc)
{
    TRegistry& registry = Registry();
    const std::lock_guard lock(registry.Lock);
    HDC__* context = FindContextLocked(registry, dc);
    if (!context)
        return 0;
    // The selected palette is looked up again, since it may have left the registry after
    // selection. Its entry count is reported, or 0 if it is gone.
    HGDIOBJ__* found = FindObjectLocked(registry, context->Palette);
    if (!found || found->Kind != TObjectKind::Palette)
        return 0;
    return UINT(static_cast<TPaletteObject*>(found)->Entries.size());
}

HPALETTE CopyPalette(HPALETTE palette)
{
    TPaletteObject* object = FindPalette(palette);
    if (!object)
        return nullptr;
    auto copy = std::make_unique<TPaletteObject>();
    // The copy has the same entries but is a new, non-stock object, so it can be resized even when
    // the source is the stock palette.
    copy->Entries = object->Entries;
    return Register(std::move(copy));
}

// Arithmetic ------------------------------------------------------------------------------------

int MulDiv(int number, int numerator, int denominator)
{
    // A zero denominator gives -1, the same value returned for a result out of int range.
    if (denominator == 0)
        return -1;
    // The product of two ints always fits in 64 bits. The sign is worked out apart from the
    // magnitude, so rounding is the same on both sides of zero.
    const std::int64_t product = std::int64_t(number) * numerator;
    const bool negative = (product < 0) != (denominator < 0);
    const std::uint64_t magnitude = product < 0 ? std::uint64_t(-product) : std::uint64_t(product);
    const std::uint64_t divisor = denominator < 0 ? std::uint64_t(-std::int64_t(denominator)) : std::uint64_t(denominator);
    // Half away from zero: floor((2m + d) / 2d).
    const std::uint64_t quotient = (2 * magnitude + divisor) / (2 * divisor);
    // Examples: MulDiv(5, 3, 2) has magnitude 15 and divisor 2, and (30 + 2) / 4 = 8. MulDiv(-5,
    // 3, 2) gives -8. The negative side allows one more, so a magnitude of INT_MAX + 1 still
    // returns INT_MIN.
    if (quotient > std::uint64_t(INT_MAX) + (negative ? 1 : 0))
        return -1;
    return negative ? int(-std::int64_t(quotient)) : int(quotient);
}

} // namespace Platform

