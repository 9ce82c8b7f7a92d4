// The clipboard: bitmaps go through copies of their handles.
#include "Platform/Clipbrd.h"

#include <gtest/gtest.h>

namespace PlatformTests {
namespace {

using namespace Platform;

// Counts stores through a reference to the caller's counter, which must outlive it, and keeps its
// own duplicate of each stored bitmap; each GetBitmap hands out a further duplicate, or null when
// empty.
class TRecordingBackend final : public TClipboardBackend {
public:
    explicit TRecordingBackend(int& stores) : fStores(stores) {}
    void SetBitmap(HBITMAP bitmap) override
    {
        ++fStores;
        fBitmap.reset(DuplicateBitmap(bitmap));
    }
    HBITMAP GetBitmap() override { return fBitmap ? DuplicateBitmap(fBitmap.get()) : nullptr; }
    bool HasBitmap() override { return bool(fBitmap); }
    void Clear() override { fBitmap.reset(); }

private:
    int& fStores;
    TUniqueGdiObject fBitmap;
};

TEST(Clipboard, BitmapRoundTripKeepsFormatAndPixels)
{
    // The clipboard is shared by all tests, so it is emptied first; pasting from it while empty
    // throws.
    Clipboard().Clear();
    EXPECT_FALSE(Clipboard().HasFormat(CF_BITMAP));
    TBitmap empty;
    EXPECT_THROW(Clipboard().AssignTo(empty), EConvertError);

    TBitmap source;
    source.SetPixelFormat(TPixelFormat::pf4bit);
    source.SetSize(5, 3);
    // At 4 bits byte 1 of a row holds pixels 2 and 3, so this sets indices 9 and 12 in row 2.
    source.ScanLine(2)[1] = 0x9C;
    Clipboard().Assign(source);
    EXPECT_TRUE(Clipboard().HasFormat(CF_BITMAP));
    source.ScanLine(2)[1] = 0;   // the clipboard holds its own copy

    TBitmap pasted;
    Clipboard().AssignTo(pasted);
    EXPECT_EQ(pasted.PixelFormat(), TPixelFormat::pf4bit);
    EXPECT_EQ(pasted.Width(), 5);
    EXPECT_EQ(pasted.Height(), 3);
    EXPECT_EQ(pasted.ScanLine(2)[1], 0x9C);

    // Each handle given out is a new one the caller owns.
    const auto first = Clipboard().GetAsHandle(CF_BITMAP);
    const auto second = Clipboard().GetAsHandle(CF_BITMAP);
    // Two requests give two distinct handles, both owned by the test and deleted here.
    EXPECT_NE(first, second);
    EXPECT_TRUE(DeleteObject(reinterpret_cast<HBITMAP>(first)));
    EXPECT_TRUE(DeleteObject(reinterpret_cast<HBITMAP>(second)));
    Clipboard().Clear();
    EXPECT_FALSE(Clipboard().HasFormat(CF_BITMAP));
}

TEST(Clipboard, InstalledBackendReceivesTheBitmap)
{
    int stores = 0;
    // The counter lives in this test's frame, so the backend is removed again before the test
    // ends.
    SetClipboardBackend(std::make_unique<TRecordingBackend>(stores));
    TBitmap source;
    source.SetPixelFormat(TPixelFormat::pf24bit);
    source.SetSize(2, 2);
    source.Canvas().SetPixels(1, 1, TColor(RGB(7, 8, 9)));
    Clipboard().Assign(source);
    EXPECT_EQ(stores, 1);
    TBitmap pasted;
    Clipboard().AssignTo(pasted);
    EXPECT_EQ(pasted.Canvas().Pixels(1, 1), TColor(RGB(7, 8, 9)));
    SetClipboardBackend(nullptr);
    // Removing the backend also removes the bitmap it held.
    EXPECT_FALSE(Clipboard().HasFormat(CF_BITMAP));
}

} // namespace
} // namespace PlatformTests
