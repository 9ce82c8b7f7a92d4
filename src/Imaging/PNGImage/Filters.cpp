#include "Imaging/PNGImage/Filters.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <tmmintrin.h>
#define CARRELIX_VECTOR_UNFILTER 1
#endif

namespace Imaging {

namespace {

// Sub, Average and Paeth depend on the byte one pixel to the left, already decoded. Walking
// pixel by pixel with that pixel kept in registers (Bpp known at compile time) avoids reading
// back each byte just stored, which would put a store-to-load round trip on every byte.
// All loops below handle the first pixel (no left neighbour) apart; `n` need not be a
// multiple of the pixel size.

void UnfilterUp(std::uint8_t* x, const std::uint8_t* y, std::size_t n)
{
    // No dependency between bytes: the compiler vectorises this loop.
    for (std::size_t i = 0; i < n; ++i)
        x[i] = std::uint8_t(x[i] + y[i]);
}

template <std::size_t Bpp>
void UnfilterSub(std::uint8_t* x, std::size_t n)
{
    if (n <= Bpp)
        return;
    std::array<std::uint8_t, Bpp> left;
    std::copy_n(x, Bpp, left.begin());
    std::size_t i = Bpp;
    for (; i + Bpp <= n; i += Bpp)
        for (std::size_t k = 0; k < Bpp; ++k)
            left[k] = x[i + k] = std::uint8_t(x[i + k] + left[k]);
    for (std::size_t k = 0; i < n; ++i, ++k)
        x[i] = std::uint8_t(x[i] + left[k]);
}

void UnfilterSubAny(std::uint8_t* x, std::size_t n, std::size_t bpp)
{
    for (std::size_t i = bpp; i < n; ++i)
        x[i] = std::uint8_t(x[i] + x[i - bpp]);
}

template <std::size_t Bpp>
void UnfilterAverage(std::uint8_t* x, const std::uint8_t* y, std::size_t n)
{
    const std::size_t head = std::min(Bpp, n);
    std::array<std::uint8_t, Bpp> left{};
    for (std::size_t i = 0; i < head; ++i)
        left[i] = x[i] = std::uint8_t(x[i] + (y[i] >> 1));
    std::size_t i = head;
    for (; i + Bpp <= n; i += Bpp)
        for (std::size_t k = 0; k < Bpp; ++k)
            left[k] = x[i + k] = std::uint8_t(x[i + k] + ((unsigned(left[k]) + y[i + k]) >> 1));
    for (std::size_t k = 0; i < n; ++i, ++k)
        x[i] = std::uint8_t(x[i] + ((unsigned(left[k]) + y[i]) >> 1));
}

void UnfilterAverageAny(std::uint8_t* x, const std::uint8_t* y, std::size_t n, std::size_t bpp)
{
    const std::size_t head = std::min(bpp, n);
    for (std::size_t i = 0; i < head; ++i)
        x[i] = std::uint8_t(x[i] + (y[i] >> 1));
    for (std::size_t i = head; i < n; ++i)
        x[i] = std::uint8_t(x[i] + ((unsigned(x[i - bpp]) + y[i]) >> 1));
}

// Branch-free form of PaethPredictor for the decoding loop: the choice depends on the data,
// so branches would be mispredicted about half the time on photographs.
inline std::uint8_t PaethSelect(int a, int b, int c)
{
    const int pa = std::abs(b - c);
    const int pb = std::abs(a - c);
    const int pc = std::abs(a + b - 2 * c);
    const int bc = pb <= pc ? b : c;
    return std::uint8_t(pa <= pb && pa <= pc ? a : bc);
}

template <std::size_t Bpp>
void UnfilterPaeth(std::uint8_t* x, const std::uint8_t* y, std::size_t n)
{
    // First pixel: left and upper-left are 0, so the predictor is the byte above.
    const std::size_t head = std::min(Bpp, n);
    std::array<std::uint8_t, Bpp> left{};
    std::array<std::uint8_t, Bpp> upperLeft{};
    for (std::size_t i = 0; i < head; ++i) {
        left[i] = x[i] = std::uint8_t(x[i] + y[i]);
        upperLeft[i] = y[i];
    }
    std::size_t i = head;
    for (; i + Bpp <= n; i += Bpp)
        for (std::size_t k = 0; k < Bpp; ++k) {
            const std::uint8_t above = y[i + k];
            left[k] = x[i + k] = std::uint8_t(x[i + k] + PaethSelect(left[k], above, upperLeft[k]));
            upperLeft[k] = above;
        }
    for (std::size_t k = 0; i < n; ++i, ++k)
        x[i] = std::uint8_t(x[i] + PaethSelect(left[k], y[i], upperLeft[k]));
}

void UnfilterPaethAny(std::uint8_t* x, const std::uint8_t* y, std::size_t n, std::size_t bpp)
{
    const std::size_t head = std::min(bpp, n);
    for (std::size_t i = 0; i < head; ++i)
        x[i] = std::uint8_t(x[i] + y[i]);
    for (std::size_t i = head; i < n; ++i)
        x[i] = std::uint8_t(x[i] + PaethSelect(x[i - bpp], y[i], y[i - bpp]));
}



#if defined(CARRELIX_VECTOR_UNFILTER)
// One row of 3- or 4-byte pixels with SSSE3, pixel after pixel: each pixel is one 32-bit lane
// group, so a pixel costs a few instructions instead of a few per byte. A 3-byte pixel is
// loaded and stored as 4 bytes, its fourth byte (the next pixel's first, still filtered) put
// back as it was before the store; the last pixel, with no fourth byte in the row, and a
// remainder that is no whole pixel take the plain loop. Only where the processor has SSSE3
// (checked when the program starts).
#define CARRELIX_SSSE3 __attribute__((target("ssse3")))

CARRELIX_SSSE3 inline __m128i Load4(const std::uint8_t* at)
{
    std::int32_t value;
    std::memcpy(&value, at, 4);
    return _mm_cvtsi32_si128(value);
}

// Stores the pixel's Bpp bytes of result; for 3-byte pixels the fourth byte stays `original`'s.
template <std::size_t Bpp>
CARRELIX_SSSE3 inline void Store4(std::uint8_t* at, __m128i result, __m128i original)
{
    if constexpr (Bpp == 3) {
        const __m128i keep = _mm_cvtsi32_si128(std::int32_t(0xFF000000u));
        result = _mm_or_si128(_mm_andnot_si128(keep, result), _mm_and_si128(keep, original));
    }
    const std::int32_t value = _mm_cvtsi128_si32(result);
    std::memcpy(at, &value, 4);
}

template <std::size_t Bpp>
CARRELIX_SSSE3 void UnfilterSubVector(std::uint8_t* x, std::size_t n)
{
    __m128i left = _mm_setzero_si128();
    std::size_t i = 0;
    for (; i + 4 <= n; i += Bpp) {
        const __m128i filtered = Load4(x + i);
        left = _mm_add_epi8(filtered, left);
        Store4<Bpp>(x + i, left, filtered);
    }
    for (; i < n; ++i)
        if (i >= Bpp)
            x[i] = std::uint8_t(x[i] + x[i - Bpp]);
}

template <std::size_t Bpp>
CARRELIX_SSSE3 void UnfilterAverageVector(std::uint8_t* x, const std::uint8_t* y, std::size_t n)
{
    const __m128i one = _mm_set1_epi8(1);
    __m128i left = _mm_setzero_si128();
    std::size_t i = 0;
    for (; i + 4 <= n; i += Bpp) {
        const __m128i above = Load4(y + i);
        const __m128i filtered = Load4(x + i);
        // (left + above) / 2 rounded down: the rounded-up average less the odd bit.
        const __m128i mean = _mm_sub_epi8(_mm_avg_epu8(left, above), _mm_and_si128(_mm_xor_si128(left, above), one));
        left = _mm_add_epi8(filtered, mean);
        Store4<Bpp>(x + i, left, filtered);
    }
    for (; i < n; ++i) {
        const unsigned a = i >= Bpp ? x[i - Bpp] : 0;
        x[i] = std::uint8_t(x[i] + ((a + y[i]) >> 1));
    }
}

// Paeth on samples widened to 16-bit lanes (their high bytes 0): the filtered byte plus a unless
// pa > pb or pa > pc, then plus b unless pb > pc. The three sums are made before the comparisons
// are known and chosen with xors, so the only chain from pixel to pixel is the left one; bytes
// are added in their lanes, which gives the sum modulo 256 at once.
CARRELIX_SSSE3 inline __m128i PaethDecode(__m128i filtered, __m128i a, __m128i b, __m128i c)
{
    const __m128i p = _mm_sub_epi16(b, c);   // |.| is pa
    const __m128i q = _mm_sub_epi16(a, c);   // |.| is pb
    const __m128i pa = _mm_abs_epi16(p);
    const __m128i pb = _mm_abs_epi16(q);
    const __m128i pc = _mm_abs_epi16(_mm_add_epi16(p, q));
    const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
    const __m128i useC = _mm_cmpgt_epi16(pb, pc);
    const __m128i withA = _mm_add_epi8(filtered, a);
    const __m128i withB = _mm_add_epi8(filtered, b);
    const __m128i withBToC = _mm_xor_si128(withB, _mm_add_epi8(filtered, c));
    const __m128i aToBOrC = _mm_xor_si128(_mm_xor_si128(withA, withB), _mm_and_si128(withBToC, useC));
    return _mm_xor_si128(withA, _mm_and_si128(aToBOrC, notA));
}

template <std::size_t Bpp>
CARRELIX_SSSE3 void UnfilterPaethVector(std::uint8_t* x, const std::uint8_t* y, std::size_t n)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i left = zero;        // a: the pixel on the left, decoded, one 16-bit lane per byte
    __m128i upperLeft = zero;   // c
    std::size_t i = 0;
    for (; i + 4 <= n; i += Bpp) {
        const __m128i above = _mm_unpacklo_epi8(Load4(y + i), zero);
        const __m128i packedFiltered = Load4(x + i);
        const __m128i filtered = _mm_unpacklo_epi8(packedFiltered, zero);
        left = PaethDecode(filtered, left, above, upperLeft);
        Store4<Bpp>(x + i, _mm_packus_epi16(left, left), packedFiltered);
        upperLeft = above;
    }
    for (; i < n; ++i) {
        const int a = i >= Bpp ? x[i - Bpp] : 0;
        const int c = i >= Bpp ? y[i - Bpp] : 0;
        x[i] = std::uint8_t(x[i] + PaethSelect(a, y[i], c));
    }
}

// Paeth over two rows with SSSE3. Each step handles one pixel of the first row and, in the upper
// half of the register, the pixel two places further left in the second row, with every sample
// widened to a 16-bit lane. The second row's above and upper-left pixels are then results of
// the first row from earlier steps, so the only chain from step to step is each row's own left
// pixel, as in one row, and the two rows share every instruction. No test inside the loop: the
// steps where only the first row has a pixel (the first two), where both have one, and where
// only the second has one (the last two) are apart, and only a row's last pixel is loaded byte
// by byte (a 4-byte load there would read past a row of 3-byte pixels).
template <std::size_t Bpp>
CARRELIX_SSSE3 inline __m128i WidenPixel(const std::uint8_t* at, bool exact)
{
    std::int32_t value = 0;
    if (exact)
        std::memcpy(&value, at, Bpp);
    else
        std::memcpy(&value, at, 4);
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(value), _mm_setzero_si128());
}

