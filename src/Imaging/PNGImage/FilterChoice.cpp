/*
 * Filters one row for the encoder and picks which filtered form to write. MakeEncodeBuffers sizes
 * the row buffers once per save. The caller then converts each row into the BUFFER slot and calls
 * FilterToEncode, which runs every allowed filter into its own buffer, moves the row into the None
 * slot and scores the candidates. Calls must follow row order, because each call reads the
 * previous row from the None slot left by the call before it.
 */
#include "Imaging/PNGImage/FilterChoice.h"

#include "Imaging/PNGImage/Filters.h"

#include <algorithm>

namespace Imaging {

namespace {

// The mask that filters.Bits() is compared with to tell whether a set holds only that one filter.
constexpr std::uint8_t Bit(TFilter filter)
{
    return std::uint8_t(1u << unsigned(filter));
}

} // namespace

TEncodeBuffers MakeEncodeBuffers(std::size_t rowBytes, TFilters filters)
{
    TEncodeBuffers buffers;
    // These two slots are always made, because FilterToEncode builds its row and prior spans over
    // them whatever the set holds.
    buffers[BUFFER].assign(rowBytes, 0);
    buffers[FILTER_NONE].assign(rowBytes, 0);
    for (std::size_t type = FILTER_SUB; type <= FILTER_PAETH; ++type)
        if (filters.Contains(TFilter(type)))
            buffers[type].assign(rowBytes, 0);
    return buffers;
}

// The hot loop of the default settings: no dependency from one byte to the next, so the
// compiler vectorises it.
void FilterRowSub(std::span<const std::uint8_t> row, std::span<std::uint8_t> out, std::size_t bpp)
{
    const std::size_t n = row.size();
    // Bytes with no left neighbour are copied as they are. The min keeps a row shorter than one
    // pixel in range: with bpp 3 and n 2, head is 2 and the second loop never runs.
    const std::size_t head = std::min(bpp, n);
    const std::uint8_t* x = row.data();
    std::uint8_t* f = out.data();
    for (std::size_t i = 0; i < head; ++i)
        f[i] = x[i];
    for (std::size_t i = head; i < n; ++i)
        f[i] = std::uint8_t(x[i] - x[i - bpp]);
}

void FilterRowUp(std::span<const std::uint8_t> row, std::span<const std::uint8_t> prior,
                 std::span<std::uint8_t> out)
{
    const std::size_t n = row.size();
    for (std::size_t i = 0; i < n; ++i)
        out[i] = std::uint8_t(row[i] - prior[i]);
}

void FilterRowAverage(std::span<const std::uint8_t> row, std::span<const std::uint8_t> prior,
                      std::span<std::uint8_t> out, std::size_t bpp)
{
    const std::size_t n = row.size();
    const std::size_t head = std::min(bpp, n);
    for (std::size_t i = 0; i < head; ++i)
        out[i] = std::uint8_t(row[i] - prior[i] / 2);
    for (std::size_t i = head; i < n; ++i)
        out[i] = std::uint8_t(row[i] - (unsigned(row[i - bpp]) + prior[i]) / 2);
}

void FilterRowPaeth(std::span<const std::uint8_t> row, std::span<const std::uint8_t> prior,
                    std::span<std::uint8_t> out, std::size_t bpp)
{
    const std::size_t n = row.size();
    const std::size_t head = std::min(bpp, n);
    // Without a left neighbour the predictor is always the byte above.
    for (std::size_t i = 0; i < head; ++i)
        out[i] = std::uint8_t(row[i] - prior[i]);
    for (std::size_t i = head; i < n; ++i)
        out[i] = std::uint8_t(row[i] - PaethPredictor(row[i - bpp], prior[i], prior[i - bpp]));
}

std::size_t RepetitionScore(std::span<const std::uint8_t> filtered)
{
    std::size_t run = 0;
    for (std::size_t j = 2; j < filtered.size(); ++j)
        run += std::size_t(filtered[j] == filtered[j - 1]) | std::size_t(filtered[j] == filtered[j - 2]);
    return run;
}

std::uint8_t FilterToEncode(TEncodeBuffers& Encode_Buffer, TFilters filters, std::size_t rowBytes,
                            std::size_t offset)
{
    const std::span<const std::uint8_t> row(Encode_Buffer[BUFFER].data(), rowBytes);
    const std::span<const std::uint8_t> prior(Encode_Buffer[FILTER_NONE].data(), rowBytes);
    const auto out = [&](std::uint8_t type) { return std::span<std::uint8_t>(Encode_Buffer[type].data(), rowBytes); };

    if (filters.Contains(TFilter::pfSub))
        FilterRowSub(row, out(FILTER_SUB), offset);
    if (filters.Contains(TFilter::pfUp))
        FilterRowUp(row, prior, out(FILTER_UP));
    if (filters.Contains(TFilter::pfAverage))
        FilterRowAverage(row, prior, out(FILTER_AVERAGE), offset);
    if (filters.Contains(TFilter::pfPaeth))
        FilterRowPaeth(row, prior, out(FILTER_PAETH), offset);

    // With Sub alone nothing reads the previous row and the row under None is never written,
    // so the default settings skip this copy.
    if (filters.Bits() != Bit(TFilter::pfSub))
        std::copy_n(row.data(), rowBytes, Encode_Buffer[FILTER_NONE].data());

    // Nothing to choose here, and the None slot already holds the current row.
    if (filters.Empty() || filters.Bits() == Bit(TFilter::pfNone))
        return FILTER_NONE;

    std::uint8_t result = FILTER_NONE;
    std::size_t longestRun = 0;
    for (std::uint8_t type = FILTER_NONE; type <= FILTER_PAETH; ++type) {
        if (!filters.Contains(TFilter(type)))
            continue;
        if (filters.Bits() == Bit(TFilter(type)))
            return type;
        const std::size_t run = RepetitionScore(out(type));
        if (run > longestRun) {
            result = type;
            longestRun = run;
        }
    }
    return result;
}

} // namespace Imaging
