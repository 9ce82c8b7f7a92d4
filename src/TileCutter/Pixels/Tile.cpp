#include "TileCutter/Pixels/Tile.h"

#include "Imaging/PNGImage/StoreLayout.h"

#include <cstring>
#include <new>

namespace TileCutter {

using namespace Imaging;
using Platform::TRect;

namespace {

// Bytes from the start of a row of the main or extra plane to pixel x, for stores of 8 or 24
// bits per pixel.
inline std::size_t ByteOffset(int x, int bytesPerPixel)
{
    return std::size_t(x) * std::size_t(bytesPerPixel);
}

} // namespace

TTileSource::TTileSource(const TPngImage& source)
    : fSource(source), fHeader(source.Header()), fKeyed(source)
{
    const TChunkIHDR& header = fHeader;
    fColorType = header.ColorType();
    fBitDepth = header.BitDepth();
    fIndexed = header.HasPalette();
    if (const auto* layout = StoreLayout::Find(fColorType, fBitDepth); layout && layout->Extra)
        fExtraBytesPerPixel = layout->Bytes->StoreBytes;

    if (fIndexed) {
        if (Platform::HPALETTE palette = header.ImagePalette())
            fPalette.palNumEntries = std::uint16_t(
                Platform::GetPaletteEntries(palette, 0, 256, fPalette.palPalEntry.data()));
        fColorTable = header.BitmapInfo();
        // Every entry of the section's table for its depth, so the tile's table ends up equal
        // to the source's and the block transfer copies indices unchanged.
        const Platform::UINT entries = header.StorageDepth() <= 8 ? 1u << header.StorageDepth() : 0u;
        if (entries > 0 && header.ImageHandleValue() && header.ImageDC()) {
            fSectionColorCount = Platform::GetDIBColorTable(header.ImageDC(), 0, entries, fSectionColors.data());
        } else if (entries > 0) {
            // Rows read one by one, no section: a section is made from the header's colour table
            // and changed only together with it, so it would hold these colours.
            fSectionColorCount = entries;
            for (Platform::UINT i = 0; i < entries; ++i) {
                fSectionColors[i] = fColorTable.bmiColors[i];
                fSectionColors[i].rgbReserved = 0;
            }
        }
        if (const auto* plte = source.Chunks().FindChunk<TChunkPLTE>())
            fPaletteCount = plte->Count();
    }

    if (const auto* trns = source.Chunks().FindChunk<TChunktRNS>()) {
        const auto& values = trns->PaletteValues;
        const std::uint32_t size = trns->DataSize();
        if (fColorType == COLOR_PALETTE) {
            fHasTable = true;
            fTableValues = values;
            fTableSize = size;
            fTableBitTransparency = trns->BitTransparency();
        } else if (fColorType == COLOR_GRAYSCALE && size >= 2) {
            fKey[0] = std::uint16_t(values[0] << 8 | values[1]);
            // A grey the samples cannot hold makes no pixel transparent.
            fHasKey = fBitDepth == 16 || fKey[0] < (1u << fBitDepth);
        }
    }
}

std::unique_ptr<TPngImage> TTileSource::MakeTile(const TGrid& grid, int column, int row) const
{
    return MakeTileFrom(TileRect(grid, column, row), TRows{fSource, fHeader, 0});
}

std::unique_ptr<TPngImage> TTileSource::MakeTile(const TRect& rect, const TPngImage& rows, int top) const
{
    // The source's header chunk as read once: a worker must not look it up in the source's
    // chunk list, which the reader may still be growing (the chunks after the image data).
    return MakeTileFrom(rect, TRows{rows, &rows == &fSource ? fHeader : rows.Header(), top});
}

std::unique_ptr<TPngImage> TTileSource::MakeTileFrom(const TRect& rect, const TRows& rows) const
{
    auto tile = TPngImage::CreateBlank(fColorType, fBitDepth, rect.Width(), rect.Height());
    if (fIndexed)
        CopyColorTable(*tile);
    CopyPixels(*tile, rect, rows);
    SetTransparency(*tile, rect, rows);
    return tile;
}

std::unique_ptr<TPngImage> TTileSource::MakeBand(int rows, int width) const
{
    auto band = TPngImage::CreateBlank(fColorType, fBitDepth, width > 0 ? width : int(fHeader.Width()), rows);
    if (fIndexed)
        CopyColorTable(*band);
    // The reader marks the keyed pixels of such a source with its rows: the band holds them.
    if (fKeyed.Marked()) {
        const std::size_t pixels = std::size_t(band->Header().Width()) * std::size_t(rows);
        Platform::TZeroedMemory marks = Platform::AllocateZeroed(pixels);
        if (pixels > 0 && !marks)
            throw std::bad_alloc();
        band->Header().SetKeyMarks(std::move(marks));
    }
    return band;
}

// Gives the tile the source's palette and colour tables: palette tiles then write the source's
// colours, and indices (and grey levels, which are indices into the grey ramp) travel unchanged.
void TTileSource::CopyColorTable(TPngImage& tile) const
{
    TChunkIHDR& header = tile.Header();
    Platform::TUniqueGdiObject palette(Platform::CreatePalette(&fPalette));
    if (palette) {
        tile.DoSetPalette(palette.get(), true);
        palette.release();   // the tile owns it now
    }
    header.BitmapInfo().bmiColors = fColorTable.bmiColors;
    header.BitmapInfo().bmiHeader.biClrUsed = fColorTable.bmiHeader.biClrUsed;
    if (fSectionColorCount > 0)
        Platform::SetDIBColorTable(header.ImageDC(), 0, fSectionColorCount, fSectionColors.data());
    if (fPaletteCount >= 0)
        if (auto* plte = tile.Chunks().FindChunk<TChunkPLTE>())
            plte->SetCount(fPaletteCount);
}

void TTileSource::CopyPixels(TPngImage& tile, const TRect& rect, const TRows& rows) const
{
    const int width = rect.Width();
    const int height = rect.Height();
    tile.Canvas().SetCopyMode(Platform::SRCCOPY);
    tile.Canvas().CopyRect(Platform::Rect(0, 0, width, height), rows.Image.Canvas(),
                           Platform::Rect(rect.Left, rect.Top - rows.Top, rect.Right, rect.Bottom - rows.Top));

    // The canvas reaches the main plane only; the low bytes of 16-bit samples follow here.
    if (fExtraBytesPerPixel > 0) {
        const std::size_t rowBytes = ByteOffset(width, fExtraBytesPerPixel);
        const std::size_t left = ByteOffset(rect.Left, fExtraBytesPerPixel);
        for (int y = 0; y < height; ++y)
            std::memcpy(tile.ExtraScanline(y), rows.Header.ExtraScanlineOf(rect.Top - rows.Top + y) + left, rowBytes);
    }
}

void TTileSource::SetTransparency(TPngImage& tile, const TRect& rect, const TRows& rows) const
{
    switch (fColorType) {
    case COLOR_GRAYSCALE:
        if (fBitDepth >= 8) {
            tile.CreateAlpha();
            ClearKeyedAlpha(tile, rect, rows);
        } else if (fHasKey) {
            // Packed grey keeps its depth and its transparent grey; 2-bit samples are stored
            // widened to 4 bits, and so is the grey that names them.
            const unsigned grey = fBitDepth == 2 ? fKey[0] * 5u : fKey[0];
            auto* trns = tile.Chunks().FindChunk<TChunktRNS>();
            if (!trns)
                trns = &tile.Chunks().Add<TChunktRNS>();
            trns->ResizeData(2);
            trns->PaletteValues[0] = 0;
            trns->PaletteValues[1] = std::uint8_t(grey);
            trns->SetBitTransparency(true);
        }
        break;
    case COLOR_RGB:
        tile.CreateAlpha();
        ClearKeyedAlpha(tile, rect, rows);
        break;
    case COLOR_PALETTE:
        tile.CreateAlpha();
        if (auto* trns = tile.Chunks().FindChunk<TChunktRNS>()) {
            std::uint32_t size = trns->DataSize();
            if (fHasTable) {
                trns->PaletteValues = fTableValues;
                trns->SetBitTransparency(fTableBitTransparency);
                size = fTableSize;
            }
            // A transparency table longer than the palette is not a valid PNG; the tile's
            // palette has the source's entry count, which may be below 2^depth.
            if (fPaletteCount > 0 && size > std::uint32_t(fPaletteCount))
                size = std::uint32_t(fPaletteCount);
            trns->ResizeData(size);
        }
        break;
    case COLOR_GRAYSCALEALPHA:
    case COLOR_RGBALPHA: {
        const int width = rect.Width();
        for (int y = 0; y < rect.Height(); ++y) {
            const std::uint8_t* from = rows.Header.AlphaScanlineOf(rect.Top - rows.Top + y);
            std::uint8_t* to = tile.AlphaScanline(y);
            if (from && to)
                std::memcpy(to, from + rect.Left, std::size_t(width));
        }
        break;
    }
    default:
        break;
    }
}

// Alpha 0 on the source's keyed pixels, decided on their own samples.
void TTileSource::ClearKeyedAlpha(TPngImage& tile, const TRect& rect, const TRows& rows) const
{
    if (!fKeyed.Any())
        return;
    for (int y = 0; y < rect.Height(); ++y)
        if (std::uint8_t* alpha = tile.AlphaScanline(y))
            fKeyed.ClearKeyed(rows.Header, rect.Top - rows.Top + y, rect.Left, rect.Width(), alpha);
}

std::unique_ptr<TPngImage> MakeTile(const TPngImage& source, const TGrid& grid, int column, int row)
{
    return TTileSource(source).MakeTile(grid, column, row);
}

} // namespace TileCutter
