/*
 * Reduces a pyramid's levels by averaging 2 x 2 pixel blocks as rows stream in, and turns level
 * rows into tile images. ReduceRows picks a template instance by grey or colour and by alpha,
 * ReduceRowsOf gathers up to four input pixels for each output pixel, and ReducePixel averages
 * them. TLevelReducer takes rows of the largest level and passes each one down through PushInto,
 * keeping one waiting even row per level and handing each finished row to the sink before feeding
 * it to the next smaller level. MakeLevelBand and StoreLevelRow gather level rows into an 8-bit
 * image, MakeLevelTile cuts a rectangle from it and pads it with transparent pixels, and PadTile
 * widens an existing tile the same way.
 */
#include "TileCutter/Pixels/PyramidDownsample.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace TileCutter {

using namespace Imaging;

namespace {

// One output pixel from n (1, 2 or 4) input pixels, Colours colour samples each, then alpha
// when Alpha.
template <int Colours, bool Alpha>
inline void ReducePixel(const std::uint8_t* const* pixels, unsigned n, std::uint8_t* out)
{
    // Without alpha each channel is the plain mean, rounded to nearest with halves up: samples 10
    // and 13 give (23 + 1) / 2 = 12.
    if constexpr (!Alpha) {
        for (int c = 0; c < Colours; ++c) {
            unsigned sum = 0;
            for (unsigned i = 0; i < n; ++i)
                sum += pixels[i][c];
            out[c] = std::uint8_t((sum + n / 2) / n);
        }
    } else {
        // Alpha is the mean of the alphas, and colours are weighted by opacity so transparent
        // pixels add no tint: colour 200 at alpha 255 beside colour 0 at alpha 0 gives alpha (255
        // + 1) / 2 = 128 and colour (51000 + 127) / 255 = 200.
        unsigned opacity = 0;
        for (unsigned i = 0; i < n; ++i)
            opacity += pixels[i][Colours];
        out[Colours] = std::uint8_t((opacity + n / 2) / n);
        for (int c = 0; c < Colours; ++c) {
            // When every input is fully transparent the colour is 0, which also keeps the division
            // below from dividing by zero.
            if (opacity == 0) {
                out[c] = 0;
                continue;
            }
            // At most 4 x 255 x 255 = 260100, well inside unsigned.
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
    // Output width is half rounded up: width 5 gives 3 output pixels, and x = 2 reads column 4
    // alone.
    const int outWidth = (width + 1) / 2;
    for (int x = 0; x < outWidth; ++x) {
        const std::ptrdiff_t at = std::ptrdiff_t(2 * x) * Channels;
        const bool pair = 2 * x + 1 < width;
        const std::uint8_t* pixels[4];
        unsigned n = 0;
        pixels[n++] = above + at;
        // pair is false only for the last output pixel of an odd width.
        if (pair)
            pixels[n++] = above + at + Channels;
        // A null below is the last row of an odd-height level, so only the above row is used.
        if (below) {
            pixels[n++] = below + at;
            if (pair)
                pixels[n++] = below + at + Channels;
        }
        ReducePixel<Colours, Alpha>(pixels, n, out + std::ptrdiff_t(x) * Channels);
    }
}

} // namespace

void ReduceRows(std::span<const std::uint8_t> above, std::span<const std::uint8_t> below, int width,
                TLevelFormat format, std::uint8_t* out)
{
    // An empty below span is passed on as null, so ReduceRowsOf reduces the above row alone; out
    // must hold (width + 1) / 2 pixels of the format's channels.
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

// Level 0 gets no waiting row because PushInto stops there. Each output row is the level's own
// width, which is the half rounded up that ReduceRows writes, given sizes built as the header
// requires.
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
    // Rows enter at the largest level, the last entry of fSizes.
    PushInto(int(fSizes.size()) - 1, y, row);
}

void TLevelReducer::PushInto(int level, int y, std::span<const std::uint8_t> row)
{
    if (level <= 0)
        return;
    const auto& size = fSizes[std::size_t(level)];
    const bool last = y + 1 == size[1];
    std::vector<std::uint8_t>& waiting = fWaiting[std::size_t(level)];
    // An even row that is not the last waits for its odd partner. Height 5: rows 0 and 2 wait,
    // rows 1 and 3 reduce with them into rows 0 and 1, and row 4 is last and reduces alone into
    // row 2.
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
    // The sink sees the row before the smaller levels do. This level's output buffer is rewritten
    // for its next row, so the sink must use or copy the row before it returns.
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
    // The pixel count comes from the row's length, so the row must hold whole pixels.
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
    for (int x = 0; x < width; ++x, from += channels, to += 3) {
        // Colour samples go through RGBToStored into the band's three bytes per pixel, and alpha
        // goes to the separate alpha plane.
        RGBToStored(from, to);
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
    // The tile is padded when the file is larger than the rectangle, for example a 100 x 60 last
    // tile written as 256 x 256.
    const bool padded = fileWidth > rect.Width() || fileHeight > rect.Height();
    const bool alpha = bandAlpha || padded;
    auto tile = TPngImage::CreateBlank(alpha ? (grey ? COLOR_GRAYSCALEALPHA : COLOR_RGBALPHA) : bandType, 8,
                                       fileWidth, fileHeight);
    const int width = rect.Width();
    const std::size_t pixelBytes = grey ? 1 : 3;
    for (int y = 0; y < fileHeight; ++y) {
        // Each alpha row is zeroed first, so the padding stays fully transparent. Rows below the
        // rectangle skip the copy.
        std::uint8_t* opacity = alpha ? tile->AlphaScanline(y) : nullptr;
        if (opacity)
            std::memset(opacity, 0, std::size_t(fileWidth));
        if (y >= rect.Height())
            continue;
        // The rectangle's row in the level becomes a row of the band, which starts at level row
        // bandTop.
        const int line = rect.Top + y - bandTop;
        std::memcpy(tile->Scanline(y), band.Scanline(line) + std::size_t(rect.Left) * pixelBytes,
                    std::size_t(width) * pixelBytes);
        // A band without alpha marks the copied pixels fully opaque with 255.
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
        // The main plane's row bytes use StorageDepth / 8 bytes per pixel. For 16-bit samples the
        // extra plane holding the low bytes is copied with the same length.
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
    // The tile's own rows are turned back into 8-bit level pixels through pixels.Convert. They are
    // then cut like any level tile, with bandTop 0.
    auto band = MakeLevelBand(format, width, height);
    std::vector<std::uint8_t> row(std::size_t(width) * std::size_t(format.Channels()));
    for (int y = 0; y < height; ++y) {
        pixels.Convert(header, y, 0, width, row.data());
        StoreLevelRow(format, row, *band, y);
    }
    return MakeLevelTile(*band, 0, Platform::Rect(0, 0, width, height), fileWidth, fileHeight);
}

} // namespace TileCutter
