#include "TileCutter/Pixels/PyramidDownsample.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace TileCutter {

using namespace Imaging;

namespace {

// Index or grey level of pixel x of a packed row (1 or 4 bits per pixel, leftmost pixel in the
// high bits).
inline unsigned PackedValue(const std::uint8_t* row, std::int64_t x, int depth)
{
    const std::uint64_t bit = std::uint64_t(x) * unsigned(depth);
    return (row[bit / 8] >> (8 - depth - int(bit % 8))) & ((1u << depth) - 1);
}

// One output pixel from n (1, 2 or 4) input pixels, Colours colour samples each, then alpha
// when Alpha.
template <int Colours, bool Alpha>
inline void ReducePixel(const std::uint8_t* const* pixels, unsigned n, std::uint8_t* out)
{
    if constexpr (!Alpha) {
        for (int c = 0; c < Colours; ++c) {
            unsigned sum = 0;
            for (unsigned i = 0; i < n; ++i)
                sum += pixels[i][c];
            out[c] = std::uint8_t((sum + n / 2) / n);
        }
    } else {
        unsigned opacity = 0;
        for (unsigned i = 0; i < n; ++i)
            opacity += pixels[i][Colours];
        out[Colours] = std::uint8_t((opacity + n / 2) / n);
        for (int c = 0; c < Colours; ++c) {
            if (opacity == 0) {
                out[c] = 0;
                continue;
            }
            unsigned weighted = 0;
            for (unsigned i = 0; i < n; ++i)
                weighted += unsigned(pixels[i][c]) * pixels[i][Colours];
            out[c] = std::uint8_t((weighted + opacity / 2) / opacity);
        }
    }
}

template <int Colours, bool Alpha>
void ReduceRowsOf(const std::uint8_t* above, const std::uint8_t* below, int width, std::uint8_t* out)
{
    constexpr int Channels = Colours + (Alpha ? 1 : 0);
    const int outWidth = (width + 1) / 2;
    for (int x = 0; x < outWidth; ++x) {
        const std::ptrdiff_t at = std::ptrdiff_t(2 * x) * Channels;
        const bool pair = 2 * x + 1 < width;
        const std::uint8_t* pixels[4];
        unsigned n = 0;
        pixels[n++] = above + at;
        if (pair)
            pixels[n++] = above + at + Channels;
        if (below) {
            pixels[n++] = below + at;
            if (pair)
                pixels[n++] = below + at + Channels;
        }
        ReducePixel<Colours, Alpha>(pixels, n, out + std::ptrdiff_t(x) * Channels);
    }
}

} // namespace

std::uint8_t TLevelFormat::ColorType(bool alpha) const
{
    if (Grey)
        return alpha ? COLOR_GRAYSCALEALPHA : COLOR_GRAYSCALE;
    return alpha ? COLOR_RGBALPHA : COLOR_RGB;
}

TLevelPixels::TLevelPixels(const TPngImage& picture) : fKeyed(picture)
{
    const TChunkIHDR& header = picture.Header();
    fWidth = int(header.Width());
    fColorType = header.ColorType();
    fStorageDepth = header.StorageDepth();
    fFormat.Grey = fColorType == COLOR_GRAYSCALE || fColorType == COLOR_GRAYSCALEALPHA;
    fFormat.Alpha = fColorType == COLOR_GRAYSCALEALPHA || fColorType == COLOR_RGBALPHA || fKeyed.Any();

    if (fColorType == COLOR_GRAYSCALE && fStorageDepth < 8) {
        // The store holds the level (2-bit samples widened to 4 bits): spread over 0 .. 255.
        const unsigned top = (1u << fStorageDepth) - 1;
        for (unsigned i = 0; i <= top; ++i) {
            const auto grey = std::uint8_t(i * 255 / top);
            fColors[i] = {grey, grey, grey, 255};
        }
    }
    if (fColorType == COLOR_PALETTE) {
        // The colours palette tiles carry: the entries of the store's palette.
        std::array<Platform::PALETTEENTRY, 256> entries{};
        if (header.ImagePalette())
            Platform::GetPaletteEntries(header.ImagePalette(), 0, 256, entries.data());
        for (std::size_t i = 0; i < 256; ++i)
            fColors[i] = {entries[i].peRed, entries[i].peGreen, entries[i].peBlue, 255};
        if (const auto* trns = picture.Chunks().FindChunk<TChunktRNS>()) {
            const std::size_t size = std::min<std::size_t>(trns->DataSize(), 256);
            for (std::size_t i = 0; i < size; ++i) {
                fColors[i][3] = trns->PaletteValues[i];
                fFormat.Alpha = fFormat.Alpha || trns->PaletteValues[i] < 255;
            }
        }
    }
}