struct TPaethPair {
    __m128i Left;        // results of the last step: first row pixel i-1 | second row pixel i-3
    __m128i UpperLeft;   // prior pixel i-1 | first row pixel i-3
    __m128i Done1;       // first row pixel i-1 (low half), kept for two steps
    __m128i Done2;       // first row pixel i-2
};

template <std::size_t Bpp, bool First, bool Second>
CARRELIX_SSSE3 inline void PaethPairStep(TPaethPair& s, std::uint8_t* first, std::uint8_t* second,
                                         const std::uint8_t* prior, std::size_t i, bool lastFirst, bool lastSecond)
{
    const __m128i zero = _mm_setzero_si128();
    const std::size_t at = i * Bpp;
    const std::size_t atSecond = (i - 2) * Bpp;
    const __m128i aboveFirst = First ? WidenPixel<Bpp>(prior + at, lastFirst) : zero;
    const __m128i filteredFirst = First ? WidenPixel<Bpp>(first + at, lastFirst) : zero;
    const __m128i filteredSecond = Second ? WidenPixel<Bpp>(second + atSecond, lastSecond) : zero;
    const __m128i a = s.Left;
    const __m128i b = _mm_unpacklo_epi64(aboveFirst, s.Done2);
    const __m128i c = s.UpperLeft;
    const __m128i filtered = _mm_unpacklo_epi64(filteredFirst, filteredSecond);
    __m128i result = PaethDecode(filtered, a, b, c);
    if constexpr (!Second)
        result = _mm_unpacklo_epi64(result, zero);   // the second row's left edge is 0
    const __m128i packed = _mm_packus_epi16(result, result);
    if constexpr (First) {
        const std::int32_t value = _mm_cvtsi128_si32(packed);
        std::memcpy(first + at, &value, Bpp);
    }
    if constexpr (Second) {
        const std::int32_t value = _mm_cvtsi128_si32(_mm_srli_si128(packed, 4));
        std::memcpy(second + atSecond, &value, Bpp);
    }
    s.UpperLeft = b;
    s.Left = result;
    s.Done2 = s.Done1;
    s.Done1 = result;
}

