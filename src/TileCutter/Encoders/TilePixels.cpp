/*
 * Turns a tile into packed 8-bit rows that an encoder takes, composes such rows over a background
 * for formats without alpha, and tells whether a tile would show nothing. The returned TTilePixels
 * points into the caller's buffer, so that buffer must outlive it and must not be resized while it
 * is used. ShowsNothing builds both sets of rows in temporary vectors.
 */
#include "TileCutter/Encoders/TilePixels.h"

#include "TileCutter/Pixels/PyramidDownsample.h"
#include "TileCutter/Pixels/TileTypes.h"

namespace TileCutter {

TTilePixels TilePixels(const Imaging::TPngImage& tile, std::vector<std::uint8_t>& buffer)
{
    const TLevelPixels levelPixels(tile);
    const TLevelFormat format = levelPixels.Format();
    TTilePixels pixels;
    pixels.Width = int(tile.Header().Width());
    pixels.Height = int(tile.Header().Height());
    pixels.Grey = format.Grey;
    pixels.Alpha = format.Alpha;
    // Rows are packed with no padding, so row y starts rowBytes × y bytes into the buffer.
    const std::size_t rowBytes = std::size_t(pixels.Width) * std::size_t(format.Channels());
    buffer.resize(rowBytes * std::size_t(pixels.Height));
    for (int y = 0; y < pixels.Height; ++y)
        levelPixels.Convert(tile.Header(), y, 0, pixels.Width, buffer.data() + rowBytes * std::size_t(y));
    if (pixels.Alpha) {
        const int channels = format.Channels();
        // Alpha is the last sample of each pixel; the scan stops at the first value below 255.
        for (std::size_t at = std::size_t(channels - 1); at < buffer.size(); at += std::size_t(channels))
            if (buffer[at] != 255) {
                pixels.Transparent = true;
                break;
            }
    }
    pixels.Rows = buffer.data();
    return pixels;
}

TTilePixels OverBackground(const TTilePixels& pixels, TRgb background, std::vector<std::uint8_t>& buffer)
{
    TTilePixels over = pixels;
    over.Alpha = false;
    over.Transparent = false;
    // The result stays grey only when composing brings in no colour: either no pixel is
    // transparent, or the background itself is grey.
    over.Grey = pixels.Grey && (!pixels.Transparent || background.Grey());
    const int from = pixels.Channels(), to = over.Channels();
    const std::size_t count = std::size_t(pixels.Width) * std::size_t(pixels.Height);
    buffer.resize(count * std::size_t(to));
    const std::uint8_t back[3] = {background.Red, background.Green, background.Blue};
    const std::uint8_t* in = pixels.Rows;
    std::uint8_t* out = buffer.data();
    for (std::size_t n = 0; n < count; ++n, in += from, out += to) {
        // Without alpha, every pixel counts as opaque and its sample is kept. With rounding,
        // sample 200 at alpha 128 over 255 gives (25600 + 32385 + 127) / 255 = 227.
        const unsigned alpha = pixels.Alpha ? in[from - 1] : 255;
        for (int c = 0; c < to; ++c) {
            // A grey source gives its single sample to every output channel.
            const unsigned sample = in[pixels.Grey ? 0 : c];
            out[c] = std::uint8_t((sample * alpha + unsigned(back[c]) * (255 - alpha) + 127) / 255);
        }
    }
    over.Rows = buffer.data();
    return over;
}

bool ShowsNothing(const Imaging::TPngImage& tile, const TTileEncoder& format, const TEncodeSettings& settings)
{
    // A fully transparent tile shows nothing in any format; with alpha, nothing else counts as
    // empty.
    if (FullyTransparent(tile))
        return true;
    if (format.HasAlpha())
        return false;
    std::vector<std::uint8_t> shown, composed;
    const TTilePixels over = OverBackground(TilePixels(tile, shown), settings.Background, composed);
    const TRgb back = settings.Background;
    const std::uint8_t colour[3] = {back.Red, back.Green, back.Blue};
    const int channels = over.Channels();
    const std::size_t count = std::size_t(over.Width) * std::size_t(over.Height);
    // Without alpha, the tile shows nothing only when every composed pixel equals the background
    // colour.
    for (std::size_t n = 0; n < count; ++n)
        for (int c = 0; c < channels; ++c)
            if (over.Rows[n * std::size_t(channels) + std::size_t(c)] != colour[c])
                return false;
    return true;
}

} // namespace TileCutter
