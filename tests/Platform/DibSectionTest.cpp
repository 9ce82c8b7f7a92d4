// DIB sections: row layout, colour tables, zeroed memory, refusal of impossible sizes.
#include "Sections.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <thread>

namespace PlatformTests {
namespace {

// Expected row size in bytes for a width at a depth: bits per row rounded up to a multiple of 32,
// so 33 one-bit pixels need 5 bytes padded to 8, and 5 pixels at 24 bits need 15 padded to 16.
struct TLayoutCase {
    int BitsPerPixel;
    int Width;
    int Stride;
};

class DibSection : public ::testing::TestWithParam<TLayoutCase> {};

TEST_P(DibSection, RowsArePaddedToFourBytesAndOrderedBySign)
{
    const TLayoutCase& c = GetParam();
    // Each layout is checked in both row orders; a negative height asks for top-down.
    for (const bool topDown : {false, true}) {
        SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
        const int height = 3;
        const std::initializer_list<RGBQUAD> colors = {Quad(0, 0, 0), Quad(255, 255, 255)};
        auto section = MakeSection(c.Width, topDown ? -height : height, c.BitsPerPixel,
                                   c.BitsPerPixel <= 8 ? colors : std::initializer_list<RGBQUAD>{});
        ASSERT_TRUE(section);
        BITMAP record;
        ASSERT_EQ(GetObject(section->Bitmap.get(), sizeof record, &record), int(sizeof record));
        EXPECT_EQ(record.bmWidth, c.Width);
        EXPECT_EQ(record.bmHeight, topDown ? -height : height);
        EXPECT_EQ(record.bmWidthBytes, c.Stride);
        EXPECT_EQ(record.bmPlanes, 1);
        EXPECT_EQ(record.bmBitsPixel, c.BitsPerPixel);
        // The record points at the same memory the section exposes.
        EXPECT_EQ(record.bmBits, section->Bits);
        // New sections start zeroed, padding included.
        for (int i = 0; i < c.Stride * height; ++i)
            ASSERT_EQ(section->Bits[i], 0) << "memory not zeroed at " << i;

        // The top row of the picture is the first row in memory only for a top-down section.
        SetPixel(section->dc(), 0, 0, RGB(255, 255, 255));
        // Bottom-up, the top row is last in memory: stride 8 with three rows puts it at byte 16.
        const std::size_t topRow = topDown ? 0 : std::size_t(c.Stride) * (height - 1);
        EXPECT_NE(section->Bits[topRow], 0);
        for (int i = 0; i < c.Stride * height; ++i) {
            if (std::size_t(i) < topRow || std::size_t(i) >= topRow + std::size_t(c.Stride)) {
                ASSERT_EQ(section->Bits[i], 0) << "byte " << i << " outside the top row changed";
            }
        }
        // The last pixel of a row never spills into the next row.
        SetPixel(section->dc(), c.Width - 1, 1, RGB(255, 255, 255));
        // Row 1 is the middle row in either order; the first pixel of the next row must stay
        // black.
        EXPECT_EQ(GetPixel(section->dc(), 0, 2), RGB(0, 0, 0));
        EXPECT_EQ(GetPixel(section->dc(), c.Width - 1, 1), RGB(255, 255, 255));
    }
}

// Widths pick padding cases: 1 bit by 33 needs a fifth byte, 4 bits by 9 gives 36 bits, and 8 bits
// by 8 needs none.
INSTANTIATE_TEST_SUITE_P(Layouts, DibSection,
                         ::testing::Values(TLayoutCase{1, 1, 4}, TLayoutCase{1, 33, 8}, TLayoutCase{4, 9, 8},
                                           TLayoutCase{8, 5, 8}, TLayoutCase{8, 8, 8}, TLayoutCase{24, 1, 4},
                                           TLayoutCase{24, 3, 12}, TLayoutCase{24, 5, 16}, TLayoutCase{32, 3, 12}));

TEST(DibSectionColors, TableComesFromTheDescription)
{
    auto three = MakeSection(2, 2, 8, {Quad(1, 2, 3), Quad(4, 5, 6), Quad(7, 8, 9)});
    ASSERT_TRUE(three);
    std::array<RGBQUAD, 256> colors{};
    // The count is the number of entries the description gave, three, not 256.
    ASSERT_EQ(GetDIBColorTable(three->dc(), 0, 256, colors.data()), 3u);
    EXPECT_EQ(colors[2].rgbRed, 7);
    EXPECT_EQ(colors[2].rgbBlue, 9);

    // No count: the full table of the depth.
    auto full = MakeSection(2, 2, 4);
    ASSERT_TRUE(full);
    // A 4-bit section created without colours gets all 16 entries.
    EXPECT_EQ(GetDIBColorTable(full->dc(), 0, 256, colors.data()), 16u);

    const RGBQUAD red = Quad(255, 0, 0);
    // Replaces entry 1 only; reading one entry from index 1 places it in colors[0].
    EXPECT_EQ(SetDIBColorTable(three->dc(), 1, 1, &red), 1u);
    EXPECT_EQ(GetDIBColorTable(three->dc(), 1, 1, colors.data()), 1u);
    EXPECT_EQ(colors[0].rgbRed, 255);
}

TEST(DibSectionRefusal, ImpossibleDescriptionsGiveNoHandleAndNoBits)
{
    struct TCase {
        const char* Name;
        int Width;
        int Height;
        int BitsPerPixel;
    };
    // Each description must be refused: zero or negative sizes, 16 bits, byte counts that overflow
    // or pass the address space, and INT_MIN as height, whose negation is not representable as an
    // int.
    const TCase cases[] = {
        {"zero width", 0, 10, 24},          {"zero height", 10, 0, 24},
        {"negative width", -5, 10, 24},     {"16 bits", 10, 10, 16},
        {"overflowing size", INT_MAX, INT_MAX, 32}, {"beyond the address space", 1 << 30, 1 << 30, 24},
        {"minimal height", 10, INT_MIN, 8},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const BITMAPINFO info = Info(c.Width, c.Height, c.BitsPerPixel);
        // The sentinel address shows that the call sets bits to null on failure instead of leaving
        // it.
        int sentinel = 0;
        void* bits = &sentinel;
        HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        EXPECT_EQ(bitmap, nullptr);
        EXPECT_EQ(bits, nullptr);
        DeleteObject(bitmap);
    }
}

TEST(DibSectionLarge, LargestSizeIsReservedLazily)
{
    // 65535 x 65535 at 24 bits is about 12.9 GB of address space; only touched pages cost memory.
    const BITMAPINFO info = Info(65535, -65535, 24);
    void* bits = nullptr;
    TUniqueGdiObject bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    // Skipped rather than failed where the reservation is refused.
    if (!bitmap)
        GTEST_SKIP() << "the system refuses to reserve 13 GB of address space";
    ASSERT_NE(bits, nullptr);
    TUniqueDC dc(CreateCompatibleDC(nullptr));
    const TSelectGuard select(dc.get(), bitmap.get());
    EXPECT_EQ(GetPixel(dc.get(), 65534, 65534), RGB(0, 0, 0));
    EXPECT_EQ(SetPixel(dc.get(), 65534, 65534, RGB(9, 8, 7)), RGB(9, 8, 7));
    EXPECT_EQ(GetPixel(dc.get(), 65534, 65534), RGB(9, 8, 7));
    // The stride is 65535 times 3 = 196605 rounded up to 196608; in a top-down section row 65534
    // starts at that stride times 65534.
    const auto* last = static_cast<const std::uint8_t*>(bits) + std::size_t(196608) * 65534 + 65534 * 3;
    // Bytes are blue, green, red: 7 first, 9 last.
    EXPECT_EQ(last[0], 7);
    EXPECT_EQ(last[2], 9);
}

TEST(DibSectionZeroedMemory, SmallAndLargeBlocksReadAsZero)
{
    // Sizes from one byte up to 4 MB plus 3, a length that is no whole number of pages; the last
    // byte is written to show it is usable.
    for (const std::size_t size : {std::size_t(1), std::size_t(4096), std::size_t(1) << 20, (std::size_t(1) << 22) + 3}) {
        SCOPED_TRACE(size);
        TZeroedMemory memory = AllocateZeroed(size);
        ASSERT_TRUE(memory);
        EXPECT_EQ(memory[0], 0);
        EXPECT_EQ(memory[size - 1], 0);
        memory[size - 1] = 1;
    }
    // Zero and an impossible size give an empty result.
    EXPECT_FALSE(AllocateZeroed(0));
    EXPECT_FALSE(AllocateZeroed(SIZE_MAX / 2));
}

TEST(DibSectionHandles, StaleHandlesFailInsteadOfCrashing)
{
    auto section = MakeSection(2, 2, 24);
    ASSERT_TRUE(section);
    // Selected: refused, as the platform does.
    EXPECT_FALSE(DeleteObject(section->Bitmap.get()));
    BITMAP record;
    // The bitmap whose deletion was refused still answers queries.
    EXPECT_EQ(GetObject(section->Bitmap.get(), sizeof record, &record), int(sizeof record));

    HBITMAP loose = CreateCompatibleBitmap(nullptr, 4, 4);
    ASSERT_NE(loose, nullptr);
    EXPECT_TRUE(DeleteObject(loose));
    // A deleted handle is refused a second time, answers no queries, and cannot be selected.
    EXPECT_FALSE(DeleteObject(loose));
    EXPECT_EQ(GetObject(loose, sizeof record, &record), 0);
    EXPECT_EQ(SelectObject(section->dc(), loose), nullptr);

    // The same holds for a deleted context, as target and as source.
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_FALSE(DeleteDC(dc));
    EXPECT_FALSE(BitBlt(dc, 0, 0, 1, 1, section->dc(), 0, 0, SRCCOPY));
    EXPECT_FALSE(BitBlt(section->dc(), 0, 0, 1, 1, dc, 0, 0, SRCCOPY));
    EXPECT_EQ(GetPixel(dc, 0, 0), CLR_INVALID);
}

TEST(DibSectionHandles, RefusedDeletionHappensWhenTheContextGoes)
{
    const BITMAPINFO info = Info(4, 4, 8);
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    // Selecting returns the context's initial bitmap, 1x1 at one bit.
    HGDIOBJ stock = SelectObject(dc, bitmap);
    ASSERT_NE(stock, nullptr);
    BITMAP record;
    ASSERT_EQ(GetObject(stock, sizeof record, &record), int(sizeof record));
    EXPECT_EQ(record.bmWidth, 1);
    EXPECT_EQ(record.bmBitsPixel, 1);

    // Another context cannot take a bitmap that is already selected.
    TUniqueDC other(CreateCompatibleDC(dc));
    EXPECT_EQ(SelectObject(other.get(), bitmap), nullptr);

    // Deletion is refused while selected; deleting the context then deletes the bitmap too, so its
    // handle stops answering.
    EXPECT_FALSE(DeleteObject(bitmap));
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_EQ(GetObject(bitmap, sizeof record, &record), 0) << "the bitmap outlived its context";
}

TEST(DibSectionDevice, ContextDefaultsAndScreen)
{
    TUniqueDC dc(CreateCompatibleDC(nullptr));
    EXPECT_EQ(GetBkColor(dc.get()), RGB(255, 255, 255));
    EXPECT_EQ(GetTextColor(dc.get()), RGB(0, 0, 0));
    // SetStretchBltMode returns the previous mode, so a new context starts with BLACKONWHITE.
    EXPECT_EQ(SetStretchBltMode(dc.get(), COLORONCOLOR), BLACKONWHITE);
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    // The screen reports 96 dots per inch on both axes; once released, its handle answers 0.
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 96);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 96);
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 0);
}

