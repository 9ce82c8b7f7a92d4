// TBitmap and TPicture: pixel formats, resizing, BMP streams, drawing, the format registry.
#include "Sections.h"

#include "Platform/Graphics.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace PlatformTests {
namespace {

// Reads four bytes at at as a little-endian unsigned value; for example 0x36, 0, 0, 0 gives 54.
// Indexing is unchecked, so at + 3 must be inside bytes.
std::uint32_t U32(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return std::uint32_t(bytes[at]) | (std::uint32_t(bytes[at + 1]) << 8) | (std::uint32_t(bytes[at + 2]) << 16)
        | (std::uint32_t(bytes[at + 3]) << 24);
}

// One pixel format, its bits per pixel and the colour table size a saved BMP holds: 2, 16 and 256
// entries for the indexed depths, none for 24 and 32 bits.
struct TFormatCase {
    TPixelFormat Format;
    int Depth;
    std::uint32_t Colors;   // colour table entries written
};

// Runs BmpStreamRoundTrip once for each TFormatCase listed in INSTANTIATE_TEST_SUITE_P.
class Bitmap : public ::testing::TestWithParam<TFormatCase> {};

TEST_P(Bitmap, BmpStreamRoundTrip)
{
    const TFormatCase& c = GetParam();
    TBitmap bitmap;
    bitmap.SetPixelFormat(c.Format);
    bitmap.SetSize(7, 3);
    ASSERT_FALSE(bitmap.Empty());
    // The bytes that hold 7 pixels, rounded up: 1 for 1 bit ((7 + 7) / 8), 4 for 4 bits, 7, 21 and
    // 28 for 8, 24 and 32 bits.
    const std::size_t rowBytes = (7 * std::size_t(c.Depth) + 7) / 8;
    for (int y = 0; y < 3; ++y)
        for (std::size_t i = 0; i < rowBytes; ++i)
            bitmap.ScanLine(y)[i] = std::uint8_t(31 * y + 7 * i + 1);
    // Bits past the width are not part of the picture.
    const std::uint8_t lastMask = std::uint8_t(0xFF << ((8 - (7 * c.Depth) % 8) % 8));

    TMemoryStream stream;
    bitmap.SaveToStream(stream);
    const std::vector<std::uint8_t>& bytes = stream.Bytes();
    // 54 is the 14-byte file header plus the 40-byte info header, the least any file can hold.
    ASSERT_GE(bytes.size(), 54u);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    // Pixels start after both headers and the table: 14 + 40 + 1024 = 1078 for 8 bits, 54 for 24
    // bits.
    const std::uint32_t offset = 14 + 40 + 4 * c.Colors;
    EXPECT_EQ(U32(bytes, 2), bytes.size());
    EXPECT_EQ(U32(bytes, 10), offset);
    EXPECT_EQ(U32(bytes, 14), 40u);
    EXPECT_EQ(U32(bytes, 18), 7u);
    EXPECT_EQ(U32(bytes, 22), 3u);   // positive: bottom-up rows
    // Only the low byte of the bit count is checked; every depth tested fits in it.
    EXPECT_EQ(bytes[28], c.Depth);
    // File rows are padded to a multiple of 4 bytes: (7 + 31) / 32 * 4 = 4 for 1 bit, (56 + 31) /
    // 32 * 4 = 8 for 8 bits, 24 for 24 bits.
    const std::size_t stride = (7 * std::size_t(c.Depth) + 31) / 32 * 4;
    // Nothing may follow the last row.
    ASSERT_EQ(bytes.size(), offset + stride * 3);
    // The first row in the file is the bottom row of the picture.
    EXPECT_EQ(std::memcmp(bytes.data() + offset, bitmap.ScanLine(2), rowBytes - 1), 0);

    // Saving left the position at the end; loading must start from the signature.
    stream.SetPosition(0);
    TBitmap loaded;
    loaded.LoadFromStream(stream);
    EXPECT_EQ(loaded.Width(), 7);
    EXPECT_EQ(loaded.Height(), 3);
    EXPECT_EQ(loaded.PixelFormat(), c.Format);
    for (int y = 0; y < 3; ++y) {
        SCOPED_TRACE(y);
        // All but the last byte must match exactly; the last byte is compared under lastMask,
        // which keeps the top 7 bits (0xFE) at 1 bit and the top 4 (0xF0) at 4 bits, since bits
        // past the width need not survive.
        EXPECT_EQ(std::memcmp(loaded.ScanLine(y), bitmap.ScanLine(y), rowBytes - 1), 0);
        EXPECT_EQ(loaded.ScanLine(y)[rowBytes - 1] & lastMask, bitmap.ScanLine(y)[rowBytes - 1] & lastMask);
        // Comparing through the canvas also checks that colour table lookups agree, not only the
        // stored indices.
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(loaded.Canvas().Pixels(x, y), bitmap.Canvas().Pixels(x, y));
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, Bitmap,
                         ::testing::Values(TFormatCase{TPixelFormat::pf1bit, 1, 2}, TFormatCase{TPixelFormat::pf4bit, 4, 16},
                                           TFormatCase{TPixelFormat::pf8bit, 8, 256},
                                           TFormatCase{TPixelFormat::pf24bit, 24, 0},
                                           TFormatCase{TPixelFormat::pf32bit, 32, 0}));

TEST(BitmapStream, ReadsTopDownFilesAndShortTablesAndRefusesBrokenOnes)
{
    // A 2x2 top-down 8-bit file with a 2-entry table.
    std::vector<std::uint8_t> file = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 62, 0, 0, 0,
                                      40, 0, 0, 0, 2, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 1, 0, 8, 0,
                                      0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0,
                                      30, 20, 10, 0, 3, 2, 1, 0,
                                      1, 0, 0, 0, 0, 1, 0, 0};
    TMemoryStream stream(file);
    TBitmap bitmap;
    bitmap.LoadFromStream(stream);
    ASSERT_EQ(bitmap.Width(), 2);
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_EQ(bitmap.Canvas().Pixels(0, 0), TColor(RGB(1, 2, 3)));
    EXPECT_EQ(bitmap.Canvas().Pixels(1, 0), TColor(RGB(10, 20, 30)));
    EXPECT_EQ(bitmap.Canvas().Pixels(1, 1), TColor(RGB(1, 2, 3)));
    ASSERT_NE(bitmap.Palette(), nullptr);
    // With a null buffer GetPaletteEntries returns the palette's entry count, so the palette keeps
    // the file's 2 entries and is not padded to 256.
    EXPECT_EQ(GetPaletteEntries(bitmap.Palette(), 0, 0, nullptr), 2u);

    // One broken variant of file: the first Size bytes are kept, then the byte at At is
    // overwritten with Value.
    struct TBroken {
        const char* Name;
        std::size_t At;
        std::uint8_t Value;
        std::size_t Size;
    };
    const TBroken broken[] = {
        {"signature", 0, 'X', file.size()},   {"truncated pixels", 0, 'B', file.size() - 1},
        {"16 bits", 28, 16, file.size()},     {"compressed", 30, 1, file.size()},
        {"too many colours", 47, 1, file.size()}, {"header only", 0, 'B', 20},
    };
    for (const TBroken& b : broken) {
        SCOPED_TRACE(b.Name);
        // Cases that write 'B' at 0 leave the signature as it was, so only their truncation
        // matters; "header only" keeps 20 bytes, short of both headers.
        std::vector<std::uint8_t> bytes(file.begin(), file.begin() + std::ptrdiff_t(b.Size));
        bytes[b.At] = b.Value;
        TMemoryStream bad(bytes);
        TBitmap target;
        // Each variant must raise EInvalidGraphic rather than load partly.
        EXPECT_THROW(target.LoadFromStream(bad), EInvalidGraphic);
    }
}

TEST(BitmapGeometry, ResizingKeepsTheTopLeftAndFormatChangesConvert)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    bitmap.SetSize(3, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            bitmap.Canvas().SetPixels(x, y, (x + y) % 2 ? clWhite : TColor(RGB(200, 10, 10)));
    // Cells where x + y is odd are white, the others red; after resizing, (1, 0) and (1, 1) keep
    // their colours and the added column 4 is black.
    bitmap.SetSize(5, 2);
    EXPECT_EQ(bitmap.Width(), 5);
    EXPECT_EQ(bitmap.Canvas().Pixels(1, 0), clWhite);
    EXPECT_EQ(bitmap.Canvas().Pixels(1, 1), TColor(RGB(200, 10, 10)));
    EXPECT_EQ(bitmap.Canvas().Pixels(4, 1), clBlack);

    // To one bit: the context's background colour (white) gives 1, everything else 0.
    bitmap.SetPixelFormat(TPixelFormat::pf1bit);
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf1bit);
    // A row of 5 one-bit pixels fills the top 5 bits of the first byte, leftmost pixel highest;
    // the shift drops the 3 unused bits.
    EXPECT_EQ(bitmap.ScanLine(0)[0] >> 3, 0x08);   // 01000: white at x = 1; columns 3 and 4 were added black

