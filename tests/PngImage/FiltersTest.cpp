#include "Imaging/PNGImage/Filters.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

using Imaging::PaethPredictor;
using Imaging::TFilterType;
using Imaging::UnfilterRow;

namespace {

using TBytes = std::vector<std::uint8_t>;

struct PaethCase {
    std::uint8_t Left, Above, UpperLeft, Expected;
};

TEST(Filters, PaethPredictorPicksNearestWithTiesToLeftThenAbove)
{
    const PaethCase cases[] = {
        {10, 10, 10, 10},    // all equal
        {100, 50, 50, 100},  // pa = 0: left
        {10, 20, 10, 20},    // pa = 10, pb = 0, pc = 10: above
        {0, 9, 5, 5},        // pa = 4, pb = 5, pc = 1: upper-left
        {0, 15, 10, 0},      // pa = pc = 5: tie goes to left
        {15, 0, 10, 0},      // pb = pc = 5 < pa: tie goes to above
        {0, 255, 255, 0},    // pa = 0
        {255, 0, 255, 0},    // pb = 0 < pa
    };
    for (const PaethCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Left) + "," + std::to_string(c.Above) + "," + std::to_string(c.UpperLeft));
        EXPECT_EQ(PaethPredictor(c.Left, c.Above, c.UpperLeft), c.Expected);
    }
}

// The filter definitions written as plainly as possible, byte by byte from the left.
TBytes NaiveUnfilter(int filter, TBytes row, const TBytes& prior, std::size_t bpp)
{
    for (std::size_t i = 0; i < row.size(); ++i) {
        const int a = i >= bpp ? row[i - bpp] : 0;
        const int b = prior[i];
        const int c = i >= bpp ? prior[i - bpp] : 0;
        int predictor = 0;
        switch (filter) {
        case 1: predictor = a; break;
        case 2: predictor = b; break;
        case 3: predictor = (a + b) / 2; break;
        case 4: {
            const int p = a + b - c;
            const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            predictor = pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
            break;
        }
        default: break;
        }
        row[i] = std::uint8_t(row[i] + predictor);
    }
    return row;
}

// Every filter type against the plain definition, for the pixel sizes of PNG (with their own
// fast paths), an odd one that takes the general loop, and row lengths that are not whole
// pixels.
TEST(Filters, UnfilterRowMatchesTheFilterDefinitions)
{
    std::mt19937 random(1234);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int filter = 0; filter <= 7; ++filter)
        for (std::size_t bpp : {1, 2, 3, 4, 5, 6, 8})
            for (std::size_t length : {0, 1, 2, 3, 7, 8, 24, 61}) {
                SCOPED_TRACE("filter " + std::to_string(filter) + ", bpp " + std::to_string(bpp) + ", length " +
                             std::to_string(length));
                TBytes row(length), prior(length);
                for (auto& v : row)
                    v = std::uint8_t(byte(random));
                for (auto& v : prior)
                    v = std::uint8_t(byte(random));
                const TBytes expected = NaiveUnfilter(filter, row, prior, bpp);
                UnfilterRow(TFilterType(filter), row, prior, bpp);
                EXPECT_EQ(row, expected);
            }
}

// Two Paeth rows at once against the plain definition applied row after row, for every pixel
// size and for lengths around the ends of the row (the first two and the last pixels are where
// the paired rows differ from a single one). Samples drawn from narrow ranges near 0 and 255
// as well as from the whole byte produce every tie and every wrap-around.
TEST(Filters, TwoPaethRowsAtOnceMatchTheDefinitionRowAfterRow)
{
    std::mt19937 random(99);
    const std::pair<int, int> ranges[] = {{0, 255}, {0, 3}, {250, 255}, {120, 136}};
    for (std::size_t bpp : {1, 2, 3, 4, 6, 8})
        for (std::size_t pixels : {0, 1, 2, 3, 4, 5, 9, 33})
            for (const auto& [low, high] : ranges) {
                SCOPED_TRACE("bpp " + std::to_string(bpp) + ", pixels " + std::to_string(pixels) + ", samples " +
                             std::to_string(low) + ".." + std::to_string(high));
                std::uniform_int_distribution<int> sample(low, high);
                const std::size_t length = pixels * bpp;
                TBytes prior(length), first(length), second(length);
                for (TBytes* bytes : {&prior, &first, &second})
                    for (auto& v : *bytes)
                        v = std::uint8_t(sample(random));
                const TBytes expectedFirst = NaiveUnfilter(4, first, prior, bpp);
                const TBytes expectedSecond = NaiveUnfilter(4, second, expectedFirst, bpp);
                Imaging::UnfilterPaethRows(first, second, prior, bpp);
                EXPECT_EQ(first, expectedFirst);
                EXPECT_EQ(second, expectedSecond);
            }
}