// Rows of at least 4 whole pixels (fewer take the one-row code).
template <std::size_t Bpp>
CARRELIX_SSSE3 void UnfilterPaethPairVector(std::uint8_t* first, std::uint8_t* second, const std::uint8_t* prior,
                                            std::size_t n)
{
    const std::size_t pixels = n / Bpp;
    const __m128i zero = _mm_setzero_si128();
    TPaethPair s{zero, zero, zero, zero};
    // A 4-byte load of pixel k stays within the row unless k is the last pixel of 3 bytes.
    const bool exactLast = Bpp == 3;
    PaethPairStep<Bpp, true, false>(s, first, second, prior, 0, false, false);
    PaethPairStep<Bpp, true, false>(s, first, second, prior, 1, false, false);
    std::size_t i = 2;
    for (; i + 1 < pixels; ++i)
        PaethPairStep<Bpp, true, true>(s, first, second, prior, i, false, false);
    PaethPairStep<Bpp, true, true>(s, first, second, prior, i, exactLast, false);
    PaethPairStep<Bpp, false, true>(s, first, second, prior, pixels, false, false);
    PaethPairStep<Bpp, false, true>(s, first, second, prior, pixels + 1, false, exactLast);
}

bool ProcessorHasSsse3()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3");
}

// Rows of 3- and 4-byte pixels with the vector code; false for other pixel sizes and filters.
bool UnfilterVector(TFilterType filter, std::uint8_t* x, const std::uint8_t* y, std::size_t n, std::size_t bpp)
{
    if (bpp != 3 && bpp != 4)
        return false;
    switch (filter) {
    case TFilterType::Sub:
        bpp == 3 ? UnfilterSubVector<3>(x, n) : UnfilterSubVector<4>(x, n);
        return true;
    case TFilterType::Average:
        bpp == 3 ? UnfilterAverageVector<3>(x, y, n) : UnfilterAverageVector<4>(x, y, n);
        return true;
    case TFilterType::Paeth:
        bpp == 3 ? UnfilterPaethVector<3>(x, y, n) : UnfilterPaethVector<4>(x, y, n);
        return true;
    default:
        return false;
    }
}
#else
bool ProcessorHasSsse3()
{
    return false;
}
#endif

