// Block transfers: format conversions, clipping, stretching and the row copies of the fast path.
#include "Sections.h"

#include <gtest/gtest.h>

#include <random>

namespace PlatformTests {
namespace {

TEST(BlockTransfer, SameColourTableCopiesIndicesUnchanged)
{
    // Entries 1 and 3 have the same colour: a copy through colours would merge them.
    auto source = MakeSection(4, 1, 8, {Quad(0, 0, 0), Quad(50, 60, 70), Quad(255, 255, 255), Quad(50, 60, 70)});
    auto target = MakeSection(4, 1, 8, {Quad(0, 0, 0), Quad(50, 60, 70), Quad(255, 255, 255), Quad(50, 60, 70)});
    ASSERT_TRUE(source && target);
    // Index 3 is written first; a copy through colours could turn it into 1, since both entries
    // hold (50,60,70), and the byte-for-byte check below would then fail.
    const std::uint8_t indices[4] = {3, 1, 2, 0};
    std::copy(indices, indices + 4, source->Bits);
    ASSERT_TRUE(BitBlt(target->dc(), 0, 0, 4, 1, source->dc(), 0, 0, SRCCOPY));
    EXPECT_TRUE(std::equal(indices, indices + 4, target->Bits));
}

TEST(BlockTransfer, DifferentColourTableTakesTheNearestColour)
{
    // The source holds black, near red, near green and white; the target holds pure colours of the
    // same kinds in another order, so each index must be remapped.
    auto source = MakeSection(4, 1, 8, {Quad(0, 0, 0), Quad(250, 10, 10), Quad(20, 240, 30), Quad(255, 255, 255)});
    auto target = MakeSection(4, 1, 8, {Quad(255, 255, 255), Quad(0, 255, 0), Quad(0, 0, 0), Quad(255, 0, 0)});
    ASSERT_TRUE(source && target);
    const std::uint8_t indices[4] = {0, 1, 2, 3};
    std::copy(indices, indices + 4, source->Bits);
    ASSERT_TRUE(BitBlt(target->dc(), 0, 0, 4, 1, source->dc(), 0, 0, SRCCOPY));
    // Traced: black finds target entry 2, (250,10,10) is nearest to pure red at 3, (20,240,30) to
    // pure green at 1, and white to entry 0.
    const std::uint8_t expected[4] = {2, 3, 1, 0};
    EXPECT_TRUE(std::equal(expected, expected + 4, target->Bits));
}

TEST(BlockTransfer, ColourToMonochromeComparesWithTheSourceBackground)
{
    auto source = MakeSection(4, -1, 24);
    auto target = MakeSection(4, -1, 1, {Quad(0, 0, 0), Quad(255, 255, 255)});
    ASSERT_TRUE(source && target);
    SetPixel(source->dc(), 0, 0, RGB(255, 0, 0));
    SetPixel(source->dc(), 1, 0, RGB(255, 255, 255));
    // One level away from the background colour, so it must not count as a match.
    SetPixel(source->dc(), 2, 0, RGB(254, 0, 0));
    SetPixel(source->dc(), 3, 0, RGB(255, 0, 0));
    SetBkColor(source->dc(), RGB(255, 0, 0));
    SetBkColor(target->dc(), RGB(0, 0, 255));   // the target's background plays no part
    // Pixels equal to the source background become bit 1 and all others bit 0; entry 1 of the
    // target table is white.
    ASSERT_TRUE(BitBlt(target->dc(), 0, 0, 4, 1, source->dc(), 0, 0, SRCCOPY));
    // The leftmost pixel is the most significant bit of the first byte, so the four pixels sit in
    // its upper nibble.
    EXPECT_EQ(target->Bits[0] >> 4, 0x9);   // 1001: only exact matches of the background
}

TEST(BlockTransfer, MonochromeToColourUsesTargetTextAndBackground)
{
    auto source = MakeSection(2, -1, 1, {Quad(0, 0, 0), Quad(255, 255, 255)});
    ASSERT_TRUE(source);
    source->Bits[0] = 0x40;   // 0, 1
    // The same source serves both depths; each pass makes a fresh target, so the first copy sees a
    // new context's default colours again.
    for (const int depth : {24, 32}) {
        SCOPED_TRACE(depth);
        auto target = MakeSection(2, -1, depth);
        ASSERT_TRUE(target);
        ASSERT_TRUE(BitBlt(target->dc(), 0, 0, 2, 1, source->dc(), 0, 0, SRCCOPY));
        EXPECT_EQ(GetPixel(target->dc(), 0, 0), RGB(0, 0, 0));       // defaults: text black
        EXPECT_EQ(GetPixel(target->dc(), 1, 0), RGB(255, 255, 255)); // background white
        // From here bit 0 must yield the target's text colour and bit 1 its background; the black
        // and white of the source table are not used.
        SetTextColor(target->dc(), RGB(0, 0, 255));
        SetBkColor(target->dc(), RGB(255, 255, 0));
        SetTextColor(source->dc(), RGB(1, 1, 1));   // the source's colours play no part
        ASSERT_TRUE(BitBlt(target->dc(), 0, 0, 2, 1, source->dc(), 0, 0, SRCCOPY));
        EXPECT_EQ(GetPixel(target->dc(), 0, 0), RGB(0, 0, 255));
        EXPECT_EQ(GetPixel(target->dc(), 1, 0), RGB(255, 255, 0));
    }
}

TEST(BlockTransfer, TrueColourToThirtyTwoBitsClearsTheFourthByte)
{
    auto source = MakeSection(2, 1, 24);
    auto target = MakeSection(2, 1, 32);
    ASSERT_TRUE(source && target);
    const std::uint8_t pixels[6] = {1, 2, 3, 4, 5, 6};
    std::copy(pixels, pixels + 6, source->Bits);
    // Filling with 0xFF shows that the fourth byte of each pixel is written as zero rather than
    // left alone.
    std::fill(target->Bits, target->Bits + 8, std::uint8_t(0xFF));
    ASSERT_TRUE(BitBlt(target->dc(), 0, 0, 2, 1, source->dc(), 0, 0, SRCCOPY));
    const std::uint8_t expected[8] = {1, 2, 3, 0, 4, 5, 6, 0};
    EXPECT_TRUE(std::equal(expected, expected + 8, target->Bits));

    // And back: the fourth byte is dropped.
    auto back = MakeSection(2, 1, 24);
    // A non-zero fourth byte must not reach the 24-bit result.
    target->Bits[3] = 0x80;
    ASSERT_TRUE(BitBlt(back->dc(), 0, 0, 2, 1, target->dc(), 0, 0, SRCCOPY));
    EXPECT_TRUE(std::equal(pixels, pixels + 6, back->Bits));
}

// Gives each pixel its own colour: red is 10 plus x, green 20 plus y, blue 99, so (2,3) gives
// RGB(12,23,99) and a misplaced pixel shows as a wrong colour.
COLORREF Marker(int x, int y)
{
    return RGB(std::uint8_t(10 + x), std::uint8_t(20 + y), 99);
}

TEST(BlockTransfer, ClipsToSourceAndTargetBounds)
{
    struct TCase {
        int X, Y, Width, Height, SrcX, SrcY;
    };
    // Cases put the rectangle past either edge of either bitmap, entirely outside it ((-10,-10) or
    // source x 5 leave nothing to copy), and near the limits of int, where adding the width 5 to
    // INT_MAX - 2 would pass INT_MAX.
    const TCase cases[] = {
        {-1, -1, 4, 4, 0, 0},   {2, 2, 10, 10, 0, 0},  {0, 0, 5, 5, -3, -2}, {1, 0, 5, 5, 2, 3},
        {-10, -10, 3, 3, 0, 0}, {0, 0, 5, 5, 5, 0},    {3, 4, 1, 1, 4, 4},   {-2, 1, 9, 2, -1, 3},
        {0, 0, 5, 5, INT_MIN / 2, 0}, {INT_MAX - 2, 0, 5, 5, 0, 0},
    };
    for (const int depth : {1, 4, 8, 24, 32}) {
        for (const TCase& c : cases) {
            SCOPED_TRACE(::testing::Message() << depth << " bits, target " << c.X << "," << c.Y << " " << c.Width
                                              << "x" << c.Height << " from " << c.SrcX << "," << c.SrcY);
            // The source is bottom-up and the target top-down, so clipping is checked across both
            // row orders.
            auto source = MakeSection(5, 5, depth);
            auto target = MakeSection(5, -5, depth);
            ASSERT_TRUE(source && target);
            // Colours that survive the default tables of every depth.
            auto colour = [depth](int x, int y) {
                // Below 24 bits only black and white are in the tables, so a checkerboard is used,
                // white where x + y is odd.
                return depth >= 24 ? Marker(x, y) : ((x + y) % 2 ? RGB(255, 255, 255) : RGB(0, 0, 0));
            };
            const std::initializer_list<RGBQUAD> mono = {Quad(0, 0, 0), Quad(255, 255, 255)};
            // Both sections get the same first two entries, so black and white keep their indices
            // through the copy.
            if (depth <= 8) {
                SetDIBColorTable(source->dc(), 0, 2, std::data(mono));
                SetDIBColorTable(target->dc(), 0, 2, std::data(mono));
            }
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 5; ++x) {
                    SetPixel(source->dc(), x, y, colour(x, y));
                    // Black everywhere, so pixels the copy must leave alone can be told apart
                    // afterwards.
                    SetPixel(target->dc(), x, y, RGB(0, 0, 0));
                }
            // The call must succeed even when clipping leaves nothing to copy.
            ASSERT_TRUE(BitBlt(target->dc(), c.X, c.Y, c.Width, c.Height, source->dc(), c.SrcX, c.SrcY, SRCCOPY));
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 5; ++x) {
                    // Source position for target (x, y), in long long so the sums cannot overflow;
                    // for case {1,0,5,5,2,3}, target (1,0) reads source (2,3), and only x 1..3
                    // with y 0..1 pass the test below.
                    const long long sx = (long long)c.SrcX + x - c.X;
                    const long long sy = (long long)c.SrcY + y - c.Y;
                    const bool inside = x - (long long)c.X >= 0 && x - (long long)c.X < c.Width && y - c.Y >= 0
                        && y - c.Y < c.Height && sx >= 0 && sx < 5 && sy >= 0 && sy < 5;
                    const COLORREF expected = inside ? colour(int(sx), int(sy)) : RGB(0, 0, 0);
                    ASSERT_EQ(GetPixel(target->dc(), x, y), expected) << "at " << x << "," << y;
                }
        }
    }
}