    // Back at 8 bits the single bits become white and black, so the red at (0, 0) is now black.
    bitmap.SetPixelFormat(TPixelFormat::pf8bit);
    EXPECT_EQ(bitmap.Canvas().Pixels(1, 0), clWhite);
    EXPECT_EQ(bitmap.Canvas().Pixels(0, 0), clBlack);

    // A zero height empties the bitmap, after which ScanLine has no row to return.
    bitmap.SetHeight(0);
    EXPECT_TRUE(bitmap.Empty());
    EXPECT_EQ(bitmap.ScanLine(0), nullptr);
}

TEST(BitmapGeometry, ScanLinesAreTopDownRows)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf32bit);
    bitmap.SetSize(2, 3);
    // Rows lie top-down in memory, each 2 pixels of 4 bytes apart.
    EXPECT_EQ(bitmap.ScanLine(1) - bitmap.ScanLine(0), 8);
    bitmap.ScanLine(2)[0] = 0x11;   // blue of the bottom-left pixel
    EXPECT_EQ(bitmap.Canvas().Pixels(0, 2), TColor(RGB(0, 0, 0x11)));
    // Rows outside 0 to Height() - 1 give nullptr rather than a pointer past the buffer.
    EXPECT_EQ(bitmap.ScanLine(3), nullptr);
    EXPECT_EQ(bitmap.ScanLine(-1), nullptr);
}

