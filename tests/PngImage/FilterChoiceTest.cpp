// The encoder's forward filters and the per-row filter choice.
#include "Imaging/PNGImage/FilterChoice.h"
#include "Imaging/PNGImage/Filters.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace Imaging;

namespace {

using TBytes = std::vector<std::uint8_t>;

// All five filter types, so every candidate is open to the choice in the tests that use this set.
const TFilters AllFilters{TFilter::pfNone, TFilter::pfSub, TFilter::pfUp, TFilter::pfAverage, TFilter::pfPaeth};

// Runs one choice on row with prior as the previous row; gives the type and the row to write.
struct TChoice {
    // The type FilterToEncode returned, which is also the index of the buffer that holds the row
    // to write.
    std::uint8_t Type;
    TBytes Written;
    // The FILTER_NONE buffer after the call; the choice leaves the current row there for the next
    // row to use as its previous row.
    TBytes PreviousAfter;
};

// Buffers are indexed by filter type, and the FILTER_NONE slot carries the previous row in and the
// current row out. That is why Written for None equals row. offset is the pixel distance; the test
// at Choose(..., 3) matches Filtered with bpp 3.
TChoice Choose(TFilters filters, const TBytes& row, const TBytes& prior, std::size_t offset)
{
    TEncodeBuffers buffers = MakeEncodeBuffers(row.size(), filters);
    buffers[BUFFER] = row;
    buffers[FILTER_NONE] = prior;
    const std::uint8_t type = FilterToEncode(buffers, filters, row.size(), offset);
    return {type, buffers[type], buffers[FILTER_NONE]};
}

// The same seed always gives the same bytes; each byte is the low eight bits of one generator
// output.
TBytes RandomBytes(std::size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    TBytes bytes(count);
    for (auto& b : bytes)
        b = std::uint8_t(random());
    return bytes;
}

// Reference forward filter built from the Filters.h functions. Sub never reads prior, and any type
// not listed, None included, copies row unchanged.
TBytes Filtered(std::uint8_t type, const TBytes& row, const TBytes& prior, std::size_t bpp)
{
    TBytes out(row.size());
    switch (type) {
    case FILTER_SUB: FilterRowSub(row, out, bpp); break;
    case FILTER_UP: FilterRowUp(row, prior, out); break;
    case FILTER_AVERAGE: FilterRowAverage(row, prior, out, bpp); break;
    case FILTER_PAETH: FilterRowPaeth(row, prior, out, bpp); break;
    default: out = row;
    }
    return out;
}

// --- Forward filters ---------------------------------------------------------------------

TEST(FilterChoice, SubSubtractsTheSampleOfThePixelOnTheLeft)
{
    // With bpp 3 the first three bytes stay, and each later byte loses the byte three to its left,
    // modulo 256. For example 0xCB − 0x57 = 0x74, and 0x39 − 0xCB wraps to 0x6E.
    const TBytes row{0x57, 0x68, 0x61, 0xCB, 0xDB, 0xAA, 0x39, 0x1C, 0xF8, 0x9A, 0x89, 0x5D};
    const std::string text = "WhatsInAName";
    EXPECT_EQ(Filtered(FILTER_SUB, row, TBytes(12), 3), TBytes(text.begin(), text.end()));
}

// With bpp 1, byte 1 is 255 − (255 + 255) / 2 = 0. A sum kept in a byte would wrap to 254 and give
// 128, so the 0 shows the sum is wider than a byte. Byte 0 has no left byte: 255 − 127 = 128.
TEST(FilterChoice, AverageSumsWithoutByteOverflow)
{
    const TBytes row{255, 255, 255};
    const TBytes prior{255, 255, 255};
    EXPECT_EQ(Filtered(FILTER_AVERAGE, row, prior, 1), TBytes({128, 0, 0}));
}

TEST(FilterChoice, PaethPrefersLeftThenAboveThenUpperLeft)
{
    const struct {
        std::uint8_t Left, Above, UpperLeft, Predicted;
    } cases[] = {
        {10, 10, 10, 10},   // all equally near
        {10, 10, 0, 10},    // left and above tie
        {10, 25, 15, 25},   // above and upper-left tie
        {10, 20, 10, 20},   // above nearest
        {0, 20, 10, 10},    // upper-left nearest
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Left) + " " + std::to_string(c.Above) + " " + std::to_string(c.UpperLeft));
        // Byte 1 sees Left on its left, Above above it and UpperLeft diagonally, so out[1] tests
        // the predictor on those three.
        const TBytes out = Filtered(FILTER_PAETH, {c.Left, 100}, {c.UpperLeft, c.Above}, 1);
        EXPECT_EQ(out[0], std::uint8_t(c.Left - c.UpperLeft));   // no left neighbour: the byte above
        EXPECT_EQ(out[1], std::uint8_t(100 - c.Predicted));
    }
}