TEST(BlockTransfer, StretchPicksTheNearestSourcePixel)
{
    auto source = MakeSection(2, -2, 24);
    ASSERT_TRUE(source);
    const COLORREF colors[2][2] = {{RGB(255, 0, 0), RGB(0, 255, 0)}, {RGB(0, 0, 255), RGB(255, 255, 255)}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            SetPixel(source->dc(), x, y, colors[y][x]);

    auto big = MakeSection(4, 4, 24);
    // Doubling: each source pixel fills a 2x2 block, hence colors[y / 2][x / 2].
    ASSERT_TRUE(StretchBlt(big->dc(), 0, 0, 4, 4, source->dc(), 0, 0, 2, 2, SRCCOPY));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(GetPixel(big->dc(), x, y), colors[y / 2][x / 2]) << x << "," << y;

    // Shrinking takes the pixel under the centre of each target pixel.
    auto small = MakeSection(2, 2, 24);
    auto wide = MakeSection(4, 1, 24);
    for (int x = 0; x < 4; ++x)
        SetPixel(wide->dc(), x, 0, RGB(std::uint8_t(x * 10), 0, 0));
    ASSERT_TRUE(StretchBlt(small->dc(), 0, 0, 2, 1, wide->dc(), 0, 0, 4, 1, SRCCOPY));
    // Target pixel centres 0.5 and 1.5 scale by 4/2 to source positions 1 and 3, giving red 10 and
    // 30.
    EXPECT_EQ(GetPixel(small->dc(), 0, 0), RGB(10, 0, 0));
    EXPECT_EQ(GetPixel(small->dc(), 1, 0), RGB(30, 0, 0));

    // Opposite signs mirror.
    auto mirrored = MakeSection(2, 2, 24);
    // A target origin of x 2 with width -2 covers columns 1 and 0 in reverse, so column 0 receives
    // source column 1.
    ASSERT_TRUE(StretchBlt(mirrored->dc(), 2, 0, -2, 2, source->dc(), 0, 0, 2, 2, SRCCOPY));
    EXPECT_EQ(GetPixel(mirrored->dc(), 0, 0), colors[0][1]);
    EXPECT_EQ(GetPixel(mirrored->dc(), 1, 1), colors[1][0]);
}

TEST(BlockTransfer, StretchDIBitsMirrorsOnNegativeExtents)
{
    // A 3x2 bottom-up DIB: bottom row A B C, top row D E F.
    const BITMAPINFO info = Info(3, 2, 8, {Quad(1, 0, 0), Quad(2, 0, 0), Quad(3, 0, 0), Quad(4, 0, 0),
                                           Quad(5, 0, 0), Quad(6, 0, 0)});
    // Rows are padded from three bytes to four; the first row in memory is the bottom row A B C,
    // indices 0..2, red levels 1..3, and the second is D E F, red 4..6.
    const std::uint8_t bits[8] = {0, 1, 2, 0, 3, 4, 5, 0};
    struct TCase {
        const char* Name;
        int X, Y, Width, Height;
        int Expected[2][3];   // red levels, top row first
    };
    // A negative width starts at the right edge, X 3, and a negative height at the bottom, Y 2, so
    // the same 3x2 area is filled reversed.
    const TCase cases[] = {
        {"plain", 0, 0, 3, 2, {{4, 5, 6}, {1, 2, 3}}},
        {"mirrored horizontally", 3, 0, -3, 2, {{6, 5, 4}, {3, 2, 1}}},
        {"mirrored vertically", 0, 2, 3, -2, {{1, 2, 3}, {4, 5, 6}}},
        {"both", 3, 2, -3, -2, {{3, 2, 1}, {6, 5, 4}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto target = MakeSection(3, -2, 32);
        // The result is the number of scan lines copied, two here.
        ASSERT_EQ(StretchDIBits(target->dc(), c.X, c.Y, c.Width, c.Height, 0, 0, 3, 2, bits, &info, DIB_RGB_COLORS,
                                SRCCOPY),
                  2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(GetPixel(target->dc(), x, y), RGB(std::uint8_t(c.Expected[y][x]), 0, 0)) << x << "," << y;
    }
    // Source rectangle rows count from the top of the picture; partly outside: clipped.
    auto target = MakeSection(2, -1, 24);
    // Source x 2, y 0, width 2: row 0 is the top row D E F, so pixel 0 gets F, red 6, while x 3
    // lies outside the picture and target pixel 1 keeps its zeroed black.
    ASSERT_NE(StretchDIBits(target->dc(), 0, 0, 2, 1, 2, 0, 2, 1, bits, &info, DIB_RGB_COLORS, SRCCOPY), 0);
    EXPECT_EQ(GetPixel(target->dc(), 0, 0), RGB(6, 0, 0));
    EXPECT_EQ(GetPixel(target->dc(), 1, 0), RGB(0, 0, 0));
}

TEST(BlockTransfer, GetDIBitsConvertsToTrueColourAndKeepsOwnIndices)
{
    auto section = MakeSection(3, -2, 8, {Quad(10, 20, 30), Quad(200, 0, 0), Quad(0, 0, 250)});
    ASSERT_TRUE(section);
    const std::uint8_t indices[2][3] = {{0, 1, 2}, {2, 2, 1}};
    for (int y = 0; y < 2; ++y)
        std::copy(indices[y], indices[y] + 3, section->Row(y));

    // 24-bit rows take 9 bytes padded to 12, each pixel stored blue, green, red.
    BITMAPINFO info = Info(3, 2, 24);   // bottom-up
    std::vector<std::uint8_t> bits(12 * 2, 0xEE);
    ASSERT_EQ(GetDIBits(section->dc(), section->Bitmap.get(), 0, 2, bits.data(), &info, DIB_RGB_COLORS), 2);
    // Bottom row indices 2,2,1 give (0,0,250) twice then (200,0,0), written blue first; the 0xEE
    // padding bytes are not compared.
    const std::uint8_t expected[24] = {250, 0, 0, 250, 0, 0, 0, 0, 200, 0xEE, 0xEE, 0xEE,   // bottom row
                                       30, 20, 10, 0, 0, 200, 250, 0, 0, 0xEE, 0xEE, 0xEE};
    for (std::size_t i = 0; i < 24; ++i) {
        if (i % 12 < 9) {
            EXPECT_EQ(bits[i], expected[i]) << i;
        }
    }
    // Image size is the 12-byte stride times two rows.
    EXPECT_EQ(info.bmiHeader.biSizeImage, 24u);

    // One scan line from the bottom.
    std::vector<std::uint8_t> line(12, 0);
    ASSERT_EQ(GetDIBits(section->dc(), section->Bitmap.get(), 1, 5, line.data(), &info, DIB_RGB_COLORS), 1);
    EXPECT_EQ(line[0], 30);

    // Same depth as the section, top-down: indices come back unconverted in 4-byte rows, and the
    // section's table is copied into the description.
    BITMAPINFO same = Info(3, -2, 8);
    std::vector<std::uint8_t> own(8, 0);
    ASSERT_EQ(GetDIBits(section->dc(), section->Bitmap.get(), 0, 2, own.data(), &same, DIB_RGB_COLORS), 2);
    // own[0..2] is the top row 0,1,2 and own[4..6] the bottom row 2,2,1.
    EXPECT_EQ(own[0], 0);
    EXPECT_EQ(own[2], 2);
    EXPECT_EQ(own[4], 2);
    EXPECT_EQ(own[6], 1);
    EXPECT_EQ(same.bmiColors[1].rgbRed, 200);
    EXPECT_EQ(same.bmiColors[2].rgbBlue, 250);
}

TEST(BlockTransfer, GetDIBitsToEightBitsUsesTheHalftoneColours)
{
    auto section = MakeSection(2, -1, 24);
    SetPixel(section->dc(), 0, 0, RGB(255, 0, 0));
    SetPixel(section->dc(), 1, 0, RGB(100, 100, 100));
    BITMAPINFO info = Info(2, 1, 8);
    std::array<std::uint8_t, 4> bits{};
    // Without bits, only the description and colours.
    ASSERT_NE(GetDIBits(section->dc(), section->Bitmap.get(), 0, 1, nullptr, &info, DIB_RGB_COLORS), 0);
    // Two 8-bit pixels padded to a 4-byte row.
    EXPECT_EQ(info.bmiHeader.biSizeImage, 4u);
    ASSERT_EQ(GetDIBits(section->dc(), section->Bitmap.get(), 0, 1, bits.data(), &info, DIB_RGB_COLORS), 1);
    std::array<PALETTEENTRY, 256> halftone{};
    TUniqueGdiObject palette(CreateHalftonePalette(nullptr));
    GetPaletteEntries(palette.get(), 0, 256, halftone.data());
    // The colour table must equal the halftone palette entry by entry.
    for (std::size_t i = 0; i < 256; ++i)
        ASSERT_EQ(info.bmiColors[i].rgbRed, halftone[i].peRed) << i;
    // Each pixel becomes the halftone index nearest its colour; pure red is in the palette
    // exactly, as the last check shows.
    EXPECT_EQ(bits[0], GetNearestPaletteIndex(palette.get(), RGB(255, 0, 0)));
    EXPECT_EQ(bits[1], GetNearestPaletteIndex(palette.get(), RGB(100, 100, 100)));
    EXPECT_EQ(info.bmiColors[bits[0]].rgbRed, 255);

    // Without bits, the section's own format is reported: 24 bits, width 2.
    BITMAPINFO query;
    ASSERT_NE(GetDIBits(section->dc(), section->Bitmap.get(), 0, 1, nullptr, &query, DIB_RGB_COLORS), 0);
    EXPECT_EQ(query.bmiHeader.biBitCount, 24);
    EXPECT_EQ(query.bmiHeader.biWidth, 2);
}

// Reference: the same copy pixel by pixel through GetPixel/SetPixel.
TEST(BlockTransfer, RowCopiesMatchPixelByPixelCopies)
{
    // A fixed seed keeps the random contents, and so any failure, reproducible.
    std::mt19937 random(1234);
    struct TCase {
        int Depth, X, Y, Width, Height, SrcX, SrcY;
    };
    // The 1- and 4-bit cases put target and source at the same or at different positions inside a
    // byte, such as 1-bit x 3 from 11 (both bit 3) and x 5 from 2, and end rows mid-byte, as 37
    // one-bit pixels do; every rectangle lies inside both bitmaps.
    const TCase cases[] = {
        {1, 0, 0, 37, 5, 0, 0},  {1, 8, 1, 20, 4, 16, 2}, {1, 3, 0, 30, 3, 11, 1}, {1, 5, 2, 17, 6, 2, 0},
        {4, 0, 0, 37, 5, 0, 0},  {4, 2, 1, 21, 4, 6, 2},  {4, 1, 0, 30, 3, 3, 1},  {4, 1, 2, 17, 6, 2, 0},
        {8, 3, 1, 30, 6, 1, 2},  {24, 3, 1, 30, 6, 1, 2}, {32, 3, 1, 30, 6, 1, 2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.Depth << " bits at " << c.X << " from " << c.SrcX);
        auto source = MakeSection(48, 9, c.Depth);
        auto target = MakeSection(48, -9, c.Depth);
        ASSERT_TRUE(source && target);
        if (c.Depth <= 8) {
            // Distinct colours, the same table on both sides.
            std::array<RGBQUAD, 256> table{};
            for (std::size_t i = 0; i < table.size(); ++i)
                table[i] = Quad(std::uint8_t(i), std::uint8_t(255 - i), 7);
            SetDIBColorTable(source->dc(), 0, 256, table.data());
            SetDIBColorTable(target->dc(), 0, 256, table.data());
        }
        // Random bytes, padding included; pixels outside the rectangle must keep them, which
        // catches writes spilling into neighbouring bits.
        for (std::size_t i = 0; i < source->Stride * 9; ++i)
            source->Bits[i] = std::uint8_t(random());
        for (std::size_t i = 0; i < target->Stride * 9; ++i)
            target->Bits[i] = std::uint8_t(random());
        // Expected colours are read before the copy: from the source inside the rectangle, from
        // the target itself elsewhere.
        std::vector<COLORREF> expected(48 * 9);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 48; ++x) {
                const bool inside = x >= c.X && x < c.X + c.Width && y >= c.Y && y < c.Y + c.Height;
                expected[std::size_t(y * 48 + x)] = inside ? GetPixel(source->dc(), c.SrcX + x - c.X, c.SrcY + y - c.Y)
                                                           : GetPixel(target->dc(), x, y);
            }
        ASSERT_TRUE(BitBlt(target->dc(), c.X, c.Y, c.Width, c.Height, source->dc(), c.SrcX, c.SrcY, SRCCOPY));
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 48; ++x)
                ASSERT_EQ(GetPixel(target->dc(), x, y), expected[std::size_t(y * 48 + x)]) << x << "," << y;
    }
}

TEST(BlockTransfer, OverlappingCopyWithinOneBitmap)
{
    auto section = MakeSection(4, 4, 24);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            SetPixel(section->dc(), x, y, Marker(x, y));
    // Source rows 0..2 overlap target rows 1..3; writing target row 1 before reading source row 1
    // would pass changed pixels on, so each target pixel must hold the Marker of the pixel up and
    // left of it.
    ASSERT_TRUE(BitBlt(section->dc(), 1, 1, 3, 3, section->dc(), 0, 0, SRCCOPY));
    for (int y = 1; y < 4; ++y)
        for (int x = 1; x < 4; ++x)
            EXPECT_EQ(GetPixel(section->dc(), x, y), Marker(x - 1, y - 1)) << x << "," << y;
}

TEST(BlockTransfer, TileCutOfALargePictureCopiesEveryRow)
{
    // A tile cut as the tile cutter does it: same format, SRCCOPY, no stretch.
    auto picture = MakeSection(3000, -2000, 24);
    ASSERT_TRUE(picture);
    for (int y = 0; y < 2000; ++y) {
        std::uint8_t* row = picture->Row(y);
        for (int i = 0; i < 9000; ++i)
            row[i] = std::uint8_t(y * 7 + i);
    }
    auto tile = MakeSection(256, 256, 24);
    // From (2900,1900) only 100x100 pixels remain in the picture; the rest of the fresh tile must
    // stay zero.
    ASSERT_TRUE(BitBlt(tile->dc(), 0, 0, 256, 256, picture->dc(), 2900, 1900, SRCCOPY));
    for (int y = 0; y < 256; ++y) {
        const std::uint8_t* row = tile->Row(y);
        for (int x = 0; x < 256; ++x) {
            const bool inside = x < 100 && y < 100;
            for (int b = 0; b < 3; ++b) {
                const auto expected = inside ? picture->Row(1900 + y)[(2900 + x) * 3 + b] : std::uint8_t(0);
                ASSERT_EQ(row[x * 3 + b], expected) << x << "," << y;
            }
        }
    }
}

TEST(BlockTransfer, TransparentBltLeavesTransparentPixels)
{
    auto source = MakeSection(3, -1, 24);
    auto target = MakeSection(3, -1, 32);
    SetPixel(source->dc(), 0, 0, RGB(255, 0, 255));
    SetPixel(source->dc(), 1, 0, RGB(1, 2, 3));
    SetPixel(source->dc(), 2, 0, RGB(255, 0, 255));
    for (int x = 0; x < 3; ++x)
        SetPixel(target->dc(), x, 0, RGB(9, 9, 9));
    // Pixels equal to magenta are skipped and leave the target's grey; the copy also goes from 24
    // to 32 bits.
    ASSERT_TRUE(TransparentBlt(target->dc(), 0, 0, 3, 1, source->dc(), 0, 0, 3, 1, RGB(255, 0, 255)));
    EXPECT_EQ(GetPixel(target->dc(), 0, 0), RGB(9, 9, 9));
    EXPECT_EQ(GetPixel(target->dc(), 1, 0), RGB(1, 2, 3));
    EXPECT_EQ(GetPixel(target->dc(), 2, 0), RGB(9, 9, 9));
}

} // namespace
} // namespace PlatformTests
