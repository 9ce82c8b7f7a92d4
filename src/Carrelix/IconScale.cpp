// carrelix-icon-scale: writes the program's icon at a smaller size for the desktop's icon theme.
// Usage: carrelix-icon-scale SOURCE.png SIZE OUTPUT.png
// The source is square and SIZE divides its side: each output pixel is the average of a block
// of source pixels, colours weighted by their opacity so that transparent pixels lend no colour.
#include "Imaging/PNGImage/PngImage.h"

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string_view>

namespace {

// Prints the text after the program's name and returns 1, which each failing path in main returns
// as the exit status.
int Fail(std::string_view text)
{
    std::cerr << "carrelix-icon-scale : " << text << '\n';
    return 1;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 4)
        return Fail("usage : carrelix-icon-scale SOURCE.png TAILLE SORTIE.png");
    const std::string_view sizeText = argv[2];
    int size = 0;
    // The whole argument must parse: "16px" stops early, and "-16" or "0" fail the size < 1 test.
    const auto [end, status] = std::from_chars(sizeText.data(), sizeText.data() + sizeText.size(), size);
    if (status != std::errc() || end != sizeText.data() + sizeText.size() || size < 1)
        return Fail("taille incorrecte");
    try {
        const Imaging::TPngComponent pngComponent;
        Imaging::TPngImage source;
        source.LoadFromFile(std::filesystem::path(argv[1]));
        const int side = source.Width();
        // A 256-pixel source with SIZE 32 gives 8 × 8 blocks; SIZE 48 leaves 256 % 48 = 16 and is
        // refused.
        if (side != source.Height() || side % size != 0)
            return Fail("l'icône doit être carrée et sa taille un multiple de la taille demandée");
        const int block = side / size;
        const auto icon = Imaging::TPngImage::CreateBlank(Imaging::COLOR_RGBALPHA, 8, size, size);
        for (int y = 0; y < size; ++y) {
            std::uint8_t* alphaRow = icon->AlphaScanline(y);
            for (int x = 0; x < size; ++x) {
                std::uint64_t red = 0, green = 0, blue = 0, alpha = 0;
                for (int sy = y * block; sy < (y + 1) * block; ++sy) {
                    const std::uint8_t* sourceAlpha = source.AlphaScanline(sy);
                    for (int sx = x * block; sx < (x + 1) * block; ++sx) {
                        const Platform::TColor colour = source.Pixels(sx, sy);
                        // Without an alpha scanline, every pixel weighs 255, as if fully opaque.
                        const std::uint64_t weight = sourceAlpha ? sourceAlpha[sx] : 255;
                        red += (colour & 0xFF) * weight;
                        green += ((colour >> 8) & 0xFF) * weight;
                        blue += ((colour >> 16) & 0xFF) * weight;
                        alpha += weight;
                    }
                }
                const std::uint64_t count = std::uint64_t(block) * block;
                const auto average = [alpha](std::uint64_t sum) {
                    // Rounded division by the total opacity: red 200 at alpha 255 beside red 0 at
                    // alpha 0 gives (51000 + 127) / 255 = 200. A wholly transparent block gets
                    // black.
                    return alpha == 0 ? 0u : unsigned((sum + alpha / 2) / alpha);
                };
                icon->SetPixels(x, y, Platform::TColor(average(red) | average(green) << 8 | average(blue) << 16));
                // The alpha is the rounded mean over the block: one opaque pixel in a 2 × 2 block
                // gives (255 + 2) / 4 = 64.
                alphaRow[x] = std::uint8_t((alpha + count / 2) / count);
            }
        }
        icon->SaveToFile(std::filesystem::path(argv[3]));
    } catch (const std::exception& error) {
        return Fail(error.what());
    }
    return 0;
}