// The vector code against the plain loops: every filter type, every pixel size, row lengths
// around the vector loops' ends (a last pixel without a byte after it, lengths that are no
// whole pixel, rows shorter than one load), samples from narrow ranges near 0 and 255 (every
// tie of Paeth, every carry of Average) and from the whole byte. Paeth rows two at a time too.
TEST(Filters, VectorAndPlainCodeGiveTheSameRows)
{
    using Imaging::TUnfilterCode;
    if (!Imaging::UnfilterCodeAvailable(TUnfilterCode::tcVector))
        GTEST_SKIP() << "no vector code on this processor";
    std::mt19937 random(2024);
    const std::pair<int, int> ranges[] = {{0, 255}, {0, 3}, {252, 255}, {126, 130}};
    for (int filter = 0; filter <= 5; ++filter)
        for (std::size_t bpp : {1, 2, 3, 4, 6, 8})
            for (std::size_t length : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 15, 16, 17, 31, 97, 3001})
                for (const auto& [low, high] : ranges) {
                    SCOPED_TRACE("filter " + std::to_string(filter) + ", bpp " + std::to_string(bpp) + ", length " +
                                 std::to_string(length) + ", samples " + std::to_string(low) + ".." +
                                 std::to_string(high));
                    std::uniform_int_distribution<int> sample(low, high);
                    TBytes row(length), prior(length), second(length);
                    for (TBytes* bytes : {&row, &prior, &second})
                        for (auto& v : *bytes)
                            v = std::uint8_t(sample(random));
                    TBytes plain = row, vector = row;
                    Imaging::UnfilterRowWith(TUnfilterCode::tcPlain, TFilterType(filter), plain, prior, bpp);
                    Imaging::UnfilterRowWith(TUnfilterCode::tcVector, TFilterType(filter), vector, prior, bpp);
                    ASSERT_EQ(vector, plain);
                    if (filter == 4 && length % bpp == 0) {
                        TBytes plainFirst = row, plainSecond = second, vectorFirst = row, vectorSecond = second;
                        Imaging::UnfilterPaethRowsWith(TUnfilterCode::tcPlain, plainFirst, plainSecond, prior, bpp);
                        Imaging::UnfilterPaethRowsWith(TUnfilterCode::tcVector, vectorFirst, vectorSecond, prior, bpp);
                        ASSERT_EQ(vectorFirst, plainFirst);
                        ASSERT_EQ(vectorSecond, plainSecond);
                    }
                }
}

// The plain loops, which other machines run, against the definitions as UnfilterRow is above.
TEST(Filters, PlainCodeMatchesTheFilterDefinitions)
{
    std::mt19937 random(77);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int filter = 0; filter <= 4; ++filter)
        for (std::size_t bpp : {1, 2, 3, 4, 6, 8})
            for (std::size_t length : {0, 1, 3, 4, 7, 12, 61}) {
                SCOPED_TRACE("filter " + std::to_string(filter) + ", bpp " + std::to_string(bpp) + ", length " +
                             std::to_string(length));
                TBytes row(length), prior(length);
                for (TBytes* bytes : {&row, &prior})
                    for (auto& v : *bytes)
                        v = std::uint8_t(byte(random));
                const TBytes expected = NaiveUnfilter(filter, row, prior, bpp);
                Imaging::UnfilterRowWith(Imaging::TUnfilterCode::tcPlain, TFilterType(filter), row, prior, bpp);
                EXPECT_EQ(row, expected);
            }
}

TEST(Filters, FirstRowIsUnfilteredAgainstZeros)
{
    const TBytes zeros(6, 0);
    TBytes up = {1, 2, 3, 4, 5, 6};
    UnfilterRow(TFilterType::Up, up, zeros, 3);
    EXPECT_EQ(up, (TBytes{1, 2, 3, 4, 5, 6}));

    TBytes average = {10, 20, 30, 1, 2, 3};   // adds half of the left byte
    UnfilterRow(TFilterType::Average, average, zeros, 3);
    EXPECT_EQ(average, (TBytes{10, 20, 30, 6, 12, 18}));

    TBytes paeth = {10, 20, 30, 1, 2, 3};     // adds the left byte
    UnfilterRow(TFilterType::Paeth, paeth, zeros, 3);
    EXPECT_EQ(paeth, (TBytes{10, 20, 30, 11, 22, 33}));
}

TEST(Filters, SubKeepsTheFirstPixelAndWrapsModulo256)
{
    TBytes row = {0x57, 0x68, 0x61, 0x74, 0x73, 0x49, 0xFF, 0x02};
    UnfilterRow(TFilterType::Sub, row, TBytes(row.size(), 0), 3);
    EXPECT_EQ(row, (TBytes{0x57, 0x68, 0x61, 0xCB, 0xDB, 0xAA, 0xCA, 0xDD}));
}

TEST(Filters, UndefinedFilterTypesLeaveTheRowAsStored)
{
    for (int filter : {5, 7, 255}) {
        SCOPED_TRACE(filter);
        TBytes row = {1, 2, 3, 4};
        UnfilterRow(TFilterType(filter), row, TBytes{9, 9, 9, 9}, 1);
        EXPECT_EQ(row, (TBytes{1, 2, 3, 4}));
    }
}

} // namespace