TEST(DibSectionDevice, DeviceBitmapsTellTheirRowOrder)
{
    // Top-down rows padded to 2 bytes, as the caller gives them.
    const std::uint8_t rows[] = {0x80, 0x00, 0x40, 0x00};
    // Row 0 is 0x80, pixel 0 set (white) and pixel 1 clear; row 1 is 0x40, only pixel 1 set.
    TUniqueGdiObject mono(CreateBitmap(2, 2, 1, 1, rows));
    ASSERT_TRUE(mono);
    TUniqueDC dc(CreateCompatibleDC(nullptr));
    const TSelectGuard select(dc.get(), mono.get());
    EXPECT_EQ(GetPixel(dc.get(), 0, 0), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(dc.get(), 1, 0), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(dc.get(), 1, 1), RGB(255, 255, 255));
    BITMAP record;
    ASSERT_EQ(GetObject(mono.get(), sizeof record, &record), int(sizeof record));
    EXPECT_GT(record.bmHeight, 0);
    // Bottom-up: the top row of the picture is the last row of memory.
    EXPECT_EQ(static_cast<const std::uint8_t*>(record.bmBits)[record.bmWidthBytes], 0x80);

    // A bitmap compatible with a memory context has 32 bits, so 3 pixels take 12 bytes a row.
    TUniqueGdiObject device(CreateCompatibleBitmap(dc.get(), 3, 2));
    ASSERT_EQ(GetObject(device.get(), sizeof record, &record), int(sizeof record));
    EXPECT_EQ(record.bmBitsPixel, 32);
    EXPECT_EQ(record.bmWidthBytes, 12);
}

