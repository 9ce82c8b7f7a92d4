/*
 * Turns one row of a picture's pixel store into interleaved 8-bit grey or red, green, blue pixels,
 * with alpha when the picture can be transparent. The constructor reads the header once. It
 * settles the output format and fills a 256-entry colour table for palette stores and grey stores
 * below 8 bits, including palette transparency. Convert reads a row by colour type, looking up
 * indexed values in that table. It then overwrites the last channel with keyed-pixel alpha.
 */
#include "Imaging/PNGImage/StoreRows.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Imaging {

std::uint8_t TEightBitFormat::ColorType(bool alpha) const
{
    if (Grey)
        return alpha ? COLOR_GRAYSCALEALPHA : COLOR_GRAYSCALE;
    return alpha ? COLOR_RGBALPHA : COLOR_RGB;
}

TEightBitRows::TEightBitRows(const TPngImage& picture) : fKeyed(picture)
{
    const TChunkIHDR& header = picture.Header();
    fWidth = int(header.Width());
    fColorType = header.ColorType();
    fStorageDepth = header.StorageDepth();
    fFormat.Grey = fColorType == COLOR_GRAYSCALE || fColorType == COLOR_GRAYSCALEALPHA;
    // Keyed pixels count as alpha even without an alpha channel, so Channels() leaves room for the
    // byte Convert's keyed pass fills.
    fFormat.Alpha = fColorType == COLOR_GRAYSCALEALPHA || fColorType == COLOR_RGBALPHA || fKeyed.Any();

    if (fColorType == COLOR_GRAYSCALE && fStorageDepth < 8) {
        // The store holds the level (2-bit samples widened to 4 bits): spread over 0 .. 255.
        const unsigned top = (1u << fStorageDepth) - 1;
        // At depth 2, top is 3, so levels 0..3 become 0, 85, 170 and 255.
        for (unsigned i = 0; i <= top; ++i) {
            const auto grey = std::uint8_t(i * 255 / top);
            fColors[i] = {grey, grey, grey, 255};
        }
    }
    if (fColorType == COLOR_PALETTE) {
        // The colours of the store's palette.
        std::array<Platform::PALETTEENTRY, 256> entries{};
        // Without a palette handle every entry stays zero, so each index shows opaque black.
        if (header.ImagePalette())
            Platform::GetPaletteEntries(header.ImagePalette(), 0, 256, entries.data());
        for (std::size_t i = 0; i < 256; ++i)
            fColors[i] = {entries[i].peRed, entries[i].peGreen, entries[i].peBlue, 255};
        if (const auto* trns = picture.Chunks().FindChunk<TChunktRNS>()) {
            // The count is clamped so a longer transparency chunk cannot run past the 256 colours;
            // entries past its end keep 255.
            const std::size_t size = std::min<std::size_t>(trns->DataSize(), 256);
            for (std::size_t i = 0; i < size; ++i) {
                fColors[i][3] = trns->PaletteValues[i];
                fFormat.Alpha = fFormat.Alpha || trns->PaletteValues[i] < 255;
            }
        }
    }
}

void TEightBitRows::Convert(const TChunkIHDR& rows, std::int64_t line, int left, int count, std::uint8_t* out) const
{
    const std::uint8_t* main = rows.ScanlineOf(line);
    const int channels = fFormat.Channels();
    std::uint8_t* const first = out;
    switch (fColorType) {
    case COLOR_RGB:
    case COLOR_RGBALPHA: {
        const std::uint8_t* alpha = fColorType == COLOR_RGBALPHA ? rows.AlphaScanlineOf(line) + left : nullptr;
        const std::uint8_t* from = main + std::ptrdiff_t(left) * 3;
        for (int x = 0; x < count; ++x, from += 3, out += channels) {
            StoredToRGB(from, out);
            // A keyed picture has no alpha plane, so 255 is written here and the keyed pass below
            // may lower it.
            if (fFormat.Alpha)
                out[3] = alpha ? alpha[x] : 255;
        }
        break;
    }
    case COLOR_GRAYSCALE:
    case COLOR_GRAYSCALEALPHA: {
        const std::uint8_t* alpha = fColorType == COLOR_GRAYSCALEALPHA ? rows.AlphaScanlineOf(line) + left : nullptr;
        for (int x = 0; x < count; ++x, out += channels) {
            out[0] = fStorageDepth == 8 ? main[left + x] : fColors[PackedValue(main, left + x, fStorageDepth)][0];
            if (fFormat.Alpha)
                out[1] = alpha ? alpha[x] : 255;
        }
        break;
    }
    case COLOR_PALETTE:
        for (int x = 0; x < count; ++x, out += channels) {
            const unsigned index = PackedValue(main, left + x, fStorageDepth);
            // Copies Channels() bytes of the entry, so without Alpha only red, green and blue are
            // copied.
            std::memcpy(out, fColors[index].data(), std::size_t(channels));
        }
        break;
    default:
        break;
    }
    if (fKeyed.Any()) {
        // The keyed pixels of a grey or RGB picture: alpha 0 there, 255 elsewhere.
        std::vector<std::uint8_t> alpha(std::size_t(count), 255);
        fKeyed.ClearKeyed(rows, line, left, count, alpha.data());
        for (int x = 0; x < count; ++x)
            first[std::ptrdiff_t(x) * channels + channels - 1] = alpha[std::size_t(x)];
    }
}

} // namespace Imaging
