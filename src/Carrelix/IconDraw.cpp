// carrelix-icon-draw: draws the program's icon, a landscape cut into a grid of tiles, at any size
// for the desktop's icon theme, or as a scalable SVG. Every size comes from the one drawing
// below, so the sizes stay in step.
// Usage: carrelix-icon-draw SIZE OUTPUT.png
//        carrelix-icon-draw --svg OUTPUT.svg
//
// The drawing, in scene units (0 to 1 across the tiles): a sky that lightens towards the
// horizon, a sun, a hill whose top is a quadratic curve, grass that darkens downwards. The
// tiles sit on whole pixels so that their edges and the gaps between them stay sharp; small
// icons (24 pixels and less) show 2 x 2 tiles, larger ones 3 x 3, so that the grid and the sun
// can still be told apart at 16 pixels. Each tile has a border of its own colours darkened.
#include "Imaging/PNGImage/PngImage.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

namespace {

struct TRgb {
    double Red, Green, Blue;
};

TRgb Mix(const TRgb& a, const TRgb& b, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return {a.Red + (b.Red - a.Red) * t, a.Green + (b.Green - a.Green) * t, a.Blue + (b.Blue - a.Blue) * t};
}

// The drawing's colours (0 to 255) and shapes, shared by the pixels and the SVG.
constexpr TRgb SkyTop{40, 110, 205}, SkyHorizon{110, 190, 240};
constexpr TRgb Sun{255, 205, 40};
constexpr TRgb GrassTop{70, 175, 70}, GrassBottom{25, 110, 45};
constexpr double SunX = 0.70, SunY = 0.21, SunRadius = 0.12;
// The hill's top: from (0, HillLeft) to (1, HillRight), pulled up towards HillPull.
constexpr double HillLeft = 0.64, HillPull = 0.40, HillRight = 0.56;
constexpr double HillHighest = 0.40;   // where the grass gradient starts
constexpr double BorderDarkening = 0.38;

// A quadratic curve whose control points lie at x = 0, 1/2, 1 has x(t) = t.
double HillTop(double u)
{
    return (1 - u) * (1 - u) * HillLeft + 2 * u * (1 - u) * HillPull + u * u * HillRight;
}

TRgb Scene(double u, double v)
{
    if ((u - SunX) * (u - SunX) + (v - SunY) * (v - SunY) <= SunRadius * SunRadius)
        return Sun;
    if (v >= HillTop(u))
        return Mix(GrassTop, GrassBottom, (v - HillHighest) / (1 - HillHighest));
    return Mix(SkyTop, SkyHorizon, v / HillLeft);
}

// The tiles on the pixel grid of a size x size icon: count across and down, their side, the gap
// between them, the border inside each, and where the first begins (across and down alike).
struct TLayout {
    int Count, Tile, Gap, Border, Offset;
    int Extent() const { return Count * Tile + (Count - 1) * Gap; }
};

TLayout Layout(int size)
{
    TLayout layout{};
    layout.Count = size <= 24 ? 2 : 3;
    layout.Gap = std::max(1, int(std::lround(size / 16.0)));
    layout.Border = std::max(1, int(std::lround(size / 48.0)));
    // A margin of 1/32 of the side, none at 16 pixels where every pixel counts.
    const int inside = size - 2 * (size / 32);
    layout.Tile = (inside - (layout.Count - 1) * layout.Gap) / layout.Count;
    layout.Offset = (size - layout.Extent()) / 2;
    return layout;
}

// The colour of point (x, y) of the icon in pixels, or false where no tile covers it.
bool IconPoint(const TLayout& layout, double x, double y, TRgb& colour)
{
    const double step = layout.Tile + layout.Gap;
    const double px = x - layout.Offset, py = y - layout.Offset;
    if (px < 0 || py < 0)
        return false;
    const int column = int(px / step), row = int(py / step);
    const double inX = px - column * step, inY = py - row * step;
    if (column >= layout.Count || row >= layout.Count || inX >= layout.Tile || inY >= layout.Tile)
        return false;
    colour = Scene(px / layout.Extent(), py / layout.Extent());
    const bool border = inX < layout.Border || inY < layout.Border || inX >= layout.Tile - layout.Border ||
                        inY >= layout.Tile - layout.Border;
    if (border)
        colour = Mix(colour, TRgb{0, 0, 0}, BorderDarkening);
    return true;
}

void WritePng(int size, const std::filesystem::path& output)
{
    const TLayout layout = Layout(size);
    constexpr int Samples = 8;   // per pixel across and down
    const auto icon = Imaging::TPngImage::CreateBlank(Imaging::COLOR_RGBALPHA, 8, size, size);
    for (int y = 0; y < size; ++y) {
        std::uint8_t* alphaRow = icon->AlphaScanline(y);
        for (int x = 0; x < size; ++x) {
            TRgb sum{0, 0, 0};
            int covered = 0;
            for (int sy = 0; sy < Samples; ++sy)
                for (int sx = 0; sx < Samples; ++sx) {
                    TRgb colour{};
                    if (IconPoint(layout, x + (sx + 0.5) / Samples, y + (sy + 0.5) / Samples, colour)) {
                        sum = {sum.Red + colour.Red, sum.Green + colour.Green, sum.Blue + colour.Blue};
                        ++covered;
                    }
                }
            const auto channel = [covered](double total) {
                return covered == 0 ? 0u : unsigned(std::lround(total / covered));
            };
            icon->SetPixels(x, y, Platform::TColor(channel(sum.Red) | channel(sum.Green) << 8 | channel(sum.Blue) << 16));
            alphaRow[x] = std::uint8_t(std::lround(255.0 * covered / (Samples * Samples)));
        }
    }
    icon->SaveToFile(output);
}

std::string Hex(const TRgb& colour)
{
    static constexpr char Digits[] = "0123456789abcdef";
    std::string text = "#";
    for (const double value : {colour.Red, colour.Green, colour.Blue}) {
        const int byte = int(std::lround(value));
        text += Digits[byte >> 4];
        text += Digits[byte & 15];
    }
    return text;
}

// The 256 pixel layout drawn with shapes: the scene clipped to the tiles, then the borders.
void WriteSvg(const std::filesystem::path& output)
{
    const TLayout layout = Layout(256);
    const double extent = layout.Extent();
    const auto at = [&](double scene) { return std::to_string(layout.Offset + scene * extent); };
    std::string tiles, borders;
    for (int column = 0; column < layout.Count; ++column)
        for (int row = 0; row < layout.Count; ++row) {
            const int x = layout.Offset + column * (layout.Tile + layout.Gap);
            const int y = layout.Offset + row * (layout.Tile + layout.Gap);
            tiles += "    <rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"" +
                     std::to_string(layout.Tile) + "\" height=\"" + std::to_string(layout.Tile) + "\"/>\n";
            const double half = layout.Border / 2.0;
            borders += "  <rect x=\"" + std::to_string(x + half) + "\" y=\"" + std::to_string(y + half) + "\" width=\"" +
                       std::to_string(layout.Tile - layout.Border) + "\" height=\"" +
                       std::to_string(layout.Tile - layout.Border) + "\"/>\n";
        }
    std::ofstream svg(output, std::ios::binary);
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 256 256\">\n"
        << "  <defs>\n"
        << "    <linearGradient id=\"ciel\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" y1=\"" << at(0) << "\" x2=\"0\" y2=\""
        << at(HillLeft) << "\"><stop offset=\"0\" stop-color=\"" << Hex(SkyTop) << "\"/><stop offset=\"1\" stop-color=\""
        << Hex(SkyHorizon) << "\"/></linearGradient>\n"
        << "    <linearGradient id=\"herbe\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" y1=\"" << at(HillHighest)
        << "\" x2=\"0\" y2=\"" << at(1) << "\"><stop offset=\"0\" stop-color=\"" << Hex(GrassTop)
        << "\"/><stop offset=\"1\" stop-color=\"" << Hex(GrassBottom) << "\"/></linearGradient>\n"
        << "    <clipPath id=\"cases\">\n" << tiles << "    </clipPath>\n"
        << "  </defs>\n"
        << "  <g clip-path=\"url(#cases)\">\n"
        << "    <rect x=\"" << at(0) << "\" y=\"" << at(0) << "\" width=\"" << extent << "\" height=\"" << extent
        << "\" fill=\"url(#ciel)\"/>\n"
        << "    <circle cx=\"" << at(SunX) << "\" cy=\"" << at(SunY) << "\" r=\"" << SunRadius * extent << "\" fill=\""
        << Hex(Sun) << "\"/>\n"
        << "    <path d=\"M " << at(0) << ' ' << at(HillLeft) << " Q " << at(0.5) << ' ' << at(HillPull) << ' ' << at(1)
        << ' ' << at(HillRight) << " L " << at(1) << ' ' << at(1) << " L " << at(0) << ' ' << at(1)
        << " Z\" fill=\"url(#herbe)\"/>\n"
        << "  </g>\n"
        << "  <g fill=\"none\" stroke=\"#000000\" stroke-opacity=\"" << BorderDarkening << "\" stroke-width=\""
        << layout.Border << "\">\n"
        << borders << "  </g>\n"
        << "</svg>\n";
    if (!svg.flush())
        throw std::runtime_error("écriture impossible de " + output.string());
}

int Fail(std::string_view text)
{
    std::cerr << "carrelix-icon-draw : " << text << '\n';
    return 1;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 3)
        return Fail("usage : carrelix-icon-draw TAILLE SORTIE.png | --svg SORTIE.svg");
    try {
        if (std::string_view(argv[1]) == "--svg") {
            WriteSvg(argv[2]);
            return 0;
        }
        const std::string_view sizeText = argv[1];
        int size = 0;
        const auto [end, status] = std::from_chars(sizeText.data(), sizeText.data() + sizeText.size(), size);
        if (status != std::errc() || end != sizeText.data() + sizeText.size() || size < 16 || size > 1024)
            return Fail("taille incorrecte : de 16 à 1024 pixels");
        const Imaging::TPngComponent pngComponent;
        WritePng(size, argv[2]);
    } catch (const std::exception& error) {
        return Fail(error.what());
    }
    return 0;
}
