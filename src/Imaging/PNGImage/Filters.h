// The row filters of PNG image data on the reading side: the Paeth predictor and the reversal
// of one scanline's filter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace Imaging {

// The filter type byte that starts every scanline. Values 5 to 255 occur in damaged files and
// are representable: such a scanline is taken as it is stored.
enum class TFilterType : std::uint8_t { None = 0, Sub = 1, Up = 2, Average = 3, Paeth = 4 };

// Of left a, above b and upper-left c, the one closest to a + b - c; ties go to a, then to b.
// Inline because the encoder and the decoder call it once per byte in their hot loops.
constexpr std::uint8_t PaethPredictor(std::uint8_t a, std::uint8_t b, std::uint8_t c)
{
    const int pa = b > c ? b - c : c - b;                 // |p - a| with p = a + b - c
    const int pb = a > c ? a - c : c - a;                 // |p - b|
    const int sum = int(a) + int(b) - 2 * int(c);
    const int pc = sum < 0 ? -sum : sum;                  // |p - c|
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

// The code that reverses filters. tcVector: vector instructions (SSSE3) for Sub, Average and
// Paeth rows of 3- and 4-byte pixels, Paeth rows also taken two at a time, on the processors
// that have them. tcPlain: the loops of plain C++, on every machine. The program
// takes the vector code where the processor has it, deciding when it starts; both give the
// same bytes.
enum class TUnfilterCode { tcPlain, tcVector };
bool UnfilterCodeAvailable(TUnfilterCode code);
TUnfilterCode ChosenUnfilterCode();

// Reverses one row's filter in place. `row` is the scanline without its filter type byte;
// `prior` is the decoded row above, of the same length: all zeros for the first row of the
// image or of an interlace pass. `bpp` is the byte distance to the same sample of the pixel
// on the left (at least 1, also for 1-, 2- and 4-bit samples). `row` and `prior` must not
// overlap. Filter types above 4 leave the row unchanged.
void UnfilterRow(TFilterType filter, std::span<std::uint8_t> row, std::span<const std::uint8_t> prior,
                 std::size_t bpp);
// UnfilterRow with the given code (tcVector where unavailable: tcPlain).
void UnfilterRowWith(TUnfilterCode code, TFilterType filter, std::span<std::uint8_t> row,
                     std::span<const std::uint8_t> prior, std::size_t bpp);

// Reverses the Paeth filter of two consecutive rows at once: `first` against `prior`, then
// `second` against the decoded `first`; same result as two UnfilterRow calls. Photographs are
// nearly all Paeth rows, and one Paeth row is a chain of dependent steps from pixel to pixel;
// two rows side by side, the second a few pixels behind, make two independent chains.
void UnfilterPaethRows(std::span<std::uint8_t> first, std::span<std::uint8_t> second,
                       std::span<const std::uint8_t> prior, std::size_t bpp);
void UnfilterPaethRowsWith(TUnfilterCode code, std::span<std::uint8_t> first, std::span<std::uint8_t> second,
                           std::span<const std::uint8_t> prior, std::size_t bpp);

} // namespace Imaging
