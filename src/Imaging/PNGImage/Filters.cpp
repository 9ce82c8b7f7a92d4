#include "Imaging/PNGImage/Filters.h"

#include <algorithm>
#include <array>
#include <cstdlib>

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

void UnfilterRow(TFilterType filter, std::span<std::uint8_t> row, std::span<const std::uint8_t> prior,
                 std::size_t bpp)
{
    std::uint8_t* x = row.data();
    const std::uint8_t* y = prior.data();
    const std::size_t n = std::min(row.size(), prior.size());
    if (bpp == 0)
        bpp = 1;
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

} // namespace Imaging
