/*
 * Builds the reference images that the pyramid tests compare against, working from the raw samples
 * libpng decodes. ReferencePicture turns any PNG into level pixels, grey or colour, with an alpha
 * channel only when the file can hold transparency. ReferenceReduce makes the next smaller level
 * with plain per-pixel arithmetic. Difference reports the first mismatch and how many samples
 * differ. ShownPixels gives instead the 8-bit RGBA a viewer would show, with no gamma table.
 */
#include "PyramidReference.h"

#include <cmath>
#include <sstream>
#include <utility>

namespace PyramidTests {

using TileTests::TRawImage;

TLevelImage ReferencePicture(const TRawImage& source)
{
    // The gamma table is applied only to RGB and palette colours; grey samples are taken as they
    // are.
    const TileTests::TGamma gamma = TileTests::StoreTable(source);
    const int type = source.ColorType, depth = source.BitDepth;
    const auto byte = [&](int value) { return depth == 16 ? value >> 8 : value; };
    // A transparent key counts only if some sample could equal it: at 2 bits a grey key must be
    // below 4, at 8 bits each RGB part must be below 256, and at 16 bits any key fits.
    bool keyFits = false;
    if (source.HasKey && type == 0)
        keyFits = depth == 16 || source.KeyGrey < (1 << depth);
    if (source.HasKey && type == 2)
        keyFits = depth == 16 || (source.KeyRed < 256 && source.KeyGreen < 256 && source.KeyBlue < 256);
    bool paletteAlpha = false;
    for (const std::uint8_t a : source.PaletteAlpha)
        paletteAlpha = paletteAlpha || a < 255;

    TLevelImage image;
    image.Grey = type == 0 || type == 4;
    // A palette whose transparency entries are all 255 stays without alpha.
    image.Alpha = type == 4 || type == 6 || paletteAlpha || keyFits;
    image.Resize(source.Width, source.Height);
    for (int y = 0; y < source.Height; ++y)
        for (int x = 0; x < source.Width; ++x) {
            int alpha = 255;
            switch (type) {
            case 0: {
                const int v = source.At(x, y, 0);
                // Grey under 8 bits is stretched to 0 .. 255: at 2 bits, value 2 gives 2 * 255 / 3
                // = 170. At 16 bits, only the high byte is kept.
                image.At(x, y, 0) = depth >= 8 ? byte(v) : v * 255 / ((1 << depth) - 1);
                // The key is compared with the raw sample, before any scaling.
                if (keyFits && v == source.KeyGrey)
                    alpha = 0;
                break;
            }
            case 2:
                for (int c = 0; c < 3; ++c)
                    image.At(x, y, c) = gamma[std::size_t(byte(source.At(x, y, c)))];
                if (keyFits && source.At(x, y, 0) == source.KeyRed && source.At(x, y, 1) == source.KeyGreen &&
                    source.At(x, y, 2) == source.KeyBlue)
                    alpha = 0;
                break;
            case 3: {
                const std::size_t i = source.At(x, y, 0);
                for (std::size_t c = 0; c < 3; ++c)
                    image.At(x, y, int(c)) = gamma[source.Palette[3 * i + c]];
                // Palette entries past the end of the transparency list are opaque.
                alpha = i < source.PaletteAlpha.size() ? source.PaletteAlpha[i] : 255;
                break;
            }
            case 4:
                image.At(x, y, 0) = byte(source.At(x, y, 0));
                alpha = byte(source.At(x, y, 1));
                break;
            default:
                for (int c = 0; c < 3; ++c)
                    image.At(x, y, c) = gamma[std::size_t(byte(source.At(x, y, c)))];
                alpha = byte(source.At(x, y, 3));
                break;
            }
            if (image.Alpha)
                image.At(x, y, image.Channels() - 1) = alpha;
        }
    return image;
}

TLevelImage ReferenceReduce(const TLevelImage& above)
{
    TLevelImage below;
    below.Grey = above.Grey;
    below.Alpha = above.Alpha;
    // Halves round up, so an odd side keeps its last pixel: 5 gives 3, and 1 gives 1.
    below.Resize((above.Width + 1) / 2, (above.Height + 1) / 2);
    const int colours = above.Grey ? 1 : 3;
    const auto round = [](double value) { return int(std::floor(value + 0.5)); };
    for (int y = 0; y < below.Height; ++y)
        for (int x = 0; x < below.Width; ++x) {
            // Collects up to four source pixels that lie inside the level: 2 on a last odd column
            // or row, and 1 at an odd corner.
            std::vector<std::pair<int, int>> from;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                    if (2 * x + dx < above.Width && 2 * y + dy < above.Height)
                        from.emplace_back(2 * x + dx, 2 * y + dy);
            const double n = double(from.size());
            double opacity = 0;
            for (const auto& [fx, fy] : from)
                opacity += above.Alpha ? above.At(fx, fy, colours) : 255;
            for (int c = 0; c < colours; ++c) {
                double sum = 0;
                for (const auto& [fx, fy] : from)
                    sum += above.At(fx, fy, c) * (above.Alpha ? above.At(fx, fy, colours) : 1);
                // With alpha, each colour is weighted by opacity and divided by the total, so a
                // transparent pixel adds nothing and an all-transparent block gets colour 0.
                // Without alpha, it is the plain mean of n samples. Rounding is half up: 1.5 gives
                // 2.
                below.At(x, y, c) = above.Alpha ? (opacity == 0 ? 0 : round(sum / opacity)) : round(sum / n);
            }
            if (above.Alpha)
                below.At(x, y, colours) = round(opacity / n);
        }
    return below;
}

std::string Difference(const TLevelImage& expected, const TLevelImage& actual)
{
    // A shape mismatch is reported without comparing samples, because the sizes or channel counts
    // would not line up.
    if (expected.Width != actual.Width || expected.Height != actual.Height || expected.Grey != actual.Grey ||
        expected.Alpha != actual.Alpha)
        return "different shape";
    int differences = 0;
    std::ostringstream first;
    for (int y = 0; y < expected.Height; ++y)
        for (int x = 0; x < expected.Width; ++x)
            for (int c = 0; c < expected.Channels(); ++c)
                if (expected.At(x, y, c) != actual.At(x, y, c) && differences++ == 0)
                    first << "sample " << c << " at (" << x << ", " << y << "): expected " << expected.At(x, y, c)
                          << ", got " << actual.At(x, y, c);
    if (differences == 0)
        return {};
    return first.str() + " (" + std::to_string(differences) + " samples differ)";
}


TLevelImage ShownPixels(const TRawImage& file)
{
    const int type = file.ColorType, depth = file.BitDepth;
    // Unlike ReferencePicture, this stretches every depth under 8 bits, and it uses no gamma
    // table.
    const auto byte = [&](int value) { return depth == 16 ? value >> 8 : depth < 8 ? value * 255 / ((1 << depth) - 1) : value; };
    TLevelImage shown;
    shown.Alpha = true;
    shown.Resize(file.Width, file.Height);
    for (int y = 0; y < file.Height; ++y)
        for (int x = 0; x < file.Width; ++x) {
            // Starts as opaque black; every pixel ends up with four channels, whatever the file's
            // type.
            int rgba[4] = {0, 0, 0, 255};
            switch (type) {
            case 0:
            case 4:
                rgba[0] = rgba[1] = rgba[2] = byte(file.At(x, y, 0));
                if (type == 4)
                    rgba[3] = byte(file.At(x, y, 1));
                else if (file.HasKey && file.At(x, y, 0) == file.KeyGrey)
                    rgba[3] = 0;
                break;
            case 3: {
                const std::size_t i = file.At(x, y, 0);
                for (std::size_t c = 0; c < 3; ++c)
                    rgba[c] = file.Palette[3 * i + c];
                rgba[3] = i < file.PaletteAlpha.size() ? file.PaletteAlpha[i] : 255;
                break;
            }
            default:
                for (int c = 0; c < 3; ++c)
                    rgba[c] = byte(file.At(x, y, c));
                if (type == 6)
                    rgba[3] = byte(file.At(x, y, 3));
                else if (file.HasKey && file.At(x, y, 0) == file.KeyRed && file.At(x, y, 1) == file.KeyGreen &&
                         file.At(x, y, 2) == file.KeyBlue)
                    rgba[3] = 0;
                break;
            }
            for (int c = 0; c < 4; ++c)
                shown.At(x, y, c) = rgba[c];
        }
    return shown;
}

} // namespace PyramidTests