// Decided once, when the program starts.
const bool VectorCodeAvailable = ProcessorHasSsse3();

// One instance per whole-pixel size that PNG layouts have (1, 2, 3, 4, 6, 8 bytes); other
// distances take the plain loops.
template <template <std::size_t> class Op, class... Args>
bool DispatchBpp(std::size_t bpp, Args... args)
{
    switch (bpp) {
    case 1: Op<1>::Run(args...); return true;
    case 2: Op<2>::Run(args...); return true;
    case 3: Op<3>::Run(args...); return true;
    case 4: Op<4>::Run(args...); return true;
    case 6: Op<6>::Run(args...); return true;
    case 8: Op<8>::Run(args...); return true;
    default: return false;
    }
}

template <std::size_t Bpp>
struct TSub {
    static void Run(std::uint8_t* x, std::size_t n) { UnfilterSub<Bpp>(x, n); }
};
template <std::size_t Bpp>
struct TAverage {
    static void Run(std::uint8_t* x, const std::uint8_t* y, std::size_t n) { UnfilterAverage<Bpp>(x, y, n); }
};
template <std::size_t Bpp>
struct TPaeth {
    static void Run(std::uint8_t* x, const std::uint8_t* y, std::size_t n) { UnfilterPaeth<Bpp>(x, y, n); }
};

} // namespace