void TLevelPixels::Convert(const TChunkIHDR& rows, std::int64_t line, int left, int count, std::uint8_t* out) const
{
    const std::uint8_t* main = rows.ScanlineOf(line);
    const int channels = fFormat.Channels();
    std::uint8_t* const first = out;
    switch (fColorType) {
    case COLOR_RGB:
    case COLOR_RGBALPHA: {
        const std::uint8_t* alpha = fColorType == COLOR_RGBALPHA ? rows.AlphaScanlineOf(line) + left : nullptr;
        const std::uint8_t* from = main + std::ptrdiff_t(left) * 3;   // blue, green, red
        for (int x = 0; x < count; ++x, from += 3, out += channels) {
            out[0] = from[2];
            out[1] = from[1];
            out[2] = from[0];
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
            const unsigned index = fStorageDepth == 8 ? main[left + x] : PackedValue(main, left + x, fStorageDepth);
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

void ReduceRows(std::span<const std::uint8_t> above, std::span<const std::uint8_t> below, int width,
                TLevelFormat format, std::uint8_t* out)
{
    const std::uint8_t* second = below.empty() ? nullptr : below.data();
    if (format.Grey) {
        if (format.Alpha)
            ReduceRowsOf<1, true>(above.data(), second, width, out);
        else
            ReduceRowsOf<1, false>(above.data(), second, width, out);
    } else {
        if (format.Alpha)
            ReduceRowsOf<3, true>(above.data(), second, width, out);
        else
            ReduceRowsOf<3, false>(above.data(), second, width, out);
    }
}

TLevelReducer::TLevelReducer(std::vector<std::array<int, 2>> levelSizes, TLevelFormat format, TLevelRowSink sink)
    : fSizes(std::move(levelSizes)), fFormat(format), fSink(std::move(sink)), fWaiting(fSizes.size()),
      fOutput(fSizes.size())
{
    const auto channels = std::size_t(format.Channels());
    for (std::size_t level = 0; level < fSizes.size(); ++level) {
        fOutput[level].resize(std::size_t(fSizes[level][0]) * channels);
        if (level > 0)
            fWaiting[level].resize(std::size_t(fSizes[level][0]) * channels);
    }
}

void TLevelReducer::Push(int y, std::span<const std::uint8_t> row)
{
    PushInto(int(fSizes.size()) - 1, y, row);
}

void TLevelReducer::PushInto(int level, int y, std::span<const std::uint8_t> row)
{
    if (level <= 0)
        return;
    const auto& size = fSizes[std::size_t(level)];
    const bool last = y + 1 == size[1];
    std::vector<std::uint8_t>& waiting = fWaiting[std::size_t(level)];
    if (y % 2 == 0 && !last) {
        std::copy(row.begin(), row.end(), waiting.begin());
        return;
    }
    const int below = level - 1;
    std::vector<std::uint8_t>& out = fOutput[std::size_t(below)];
    if (y % 2 == 0)
        ReduceRows(row, {}, size[0], fFormat, out.data());
    else
        ReduceRows(waiting, row, size[0], fFormat, out.data());
    fSink(below, y / 2, out);
    PushInto(below, y / 2, out);
}

std::unique_ptr<TPngImage> MakeLevelBand(TLevelFormat format, int width, int rows)
{
    return TPngImage::CreateBlank(format.ColorType(format.Alpha), 8, width, rows);
}

void StoreLevelRow(TLevelFormat format, std::span<const std::uint8_t> row, TPngImage& band, int line)
{
    const int channels = format.Channels();
    const int width = int(row.size()) / channels;
    const std::uint8_t* from = row.data();
    std::uint8_t* to = band.Scanline(line);
    std::uint8_t* alpha = format.Alpha ? band.AlphaScanline(line) : nullptr;
    if (format.Grey) {
        for (int x = 0; x < width; ++x, from += channels) {
            to[x] = from[0];
            if (alpha)
                alpha[x] = from[1];
        }
        return;
    }
    for (int x = 0; x < width; ++x, from += channels, to += 3) {   // the store holds blue, green, red
        to[0] = from[2];
        to[1] = from[1];
        to[2] = from[0];
        if (alpha)
            alpha[x] = from[3];
    }
}

std::unique_ptr<TPngImage> MakeLevelTile(const TPngImage& band, int bandTop, const Platform::TRect& rect,
                                         int fileWidth, int fileHeight)
{
    const TChunkIHDR& header = band.Header();
    const std::uint8_t bandType = header.ColorType();
    const bool bandAlpha = bandType == COLOR_GRAYSCALEALPHA || bandType == COLOR_RGBALPHA;
    const bool grey = bandType == COLOR_GRAYSCALE || bandType == COLOR_GRAYSCALEALPHA;
    const bool padded = fileWidth > rect.Width() || fileHeight > rect.Height();
    const bool alpha = bandAlpha || padded;
    auto tile = TPngImage::CreateBlank(alpha ? (grey ? COLOR_GRAYSCALEALPHA : COLOR_RGBALPHA) : bandType, 8,
                                       fileWidth, fileHeight);
    const int width = rect.Width();
    const std::size_t pixelBytes = grey ? 1 : 3;
    for (int y = 0; y < fileHeight; ++y) {
        std::uint8_t* opacity = alpha ? tile->AlphaScanline(y) : nullptr;
        if (opacity)
            std::memset(opacity, 0, std::size_t(fileWidth));
        if (y >= rect.Height())
            continue;
        const int line = rect.Top + y - bandTop;
        std::memcpy(tile->Scanline(y), band.Scanline(line) + std::size_t(rect.Left) * pixelBytes,
                    std::size_t(width) * pixelBytes);
        if (bandAlpha)
            std::memcpy(opacity, band.AlphaScanline(line) + rect.Left, std::size_t(width));
        else if (opacity)
            std::memset(opacity, 255, std::size_t(width));
    }
    return tile;
}

std::unique_ptr<TPngImage> PadTile(const TPngImage& tile, const TLevelPixels& pixels, int fileWidth, int fileHeight)
{
    const TChunkIHDR& header = tile.Header();
    const int width = int(header.Width());
    const int height = int(header.Height());
    const std::uint8_t colorType = header.ColorType();
    if (colorType == COLOR_GRAYSCALEALPHA || colorType == COLOR_RGBALPHA) {
        auto padded = TPngImage::CreateBlank(colorType, header.BitDepth(), fileWidth, fileHeight);
        const std::size_t rowBytes = std::size_t(width) * std::size_t(header.StorageDepth() / 8);
        for (int y = 0; y < fileHeight; ++y) {
            std::uint8_t* opacity = padded->AlphaScanline(y);
            std::memset(opacity, 0, std::size_t(fileWidth));
            if (y >= height)
                continue;
            std::memcpy(padded->Scanline(y), tile.Scanline(y), rowBytes);
            if (header.BitDepth() == 16)
                std::memcpy(padded->ExtraScanline(y), tile.ExtraScanline(y), rowBytes);
            std::memcpy(opacity, tile.AlphaScanline(y), std::size_t(width));
        }
        return padded;
    }
    // Palette and packed grey tiles have no room for transparent pixels of their own.
    const TLevelFormat format = pixels.Format();
    auto band = MakeLevelBand(format, width, height);
    std::vector<std::uint8_t> row(std::size_t(width) * std::size_t(format.Channels()));
    for (int y = 0; y < height; ++y) {
        pixels.Convert(header, y, 0, width, row.data());
        StoreLevelRow(format, row, *band, y);
    }
    return MakeLevelTile(*band, 0, Platform::Rect(0, 0, width, height), fileWidth, fileHeight);
}

} // namespace TileCutter