TEST(BitmapDrawing, DrawStretchesAndTransparentColourDefaultsToBottomLeft)
{
    TBitmap picture;
    picture.SetPixelFormat(TPixelFormat::pf24bit);
    picture.SetSize(2, 2);
    picture.Canvas().SetPixels(0, 0, TColor(RGB(255, 0, 0)));
    picture.Canvas().SetPixels(1, 0, TColor(RGB(0, 255, 0)));
    picture.Canvas().SetPixels(0, 1, TColor(RGB(0, 0, 255)));
    picture.Canvas().SetPixels(1, 1, TColor(RGB(1, 2, 3)));
    // With no colour set, the transparent colour is the bottom-left pixel (0, 1), blue here.
    EXPECT_EQ(picture.TransparentColor(), TColor(RGB(0, 0, 255)));

    TBitmap canvas;
    canvas.SetPixelFormat(TPixelFormat::pf32bit);
    canvas.SetSize(4, 4);
    canvas.Canvas().SetBrushColor(clBtnFace);
    canvas.Canvas().FillRect(Rect(0, 0, 4, 4));
    EXPECT_EQ(canvas.Canvas().Pixels(3, 3), TColor(RGB(240, 240, 240)));
    // Stretching 2 x 2 onto 4 x 4 gives each source pixel a 2 x 2 block: (1, 1) lies in the red
    // block, (2, 3) in the bottom-right one.
    canvas.Canvas().StretchDraw(Rect(0, 0, 4, 4), picture);
    EXPECT_EQ(canvas.Canvas().Pixels(1, 1), TColor(RGB(255, 0, 0)));
    EXPECT_EQ(canvas.Canvas().Pixels(2, 3), TColor(RGB(1, 2, 3)));

    canvas.Canvas().FillRect(Rect(0, 0, 4, 4));
    picture.SetTransparent(true);
    // Drawn unscaled at (1, 1), source pixel (0, 1) lands on (1, 2); being the transparent blue,
    // it leaves the button face fill.
    canvas.Canvas().Draw(1, 1, picture);
    EXPECT_EQ(canvas.Canvas().Pixels(1, 1), TColor(RGB(255, 0, 0)));
    EXPECT_EQ(canvas.Canvas().Pixels(1, 2), TColor(RGB(240, 240, 240)));   // transparent
    EXPECT_EQ(canvas.Canvas().Pixels(2, 2), TColor(RGB(1, 2, 3)));
    EXPECT_EQ(canvas.Canvas().Pixels(0, 0), TColor(RGB(240, 240, 240)));

    picture.SetTransparentColor(TColor(RGB(1, 2, 3)));
    EXPECT_EQ(picture.TransparentColor(), TColor(RGB(1, 2, 3)));

    TBitmap copy;
    // The canvas reference is taken before the format and size change and used after them, so it
    // has to stay valid across both.
    TCanvas& target = copy.Canvas();
    copy.SetPixelFormat(TPixelFormat::pf24bit);
    copy.SetSize(2, 1);
    // Copies the picture's bottom row, blue then RGB(1, 2, 3), into the 2 x 1 target.
    target.CopyRect(Rect(0, 0, 2, 1), picture.Canvas(), Rect(0, 1, 2, 2));
    EXPECT_EQ(target.Pixels(0, 0), TColor(RGB(0, 0, 255)));
    EXPECT_EQ(target.Pixels(1, 0), TColor(RGB(1, 2, 3)));
}

