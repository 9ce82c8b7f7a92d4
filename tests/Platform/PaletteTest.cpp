// Logical palettes, the halftone palette, and MulDiv (used to scale colour levels).
#include "Sections.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <tuple>

namespace PlatformTests {
namespace {

// Copies the entries in order into a logical palette and hands the created handle to a
// TUniqueGdiObject; callers check the result with ASSERT_TRUE before using it.
TUniqueGdiObject MakePalette(std::initializer_list<PALETTEENTRY> entries)
{
    LOGPALETTE palette;
    palette.palNumEntries = std::uint16_t(entries.size());
    std::size_t i = 0;
    for (const PALETTEENTRY& e : entries)
        palette.palPalEntry[i++] = e;
    return TUniqueGdiObject(CreatePalette(&palette));
}

// Entry 3 repeats entry 1, so an exact match must still report the lower index.
TEST(Palette, NearestIndexTakesTheSmallestDistanceAndTheFirstOnTies)
{
    auto palette = MakePalette({{10, 0, 0, 0}, {0, 10, 0, 0}, {200, 200, 200, 0}, {0, 10, 0, 0}, {255, 0, 0, 0}});
    ASSERT_TRUE(palette);
    struct TCase {
        COLORREF Color;
        UINT Index;
    };
    // Traced: RGB(5,5,0) is off entry 0 by (5,5,0) and entry 1 by (5,5,0), a tie that goes to 0.
    // Black is 10 away from entries 0 and 1 alike, again giving 0. RGB(180,190,230) is off entry 2
    // by only (20,10,30).
    const TCase cases[] = {
        {RGB(5, 5, 0), 0},        // as far from entry 0 as from entry 1
        {RGB(0, 10, 0), 1},       // exact, duplicated at 3
        {RGB(180, 190, 230), 2},  // nearest of all
        {RGB(250, 20, 10), 4},
        {RGB(0, 0, 0), 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Index);
        EXPECT_EQ(GetNearestPaletteIndex(palette.get(), c.Color), c.Index);
    }
    // A null palette yields CLR_INVALID rather than an index.
    EXPECT_EQ(GetNearestPaletteIndex(nullptr, RGB(1, 2, 3)), CLR_INVALID);
}

TEST(Palette, EntriesResizeAndCopy)
{
    auto palette = MakePalette({{1, 2, 3, 0}, {4, 5, 6, 0}});
    ASSERT_TRUE(palette);
    // Count 0 with a null buffer asks only for the number of entries.
    EXPECT_EQ(GetPaletteEntries(palette.get(), 0, 0, nullptr), 2u);
    ASSERT_TRUE(ResizePalette(palette.get(), 4));
    std::array<PALETTEENTRY, 8> entries{};
    entries.fill(PALETTEENTRY{9, 9, 9, 9});
    // Start 1 with room for 8 leaves only entries 1 to 3, so three are copied: the old second
    // entry and the two black ones added by the resize.
    EXPECT_EQ(GetPaletteEntries(palette.get(), 1, 8, entries.data()), 3u);
    EXPECT_EQ(entries[0].peRed, 4);
    EXPECT_EQ(entries[1].peRed, 0);    // added entries are black
    EXPECT_EQ(entries[2].peBlue, 0);
    EXPECT_EQ(entries[3].peRed, 9);    // nothing written past the entries
    // Starting at the entry count (4) copies nothing.
    EXPECT_EQ(GetPaletteEntries(palette.get(), 4, 1, entries.data()), 0u);

    // The copy is made while the palette has four entries; shrinking the original to one
    // afterwards must leave the copy's four intact.
    TUniqueGdiObject copy(CopyPalette(palette.get()));
    ASSERT_TRUE(copy);
    ASSERT_TRUE(ResizePalette(palette.get(), 1));
    EXPECT_EQ(GetPaletteEntries(copy.get(), 0, 0, nullptr), 4u);
    std::uint16_t count = 0;
    // For a palette, GetObject writes the entry count as a 16-bit word and returns the 2 bytes
    // written.
    EXPECT_EQ(GetObject(copy.get(), sizeof count, &count), 2);
    EXPECT_EQ(count, 4);
}

TEST(Palette, HalftoneIsFixedAndCoversTheColourCube)
{
    TUniqueGdiObject first(CreateHalftonePalette(nullptr));
    TUniqueGdiObject second(CreateHalftonePalette(nullptr));
    ASSERT_TRUE(first && second);
    std::array<PALETTEENTRY, 256> a{};
    std::array<PALETTEENTRY, 256> b{};
    ASSERT_EQ(GetPaletteEntries(first.get(), 0, 256, a.data()), 256u);
    ASSERT_EQ(GetPaletteEntries(second.get(), 0, 256, b.data()), 256u);
    std::set<std::tuple<int, int, int>> colors;
    for (std::size_t i = 0; i < 256; ++i) {
        EXPECT_EQ(std::tie(a[i].peRed, a[i].peGreen, a[i].peBlue), std::tie(b[i].peRed, b[i].peGreen, b[i].peBlue));
        colors.emplace(a[i].peRed, a[i].peGreen, a[i].peBlue);
    }
    // Steps of 51 give six levels per channel (0, 51, 102, 153, 204, 255), so all 216 colours of
    // that cube must appear among the 256 entries.
    for (int r = 0; r <= 255; r += 51)
        for (int g = 0; g <= 255; g += 51)
            for (int b2 = 0; b2 <= 255; b2 += 51)
                EXPECT_TRUE(colors.count({r, g, b2})) << r << "," << g << "," << b2;
    EXPECT_TRUE(colors.count({128, 128, 128}));
    EXPECT_TRUE(colors.count({192, 192, 192}));
}

TEST(Palette, SelectAndRealizeRememberThePalette)
{
    auto palette = MakePalette({{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}});
    TUniqueDC dc(CreateCompatibleDC(nullptr));
    HPALETTE previous = SelectPalette(dc.get(), palette.get(), 0);
    EXPECT_NE(previous, nullptr);
    // RealizePalette reports the three entries of the palette just selected.
    EXPECT_EQ(RealizePalette(dc.get()), 3u);
    // Selecting the old palette back returns ours, showing the context kept it.
    EXPECT_EQ(SelectPalette(dc.get(), previous, 0), palette.get());
}

TEST(Palette, MulDivRoundsHalfAwayFromZero)
{
    struct TCase {
        int Number;
        int Numerator;
        int Denominator;
        int Result;
    };
    // Halves round away from zero whatever the signs: 255/2 = 127.5 gives 128 and -127.5 gives
    // -128; 3/2 gives 2, 5/4 gives 1, 7/4 gives 2. A zero denominator, and 65536 * 65536 / 2 =
    // 2^31 (beyond int), give -1. 100000 * 100000 exceeds 32 bits yet divides back to 100000.
    const TCase cases[] = {
        {1, 255, 3, 85},   {2, 255, 3, 170},   {1, 255, 2, 128},   {-1, 255, 2, -128},
        {1, -255, 2, -128}, {-1, -255, 2, 128}, {3, 1, 2, 2},       {5, 1, 4, 1},
        {7, 1, 4, 2},      {1, 2, 0, -1},       {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
        {65536, 65536, 2, -1},   // overflows an int
        {100000, 100000, 100000, 100000},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.Number << " * " << c.Numerator << " / " << c.Denominator);
        EXPECT_EQ(MulDiv(c.Number, c.Numerator, c.Denominator), c.Result);
    }
    // j * 255 / 15 is exactly 17 * j, so 4-bit levels 0 to 15 map onto 0 to 255 with no rounding.
    for (int j = 0; j < 16; ++j)
        EXPECT_EQ(MulDiv(j, 255, 15), 17 * j);
}

} // namespace
} // namespace PlatformTests
