// The encoder's row filters and the per-row choice among the filters an image allows.
#pragma once

#include "Imaging/PNGImage/PngImage.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace Imaging {

// Index of the current row as converted from the store, beside the filter types 0..4.
constexpr std::size_t BUFFER = 5;

// The six row buffers of one save, each as long as a full-width row (filter byte excluded).
// Encode_Buffer[BUFFER] is the current row as converted from the store. Encode_Buffer
// [FILTER_NONE] is the previous row, all zero before the first row of the image or of an
// Adam7 pass; after a choice it holds the current row, which is also the row under type 0.
// Encode_Buffer[t] for t = 1..4 is the current row under filter t; it exists (non-empty)
// only when the filter set holds that filter.
using TEncodeBuffers = std::array<std::vector<std::uint8_t>, 6>;

// Buffers for rows of rowBytes bytes and the filters of the set, zero-filled.
TEncodeBuffers MakeEncodeBuffers(std::size_t rowBytes, TFilters filters);

// The forward filters. row and out must not overlap; prior is the previous row (zeros for the
// first row of the image or pass); bpp is the byte distance to the same sample of the pixel on
// the left (at least 1, also for packed samples). All arithmetic is modulo 256.
void FilterRowSub(std::span<const std::uint8_t> row, std::span<std::uint8_t> out, std::size_t bpp);
void FilterRowUp(std::span<const std::uint8_t> row, std::span<const std::uint8_t> prior,
                 std::span<std::uint8_t> out);
void FilterRowAverage(std::span<const std::uint8_t> row, std::span<const std::uint8_t> prior,
                      std::span<std::uint8_t> out, std::size_t bpp);
void FilterRowPaeth(std::span<const std::uint8_t> row, std::span<const std::uint8_t> prior,
                    std::span<std::uint8_t> out, std::size_t bpp);

// The repetition score of a filtered row: how many bytes from the third on equal one of the
// two bytes before them.
std::size_t RepetitionScore(std::span<const std::uint8_t> filtered);

// Filters the first rowBytes bytes of Encode_Buffer[BUFFER] under every filter of the set,
// moves it into Encode_Buffer[FILTER_NONE] and gives the filter type to write (0..4); the row
// to write is then Encode_Buffer[type]. A set of one filter gives that filter unscored; an
// empty set or {None} gives 0; otherwise the highest score wins, the lower type on equal scores,
// and 0 when every score is 0, whether or not None is in the set.
std::uint8_t FilterToEncode(TEncodeBuffers& Encode_Buffer, TFilters filters, std::size_t rowBytes,
                            std::size_t offset);

} // namespace Imaging
