/*
 * Routes every clipboard call of the process through one backend held in a function-local static.
 * Each call takes that state's mutex, so backend calls never overlap and a backend swap never
 * lands in the middle of one. The default backend keeps its own copy of a single bitmap. Only
 * CF_BITMAP is accepted or reported. Assign and AssignTo move bitmaps as handles through
 * TGraphic's clipboard-format methods and own every handle they receive.
 */
#include "Platform/Clipbrd.h"

#include <mutex>
#include <utility>

namespace Platform {

namespace {

// Keeps its own copy of the last bitmap put on the clipboard.
class TInProcessClipboard final : public TClipboardBackend {
public:
    void SetBitmap(HBITMAP bitmap) override
    {
        // The copy is made before the held bitmap is replaced, so a failed copy throws and leaves
        // the previous bitmap in place.
        TUniqueGdiObject copy(DuplicateBitmap(bitmap));
        if (!copy)
            throw EOutOfMemory("Mémoire insuffisante pour copier l'image dans le presse-papiers");
        fBitmap = std::move(copy);
    }
    // Each call hands out a fresh duplicate that the caller owns; the stored bitmap is never given
    // away.
    HBITMAP GetBitmap() override { return fBitmap ? DuplicateBitmap(fBitmap.get()) : nullptr; }
    bool HasBitmap() override { return bool(fBitmap); }
    void Clear() override { fBitmap.reset(); }

private:
    TUniqueGdiObject fBitmap;
};

struct TClipboardState {
    std::mutex Lock;
    std::unique_ptr<TClipboardBackend> Backend = std::make_unique<TInProcessClipboard>();
};

TClipboardState& State()
{
    static TClipboardState state;
    return state;
}

} // namespace

bool TClipboard::HasFormat(std::uint16_t format)
{
    TClipboardState& state = State();
    const std::lock_guard lock(state.Lock);
    return format == CF_BITMAP && state.Backend->HasBitmap();
}

void TClipboard::Clear()
{
    TClipboardState& state = State();
    const std::lock_guard lock(state.Lock);
    state.Backend->Clear();
}

void TClipboard::Assign(TGraphic& graphic)
{
    std::uint16_t format = 0;
    std::uintptr_t data = 0;
    HPALETTE palette = nullptr;
    graphic.SaveToClipboardFormat(format, data, palette);
    // Both handles are owned from the moment SaveToClipboardFormat returns, so they are freed even
    // when the format check below throws.
    const TUniqueGdiObject bitmap(reinterpret_cast<HBITMAP>(data));
    const TUniqueGdiObject paletteGuard(palette);
    if (format != CF_BITMAP)
        throw EConvertError("Format de presse-papiers non pris en charge");
    TClipboardState& state = State();
    const std::lock_guard lock(state.Lock);
    // A null bitmap from the graphic empties the clipboard.
    if (bitmap)
        state.Backend->SetBitmap(bitmap.get());
    else
        state.Backend->Clear();
}

void TClipboard::AssignTo(TGraphic& graphic)
{
    // GetAsHandle returns a new handle; the guard frees it once LoadFromClipboardFormat returns or
    // throws.
    const TUniqueGdiObject bitmap(reinterpret_cast<HBITMAP>(GetAsHandle(CF_BITMAP)));
    if (!bitmap)
        throw EConvertError("Le presse-papiers ne contient pas d'image");
    graphic.LoadFromClipboardFormat(CF_BITMAP, reinterpret_cast<std::uintptr_t>(bitmap.get()), nullptr);
}

void TClipboard::SetAsHandle(std::uint16_t format, std::uintptr_t data)
{
    if (format != CF_BITMAP)
        throw EConvertError("Format de presse-papiers non pris en charge");
    TClipboardState& state = State();
    const std::lock_guard lock(state.Lock);
    state.Backend->SetBitmap(reinterpret_cast<HBITMAP>(data));
}

std::uintptr_t TClipboard::GetAsHandle(std::uint16_t format)
{
    // Any other format gives 0 without taking the lock.
    if (format != CF_BITMAP)
        return 0;
    TClipboardState& state = State();
    const std::lock_guard lock(state.Lock);
    return reinterpret_cast<std::uintptr_t>(state.Backend->GetBitmap());
}

TClipboard& Clipboard()
{
    static TClipboard clipboard;
    return clipboard;
}

void SetClipboardBackend(std::unique_ptr<TClipboardBackend> backend)
{
    if (!backend)
        backend = std::make_unique<TInProcessClipboard>();
    TClipboardState& state = State();
    // Declared before the guard, so the old backend is destroyed after the lock is released and
    // its destructor runs outside the mutex.
    std::unique_ptr<TClipboardBackend> previous;
    const std::lock_guard lock(state.Lock);
    previous = std::exchange(state.Backend, std::move(backend));
}

} // namespace Platform
