// Transparency modes, row access and the operations that add, remove and set transparency.
#include "Imaging/PNGImage/PngImage.h"

#include "Imaging/PNGImage/i18n/fr/PngMessages.h"

#include <algorithm>
#include <cstring>

namespace Imaging {

TPNGTransparencyMode TPngImage::TransparencyMode() const
{
    const TChunkIHDR& header = Header();
    const auto* transparency = fChunkList.FindChunk<TChunktRNS>();
    switch (header.ColorType()) {
    case COLOR_GRAYSCALE:
    case COLOR_RGB: return transparency ? TPNGTransparencyMode::ptmBit : TPNGTransparencyMode::ptmNone;
    case COLOR_PALETTE:
        if (!transparency)
            return TPNGTransparencyMode::ptmNone;
        return transparency->BitTransparency() ? TPNGTransparencyMode::ptmBit : TPNGTransparencyMode::ptmPartial;
    case COLOR_GRAYSCALEALPHA:
    case COLOR_RGBALPHA: return TPNGTransparencyMode::ptmPartial;
    default: return TPNGTransparencyMode::ptmNone;
    }
}

bool TPngImage::GetTransparent() const
{
    return TransparencyMode() != TPNGTransparencyMode::ptmNone;
}

bool TPngImage::GetSupportsPartialTransparency() const
{
    return TransparencyMode() == TPNGTransparencyMode::ptmPartial;
}

std::uint8_t* TPngImage::Scanline(int lineIndex) const
{
    return Header().ScanlineOf(lineIndex);
}

std::uint8_t* TPngImage::AlphaScanline(int lineIndex) const
{
    const TChunkIHDR& header = Header();
    if (header.ColorType() != COLOR_GRAYSCALEALPHA && header.ColorType() != COLOR_RGBALPHA)
        return nullptr;
    return header.AlphaScanlineOf(lineIndex);
}

std::uint8_t* TPngImage::ExtraScanline(int lineIndex) const
{
    const TChunkIHDR& header = Header();
    if (header.BitDepth() != 16)
        return nullptr;
    return header.ExtraScanlineOf(lineIndex);
}

void TPngImage::RemoveTransparency()
{
    TChunkIHDR& header = Header();
    switch (header.ColorType()) {
    case COLOR_PALETTE:
        if (auto* transparency = fChunkList.FindChunk<TChunktRNS>())
            fChunkList.RemoveChunk(transparency);
        break;
    case COLOR_GRAYSCALEALPHA:
        header.SetColorType(COLOR_GRAYSCALE);
        header.SetAlphaPlane({});
        break;
    case COLOR_RGBALPHA:
        header.SetColorType(COLOR_RGB);
        header.SetAlphaPlane({});
        break;
    default: break;
    }
}

namespace {

// Alpha of a grey or RGB image that had one transparent colour: 0 on exactly the pixels of
// that colour (all 16 bits of a 16-bit sample), 255 elsewhere.
void ClearTransparentPixels(const TPngImage& image, const TChunkIHDR& header, bool grey, const TChunktRNS& transparency)
{
    const std::int64_t width = header.Width();
    const std::int64_t height = header.Height();
    const bool wide = header.BitDepth() == 16;
    const auto& values = transparency.PaletteValues;
    const auto& gamma = image.GammaTable;
    for (std::int64_t y = 0; y < height; ++y) {
        const std::uint8_t* row = header.ScanlineOf(y);
        const std::uint8_t* extra = wide ? header.ExtraScanlineOf(y) : nullptr;
        std::uint8_t* alpha = header.AlphaScanlineOf(y);
        if (!row || !alpha)
            return;
        for (std::int64_t x = 0; x < width; ++x) {
            bool match = false;
            if (grey) {
                match = wide ? row[x] == values[0] && extra && extra[x] == values[1] : row[x] == values[1];
            } else if (wide) {
                const std::uint8_t* pixel = row + 3 * x;
                const std::uint8_t* low = extra ? extra + 3 * x : nullptr;
                match = pixel[2] == gamma[values[0]] && pixel[1] == gamma[values[2]] && pixel[0] == gamma[values[4]] &&
                        low && low[2] == gamma[values[1]] && low[1] == gamma[values[3]] && low[0] == gamma[values[5]];
            } else {
                const std::uint8_t* pixel = row + 3 * x;
                match = pixel[2] == gamma[values[1]] && pixel[1] == gamma[values[3]] && pixel[0] == gamma[values[5]];
            }
            if (match)
                alpha[x] = 0;
        }
    }
}

} // namespace

void TPngImage::CreateAlpha()
{
    TChunkIHDR& header = Header();
    switch (header.ColorType()) {
    case COLOR_GRAYSCALE:
    case COLOR_RGB: {
        // Grey with alpha below 8 bits cannot be written: such images stay as they are.
        if (header.ColorType() == COLOR_GRAYSCALE && header.BitDepth() < 8)
            return;
        const std::uint64_t pixels = std::uint64_t(header.Width()) * header.Height();
        Platform::TZeroedMemory plane;
        if (pixels > 0) {
            plane = Platform::AllocateZeroed(pixels);
            if (!plane)
                RaiseError<EPNGOutMemory>(Messages::EPNGOutMemory);
            std::memset(plane.get(), 255, pixels);
        }
        const bool grey = header.ColorType() == COLOR_GRAYSCALE;
        header.SetAlphaPlane(std::move(plane));
        header.SetColorType(grey ? COLOR_GRAYSCALEALPHA : COLOR_RGBALPHA);
        // Colour types with alpha take no transparency chunk: its colour moves into the plane.
        if (auto* transparency = fChunkList.FindChunk<TChunktRNS>()) {
            ClearTransparentPixels(*this, header, grey, *transparency);
            fChunkList.RemoveChunk(transparency);
        }
        break;
    }
    case COLOR_PALETTE: {
        auto* transparency = fChunkList.FindChunk<TChunktRNS>();
        if (!transparency)
            transparency = &fChunkList.Add<TChunktRNS>();
        transparency->ResizeData(256);
        transparency->PaletteValues.fill(255);
        transparency->ResizeData(std::min<std::uint32_t>(1u << std::min<unsigned>(header.BitDepth(), 8), 256));
        transparency->SetBitTransparency(false);
        break;
    }
    default: break;
    }
}

Platform::TColor TPngImage::TransparentColor() const
{
    if (!HeaderPresent())
        return 0;
    const auto* transparency = fChunkList.FindChunk<TChunktRNS>();
    return transparency ? Platform::TColor(transparency->GetTransparentColor()) : 0;
}

void TPngImage::SetTransparentColor(Platform::TColor value)
{
    if (!HeaderPresent())
        return;
    switch (Header().ColorType()) {
    case COLOR_GRAYSCALE:
    case COLOR_RGB:
    case COLOR_PALETTE: {
        auto* transparency = fChunkList.FindChunk<TChunktRNS>();
        if (!transparency)
            transparency = &fChunkList.Add<TChunktRNS>();
        transparency->SetTransparentColor(Platform::ColorToRGB(value));
        break;
    }
    case COLOR_GRAYSCALEALPHA:
    case COLOR_RGBALPHA: RaiseError<EPNGCannotChangeTransparent>(Messages::EPNGCannotChangeTransparent);
    default: break;
    }
}

} // namespace Imaging