// Every forward filter is undone by the decoder's unfilter, for every pixel distance.
TEST(FilterChoice, ForwardFiltersAreUndoneByUnfilterRow)
{
    // Each combination gets its own seed, so rows differ across cases while every run stays
    // repeatable.
    for (std::uint8_t type = FILTER_NONE; type <= FILTER_PAETH; ++type)
        for (std::size_t bpp : {1u, 2u, 3u, 4u, 6u, 8u})
            for (std::size_t length : {1u, 2u, 7u, 64u}) {
                SCOPED_TRACE("type " + std::to_string(type) + " bpp " + std::to_string(bpp) + " length " +
                             std::to_string(length));
                const TBytes row = RandomBytes(length, unsigned(type * 100 + bpp * 10 + length));
                const TBytes prior = RandomBytes(length, unsigned(length));
                TBytes decoded = Filtered(type, row, prior, bpp);
                UnfilterRow(TFilterType(type), decoded, prior, bpp);
                EXPECT_EQ(decoded, row);
            }
}

// --- Score -------------------------------------------------------------------------------

TEST(FilterChoice, ScoresRepeatsAtDistanceOneOrTwoFromTheThirdByteOn)
{
    // Only bytes from index 2 on are scored, each when it equals the byte one or two before it. In
    // {9, 9, 1, 2, 2} the leading pair is never scored, so only the last 2 counts, for a score of
    // 1.
    const struct {
        TBytes Row;
        std::size_t Score;
    } cases[] = {
        {{}, 0},           {{1}, 0},          {{1, 1}, 0},    {{1, 1, 1}, 1},       {{1, 2, 1}, 1},
        {{1, 2, 3}, 0},    {{1, 2, 3, 1}, 0}, {{0, 0, 0, 0}, 2}, {{5, 6, 5, 6, 5}, 3}, {{9, 9, 1, 2, 2}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Row));
        EXPECT_EQ(RepetitionScore(c.Row), c.Score);
    }
}

// --- Choice ------------------------------------------------------------------------------

TEST(FilterChoice, GivesTheOnlyFilterOfASetWithoutScoring)
{
    const TBytes prior = RandomBytes(30, 1);
    const TBytes row(30, 7);   // None would score highest, were it scored
    for (std::uint8_t type = FILTER_SUB; type <= FILTER_PAETH; ++type) {
        SCOPED_TRACE(int(type));
        // None is outside this one-filter set, so the lone filter is returned even though None
        // would score higher.
        const TChoice choice = Choose(TFilters{TFilter(type)}, row, prior, 3);
        EXPECT_EQ(choice.Type, type);
        EXPECT_EQ(choice.Written, Filtered(type, row, prior, 3));
    }
}

TEST(FilterChoice, GivesNoneForAnEmptySetOrNoneAlone)
{
    const TBytes prior = RandomBytes(12, 2);
    const TBytes row = RandomBytes(12, 3);
    // An empty set falls back to None, the same as a set holding only None.
    for (TFilters filters : {TFilters{}, TFilters{TFilter::pfNone}}) {
        const TChoice choice = Choose(filters, row, prior, 1);
        EXPECT_EQ(choice.Type, FILTER_NONE);
        EXPECT_EQ(choice.Written, row);
    }
}