bool UnfilterCodeAvailable(TUnfilterCode code)
{
    return code == TUnfilterCode::tcPlain || VectorCodeAvailable;
}

TUnfilterCode ChosenUnfilterCode()
{
    return VectorCodeAvailable ? TUnfilterCode::tcVector : TUnfilterCode::tcPlain;
}

void UnfilterRow(TFilterType filter, std::span<std::uint8_t> row, std::span<const std::uint8_t> prior,
                 std::size_t bpp)
{
    UnfilterRowWith(ChosenUnfilterCode(), filter, row, prior, bpp);
}

void UnfilterRowWith(TUnfilterCode code, TFilterType filter, std::span<std::uint8_t> row,
                     std::span<const std::uint8_t> prior, std::size_t bpp)
{
    std::uint8_t* x = row.data();
    const std::uint8_t* y = prior.data();
    const std::size_t n = std::min(row.size(), prior.size());
    if (bpp == 0)
        bpp = 1;
#if defined(CARRELIX_VECTOR_UNFILTER)
    if (code == TUnfilterCode::tcVector && VectorCodeAvailable && UnfilterVector(filter, x, y, n, bpp))
        return;
#else
    (void)code;
#endif
    switch (filter) {
    case TFilterType::Sub:
        if (!DispatchBpp<TSub>(bpp, x, n))
            UnfilterSubAny(x, n, bpp);
        break;
    case TFilterType::Up:
        UnfilterUp(x, y, n);
        break;
    case TFilterType::Average:
        if (!DispatchBpp<TAverage>(bpp, x, y, n))
            UnfilterAverageAny(x, y, n, bpp);
        break;
    case TFilterType::Paeth:
        if (!DispatchBpp<TPaeth>(bpp, x, y, n))
            UnfilterPaethAny(x, y, n, bpp);
        break;
    default:
        // None, and the undefined types of damaged files: the bytes are taken as stored.
        break;
    }
}

void UnfilterPaethRows(std::span<std::uint8_t> first, std::span<std::uint8_t> second,
                       std::span<const std::uint8_t> prior, std::size_t bpp)
{
    UnfilterPaethRowsWith(ChosenUnfilterCode(), first, second, prior, bpp);
}

void UnfilterPaethRowsWith(TUnfilterCode code, std::span<std::uint8_t> first, std::span<std::uint8_t> second,
                           std::span<const std::uint8_t> prior, std::size_t bpp)
{
    const std::size_t n = std::min({first.size(), second.size(), prior.size()});
    const bool pair = code == TUnfilterCode::tcVector && n % bpp == 0 && first.size() == n && second.size() == n;
#if defined(CARRELIX_VECTOR_UNFILTER)
    if (pair && VectorCodeAvailable && n >= 4 * bpp) {
        if (bpp == 3) {
            UnfilterPaethPairVector<3>(first.data(), second.data(), prior.data(), n);
            return;
        }
        if (bpp == 4) {
            UnfilterPaethPairVector<4>(first.data(), second.data(), prior.data(), n);
            return;
        }
    }
#else
    (void)pair;
#endif
    UnfilterRowWith(code, TFilterType::Paeth, first, prior, bpp);
    UnfilterRowWith(code, TFilterType::Paeth, second, first, bpp);
}

} // namespace Imaging