TEST(DibSectionDevice, DibitmapConvertsTheGivenBits)
{
    const BITMAPINFO info = Info(2, 2, 4, {Quad(0, 0, 0), Quad(10, 20, 30), Quad(40, 50, 60)});
    // Each byte holds two 4-bit indices, high nibble first, in 4-byte rows: bottom row 1,2 and top
    // row 2,1, where entry 1 is (10,20,30) and entry 2 (40,50,60).
    const std::uint8_t bits[8] = {0x12, 0, 0, 0, 0x21, 0, 0, 0};   // bottom row first
    TUniqueGdiObject bitmap(CreateDIBitmap(nullptr, &info.bmiHeader, CBM_INIT, bits, &info, DIB_RGB_COLORS));
    ASSERT_TRUE(bitmap);
    TUniqueDC dc(CreateCompatibleDC(nullptr));
    const TSelectGuard select(dc.get(), bitmap.get());
    EXPECT_EQ(GetPixel(dc.get(), 0, 0), RGB(40, 50, 60));
    EXPECT_EQ(GetPixel(dc.get(), 1, 0), RGB(10, 20, 30));
    EXPECT_EQ(GetPixel(dc.get(), 0, 1), RGB(10, 20, 30));
    EXPECT_EQ(GetPixel(dc.get(), 1, 1), RGB(40, 50, 60));
    BITMAP record;
    ASSERT_EQ(GetObject(bitmap.get(), sizeof record, &record), int(sizeof record));
    // The bitmap is stored at 32 bits whatever the depth of the given bits.
    EXPECT_EQ(record.bmBitsPixel, 32);
}

} // namespace
} // namespace PlatformTests

namespace PlatformTests {
namespace {

TEST(DibSectionThreads, ObjectsOfDifferentThreadsDoNotInterfere)
{
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 8; ++t) {
        // Eight threads of 200 rounds build their own objects; index 1 in each thread's table has
        // red level t, so a table from another thread would show as a wrong colour.
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 200; ++i) {
                auto source = MakeSection(17, 9, 8, {Quad(0, 0, 0), Quad(std::uint8_t(t), 1, 2)});
                auto target = MakeSection(17, -9, 24);
                TUniqueGdiObject palette(CreateHalftonePalette(nullptr));
                if (!source || !target || !palette) {
                    ++failures;
                    continue;
                }
                // Row 4 is the middle of nine rows, the same row counted from either end, so this
                // sets picture pixel (16,4) to index 1.
                source->Row(4)[16] = 1;
                BitBlt(target->dc(), 0, 0, 17, 9, source->dc(), 0, 0, SRCCOPY);
                if (GetPixel(target->dc(), 16, 4) != RGB(std::uint8_t(t), 1, 2))
                    ++failures;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Creation failures and wrong colours from every thread are summed atomically and checked once
    // all have joined.
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
} // namespace PlatformTests