TEST(FilterChoice, ChoosesNoneForAConstantRowEqualToThePreviousOne)
{
    const TBytes row(20, 200);
    // Every filter turns this row into 18 scored repeats: None keeps 200s, and the others leave
    // zeros after the first byte or two. On that tie the lowest type, None, wins.
    EXPECT_EQ(Choose(AllFilters, row, row, 1).Type, FILTER_NONE);
}

TEST(FilterChoice, ChoosesNoneWhenEveryScoreIsZeroEvenOutsideTheSet)
{
    // A two-byte row has no byte at index 2, so every filter scores 0. None is then chosen
    // although it is not in the set.
    const TChoice choice = Choose({TFilter::pfSub, TFilter::pfUp}, {0x5A, 0xC3}, {0x11, 0x22}, 1);
    EXPECT_EQ(choice.Type, FILTER_NONE);
    EXPECT_EQ(choice.Written, TBytes({0x5A, 0xC3}));
}

TEST(FilterChoice, KeepsTheLowerTypeOnEqualScores)
{
    // Previous row zero: Up is the row itself (5 5 5 5, score 2); Sub and Paeth give 5 0 0 0
    // (score 2).
    const TBytes row{5, 5, 5, 5};
    const TBytes zeros(4, 0);
    EXPECT_EQ(Choose({TFilter::pfSub, TFilter::pfUp}, row, zeros, 1).Type, FILTER_SUB);
    EXPECT_EQ(Choose({TFilter::pfUp, TFilter::pfPaeth}, row, zeros, 1).Type, FILTER_UP);
}

TEST(FilterChoice, ChoosesTheFilterWithTheLongestRuns)
{
    const TBytes prior = RandomBytes(40, 4);
    TBytes row = prior;
    row[0] ^= 1;   // Up gives 1 then zeros: score 38; the random row itself scores far less
    const TChoice choice = Choose(AllFilters, row, prior, 1);
    EXPECT_EQ(choice.Type, FILTER_UP);
    EXPECT_EQ(choice.Written, Filtered(FILTER_UP, row, prior, 1));
}

TEST(FilterChoice, KeepsTheCurrentRowAsThePreviousRowOfTheNextChoice)
{
    const TBytes first = RandomBytes(16, 5);
    const TBytes second = RandomBytes(16, 6);
    const TFilters filters{TFilter::pfUp};
    // The buffers are shared across both calls. Only BUFFER is refilled for the second row; its
    // previous row comes from the FILTER_NONE slot, which the first call left holding the first
    // row.
    TEncodeBuffers buffers = MakeEncodeBuffers(16, filters);
    buffers[BUFFER] = first;
    FilterToEncode(buffers, filters, 16, 1);
    EXPECT_EQ(buffers[FILTER_NONE], first);
    buffers[BUFFER] = second;
    ASSERT_EQ(FilterToEncode(buffers, filters, 16, 1), FILTER_UP);
    EXPECT_EQ(buffers[FILTER_UP], Filtered(FILTER_UP, second, first, 1));
}

TEST(FilterChoice, FiltersOnlyTheFirstRowBytesOfLongerBuffers)
{
    // An Adam7 pass row is shorter than the full-width buffers.
    TEncodeBuffers buffers = MakeEncodeBuffers(10, AllFilters);
    const TBytes row{1, 2, 3, 4};
    std::copy(row.begin(), row.end(), buffers[BUFFER].begin());
    // The bytes past the four-byte row are set to 99, apart from the row's own values; only the
    // first four output bytes are compared.
    std::fill(buffers[BUFFER].begin() + 4, buffers[BUFFER].end(), std::uint8_t(99));
    const std::uint8_t type = FilterToEncode(buffers, {TFilter::pfSub}, 4, 1);
    // Sub with distance 1 on 1 2 3 4 keeps the first byte and then gives each difference of 1.
    EXPECT_EQ(TBytes(buffers[type].begin(), buffers[type].begin() + 4), TBytes({1, 1, 1, 1}));
}

} // namespace
