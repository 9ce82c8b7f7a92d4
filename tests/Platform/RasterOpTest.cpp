// Raster operations: each operation combines pattern, source and target pixel values bit by bit,
// on the values of the target's format.
#include "Sections.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace PlatformTests {
namespace {

// Pairs a raster code with the boolean formula it should compute; the formula works on whole
// 32-bit words with each bit independent, so the tests mask its result to the bits they use.
struct TRopCase {
    const char* Name;
    DWORD Rop;
    std::function<std::uint32_t(std::uint32_t p, std::uint32_t s, std::uint32_t d)> Expected;
};

const TRopCase RopCases[] = {
    {"SRCCOPY", SRCCOPY, [](std::uint32_t, std::uint32_t s, std::uint32_t) { return s; }},
    {"NOTSRCCOPY", NOTSRCCOPY, [](std::uint32_t, std::uint32_t s, std::uint32_t) { return ~s; }},
    {"SRCAND", SRCAND, [](std::uint32_t, std::uint32_t s, std::uint32_t d) { return s & d; }},
    {"SRCPAINT", SRCPAINT, [](std::uint32_t, std::uint32_t s, std::uint32_t d) { return s | d; }},
    {"SRCINVERT", SRCINVERT, [](std::uint32_t, std::uint32_t s, std::uint32_t d) { return s ^ d; }},
    {"SRCERASE", SRCERASE, [](std::uint32_t, std::uint32_t s, std::uint32_t d) { return s & ~d; }},
    {"NOTSRCERASE", NOTSRCERASE, [](std::uint32_t, std::uint32_t s, std::uint32_t d) { return ~(s | d); }},
    {"MERGEPAINT", MERGEPAINT, [](std::uint32_t, std::uint32_t s, std::uint32_t d) { return ~s | d; }},
    {"DSTINVERT", DSTINVERT, [](std::uint32_t, std::uint32_t, std::uint32_t d) { return ~d; }},
    {"BLACKNESS", BLACKNESS, [](std::uint32_t, std::uint32_t, std::uint32_t) { return 0u; }},
    {"WHITENESS", WHITENESS, [](std::uint32_t, std::uint32_t, std::uint32_t) { return ~0u; }},
    {"PATCOPY", PATCOPY, [](std::uint32_t p, std::uint32_t, std::uint32_t) { return p; }},
};

class RasterOp : public ::testing::TestWithParam<TRopCase> {};

// Bits 16 to 23 of the raster code are the ternary code. In the inputs, bit i of each byte of p, s
// and d runs through all eight on/off combinations, so one comparison checks the whole truth
// table.
TEST_P(RasterOp, TernaryCodeMatchesTheBooleanFormula)
{
    const TRopCase& c = GetParam();
    const auto rop3 = std::uint8_t(c.Rop >> 16);
    const std::uint32_t p = 0xF0F0F0F0u;
    const std::uint32_t s = 0xCCCCCCCCu;
    const std::uint32_t d = 0xAAAAAAAAu;
    EXPECT_EQ(ApplyRop3(rop3, p, s, d), c.Expected(p, s, d));
}

TEST_P(RasterOp, MonochromeTargetCombinesBits)
{
    const TRopCase& c = GetParam();
    // Four pixels cover every (source, target) pair: S = 0011, D = 0101.
    for (const bool brushWhite : {false, true}) {
        SCOPED_TRACE(brushWhite ? "white brush" : "black brush");
        // Index 0 is black and index 1 white, so a set bit is a white pixel and the formulas act
        // on the indices directly.
        auto source = MakeSection(4, -1, 1, {Quad(0, 0, 0), Quad(255, 255, 255)});
        auto target = MakeSection(4, -1, 1, {Quad(0, 0, 0), Quad(255, 255, 255)});
        ASSERT_TRUE(source && target);
        source->Bits[0] = 0x30;   // 0011 in the high nibble
        target->Bits[0] = 0x5F;   // 0101, and bits beyond the width set
        SetBrushColor(target->dc(), brushWhite ? RGB(255, 255, 255) : RGB(0, 0, 0));
        ASSERT_TRUE(BitBlt(target->dc(), 0, 0, 4, 1, source->dc(), 0, 0, c.Rop));
        // A black brush is all-zero bits and a white one all-one over the four pixels; e.g. SRCAND
        // gives 0011 & 0101 = 0001, so the byte must become 0x1F.
        const std::uint32_t p = brushWhite ? 0xFu : 0u;
        const std::uint32_t expected = c.Expected(p, 0x3u, 0x5u) & 0xFu;
        EXPECT_EQ(target->Bits[0] >> 4, expected);
        EXPECT_EQ(target->Bits[0] & 0x0F, 0x0F) << "pixels outside the rectangle changed";
    }
}

TEST_P(RasterOp, TrueColourTargetCombinesBytes)
{
    const TRopCase& c = GetParam();
    // Two 24-bit pixels in one row: bytes 0 to 2 are blitted, and bytes 3 to 5 are the second
    // pixel, which must stay untouched.
    auto source = MakeSection(2, -1, 24);
    auto target = MakeSection(2, -1, 24);
    ASSERT_TRUE(source && target);
    const std::uint8_t s[3] = {0x5A, 0xF0, 0x33};
    const std::uint8_t d[3] = {0xA5, 0x3C, 0x0F};
    std::copy(s, s + 3, source->Bits);
    std::copy(d, d + 3, target->Bits);
    std::fill(target->Bits + 3, target->Bits + 6, std::uint8_t(0x77));
    SetBrushColor(target->dc(), RGB(0x12, 0x34, 0x56));   // bytes B, G, R = 56 34 12
    ASSERT_TRUE(BitBlt(target->dc(), 0, 0, 1, 1, source->dc(), 0, 0, c.Rop));
    const std::uint8_t p[3] = {0x56, 0x34, 0x12};
    // Each byte is combined on its own, so the formula is truncated to 8 bits; e.g. NOTSRCCOPY on
    // 0x5A must give 0xA5.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(target->Bits[i], std::uint8_t(c.Expected(p[i], s[i], d[i])));
    }
    for (int i = 3; i < 6; ++i)
        EXPECT_EQ(target->Bits[i], 0x77) << "pixel outside the rectangle changed";
}

