#include "TileCutter/Pixels/TileTypes.h"

#include "TileCutter/TileErrors.h"
#include "TileCutter/TileMessages.h"

#include "Imaging/PNGImage/KeyedPixels.h"
#include "Imaging/PNGImage/StoreRows.h"

#include <algorithm>
#include <string>
#include <vector>

namespace TileCutter {

using namespace Imaging;

TKeptType::TKeptType(const TPngImage& source)
{
    const TChunkIHDR& header = source.Header();
    fColorType = header.ColorType();
    fBitDepth = header.BitDepth();
    if (const auto* trns = source.Chunks().FindChunk<TChunktRNS>()) {
        fValues = trns->PaletteValues;
        fSize = trns->DataSize();
        // A grey or RGB key that no sample of the depth can hold names no pixel: the tiles
        // carry none (as the window's tiles have alpha 255 everywhere then).
        fHasTransparency = fColorType == COLOR_PALETTE || TKeyedPixels(source).Any();
    }
    if (fColorType == COLOR_RGB && fHasTransparency && !IsIdentityTable(source.GammaTable))
        throw ETileTypeNotKept(std::string(Messages::TileTypeNotKept));
    // The pixel store keeps 8 bits of alpha: 16-bit alpha would come back changed (0x4ac6 as
    // 0x4a4a), and 0x00ff would read as fully transparent.
    if ((fColorType == COLOR_GRAYSCALEALPHA || fColorType == COLOR_RGBALPHA) && fBitDepth == 16)
        throw ETileTypeNotKept(std::string(Messages::TileTypeNotKeptAlpha16));
}

void TKeptType::Apply(TPngImage& tile) const
{
    switch (fColorType) {
    case COLOR_GRAYSCALE:
        if (fBitDepth < 8)
            return;   // packed grey tiles have the source's type already
        [[fallthrough]];
    case COLOR_RGB: {
        tile.RemoveTransparency();   // drops the alpha plane the window's rules added
        if (!fHasTransparency)
            return;
        auto& trns = tile.Chunks().Add<TChunktRNS>();
        trns.ResizeData(fSize);
        trns.PaletteValues = fValues;
        trns.SetBitTransparency(true);
        return;
    }
    case COLOR_PALETTE:
        // The window's tiles have a transparency table, all opaque when the source had none.
        if (!fHasTransparency)
            tile.RemoveTransparency();
        return;
    default:
        return;
    }
}

bool FullyTransparent(const TPngImage& tile)
{
    const TChunkIHDR& header = tile.Header();
    const int width = int(header.Width());
    const int height = int(header.Height());
    if (header.ImageAlpha() != nullptr) {
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* alpha = tile.AlphaScanline(y);
            if (std::any_of(alpha, alpha + width, [](std::uint8_t a) { return a != 0; }))
                return false;
        }
        return true;
    }
    const auto* trns = tile.Chunks().FindChunk<TChunktRNS>();
    if (!trns)
        return false;
    if (header.ColorType() == COLOR_PALETTE) {
        const int bits = header.StorageDepth();
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* row = tile.Scanline(y);
            for (int x = 0; x < width; ++x) {
                const unsigned index = PackedValue(row, x, bits);
                if (index >= trns->DataSize() || trns->PaletteValues[index] != 0)
                    return false;
            }
        }
        return true;
    }
    const TKeyedPixels keyed(tile);
    if (!keyed.Any())
        return false;
    std::vector<std::uint8_t> alpha(static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
        std::fill(alpha.begin(), alpha.end(), std::uint8_t(255));
        keyed.ClearKeyed(y, 0, width, alpha.data());
        if (std::any_of(alpha.begin(), alpha.end(), [](std::uint8_t a) { return a != 0; }))
            return false;
    }
    return true;
}

} // namespace TileCutter