TEST(BitmapAssign, CopiesAreIndependentAndUnrelatedKindsRaise)
{
    TBitmap source;
    source.SetPixelFormat(TPixelFormat::pf8bit);
    source.SetSize(3, 2);
    source.ScanLine(1)[2] = 77;
    source.SetTransparent(true);
    TBitmap copy;
    copy.Assign(&source);
    EXPECT_EQ(copy.PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_EQ(copy.Width(), 3);
    EXPECT_EQ(copy.ScanLine(1)[2], 77);
    EXPECT_TRUE(copy.Transparent());
    // Changing the source after Assign leaves the copy's pixels as they were, so Assign copied the
    // rows.
    source.ScanLine(1)[2] = 5;
    EXPECT_EQ(copy.ScanLine(1)[2], 77);

    // ReleaseHandle leaves the bitmap empty and hands the handle to the caller, who must delete
    // it.
    HBITMAP handle = copy.ReleaseHandle();
    EXPECT_TRUE(copy.Empty());
    BITMAP record;
    // GetObject fills the whole BITMAP record only for a live bitmap handle.
    ASSERT_EQ(GetObject(handle, sizeof record, &record), int(sizeof record));
    EXPECT_TRUE(DeleteObject(handle)) << "a released handle must not stay selected";

    TPicture picture;
    // A TPicture is not accepted as a source for a TBitmap, and a canvas refuses a null source;
    // both raise EConvertError.
    EXPECT_THROW(copy.Assign(&picture), EConvertError);
    TCanvas canvas;
    EXPECT_THROW(canvas.Assign(nullptr), EConvertError);
}

TEST(BitmapHandle, AdoptedHandleGivesSizeFormatAndRows)
{
    const BITMAPINFO info = Info(3, 2, 24);   // bottom-up
    void* bits = nullptr;
    HBITMAP handle = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(handle, nullptr);
    TBitmap bitmap;
    bitmap.SetHandle(handle);
    EXPECT_EQ(bitmap.Handle(), handle);
    EXPECT_EQ(bitmap.Width(), 3);
    EXPECT_EQ(bitmap.Height(), 2);
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
    // In a bottom-up section the last row comes first in memory, so row 1 starts at bits and row 0
    // one stride later: 3 pixels of 3 bytes padded to 12.
    EXPECT_EQ(bitmap.ScanLine(1), static_cast<std::uint8_t*>(bits));
    EXPECT_EQ(bitmap.ScanLine(0), static_cast<std::uint8_t*>(bits) + 12);
}

TEST(BitmapColours, SystemColoursResolve)
{
    struct TCase {
        TColor Color;
        COLORREF Expected;
    };
    const TCase cases[] = {
        {clBtnFace, RGB(240, 240, 240)}, {clWindow, RGB(255, 255, 255)}, {clWindowText, RGB(0, 0, 0)},
        {TColor(0x00123456), 0x123456},   {TColor(0x02123456), 0x123456},  {clWhite, 0xFFFFFF},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Color);
        EXPECT_EQ(ColorToRGB(c.Color), c.Expected);
    }
}

class TCountingGraphic : public TBitmap {
public:
    // Shared by every instance and never reset, so Loads counts each load through this class in
    // the run; LoadsThroughTheFormatOfTheExtension expects exactly one.
    static inline int Loads = 0;
    void LoadFromStream(TStream& stream) override
    {
        ++Loads;
        TBitmap::LoadFromStream(stream);
    }
};

TEST(Picture, LoadsThroughTheFormatOfTheExtension)
{
    // The process id keeps parallel runs apart; the mixed case extension checks that lookup
    // ignores case.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("carrelix-picture-" + std::to_string(::getpid()) + ".TsT");
    {
        TBitmap bitmap;
        bitmap.SetPixelFormat(TPixelFormat::pf24bit);
        bitmap.SetSize(4, 5);
        bitmap.SaveToFile(path);
    }
    TPicture picture;
    EXPECT_THROW(picture.LoadFromFile(path), EInvalidGraphic);
    try {
        picture.LoadFromFile(path);
    } catch (const EInvalidGraphic& error) {
        // The message names the extension in lower case with its dot.
        EXPECT_NE(error.Message().find("(.tst)"), std::string::npos) << error.Message();
    }

    // From here the factory serves .tst files, and TCountingGraphic's override is what loads them.
    TPicture::RegisterFileFormat(".tst", "Test", [] { return std::make_unique<TCountingGraphic>(); });
    picture.LoadFromFile(path);
    EXPECT_EQ(TCountingGraphic::Loads, 1);
    ASSERT_NE(picture.Graphic(), nullptr);
    EXPECT_EQ(picture.Width(), 4);
    EXPECT_EQ(picture.Height(), 5);

    // Unregistering by "TST", upper case and without a dot, still removes the ".tst" entry, as the
    // next load shows.
    TPicture::UnregisterFileFormat("TST");
    EXPECT_THROW(picture.LoadFromFile(path), EInvalidGraphic);
    std::filesystem::remove(path);

    bool hasBmp = false;
    for (const TPicture::TFileFormat& format : TPicture::FileFormats())
        hasBmp = hasBmp || format.Extension == "bmp";
    EXPECT_TRUE(hasBmp);
}

} // namespace
} // namespace PlatformTests