// Test names take the Name field, so a failure is reported under the operation's macro name.
INSTANTIATE_TEST_SUITE_P(Operations, RasterOp, ::testing::ValuesIn(RopCases),
                         [](const ::testing::TestParamInfo<TRopCase>& param) { return std::string(param.param.Name); });

TEST(RasterOpPatBlt, FillsWithTheBrushAndRefusesSourceOperations)
{
    // A 3 x 2 section at 32 bits per pixel; the 5 x 5 fill from x = 1 is clipped to columns 1 and
    // 2 of both rows, leaving column 0 black.
    auto target = MakeSection(3, 2, 32);
    ASSERT_TRUE(target);
    SetBrushColor(target->dc(), RGB(1, 2, 3));
    EXPECT_TRUE(PatBlt(target->dc(), 1, 0, 5, 5, PATCOPY));
    for (int y = 0; y < 2; ++y) {
        EXPECT_EQ(GetPixel(target->dc(), 0, y), RGB(0, 0, 0));
        EXPECT_EQ(GetPixel(target->dc(), 1, y), RGB(1, 2, 3));
        EXPECT_EQ(GetPixel(target->dc(), 2, y), RGB(1, 2, 3));
    }
    // SRCCOPY needs a source, which PatBlt does not have, so the call must fail.
    EXPECT_FALSE(PatBlt(target->dc(), 0, 0, 1, 1, SRCCOPY));
}

} // namespace
} // namespace PlatformTests
