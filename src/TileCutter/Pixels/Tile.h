// Making one tile: a new blank image holding one rectangle of the source's pixel store.
#pragma once

#include "Imaging/PNGImage/KeyedPixels.h"
#include "Imaging/PNGImage/PngImage.h"
#include "TileCutter/Planning/Grid.h"

#include <array>
#include <cstdint>
#include <memory>

namespace TileCutter {

// Makes tile (column, row) of the source as a new blank image of grid.TileWidth x
// grid.TileHeight pixels, not interlaced, with the encoder settings of a new image:
//   grey 8/16, RGB 8/16      -> grey+alpha / RGBA, alpha 255, 0 on the pixels whose own
//                               samples are the transparent colour (tRNS), whatever the gamma;
//   grey 1/2/4               -> plain grey (2 bits stored as 4), the transparent grey carried over;
//   palette                  -> palette with the source's colours, count and transparency table;
//   grey+alpha, RGBA         -> same type, alpha copied.
// 16-bit tiles keep the low bytes. Tiles hold the samples as the source's store holds them:
// colours of a source with a gamma chunk arrive gamma-corrected, and no ancillary chunk travels.
std::unique_ptr<Imaging::TPngImage> MakeTile(const Imaging::TPngImage& source, const TGrid& grid, int column,
                                             int row);

// What every tile of one source needs to know about it, read once on the thread that owns the
// source. Workers then only read the source's rows (through its header chunk, never its chunk
// list, so the source may still be receiving chunks while it is being read) and its canvas as
// a block-transfer source, and build their own palette objects from these values. The header
// must be complete: from the first row of image data on, nothing here changes any more.
//
// A source read row by row (TPngRowReader) has no store: its rows are then held in bands,
// images made by MakeBand that hold some of its rows in its own layout, and tiles are made from
// a band exactly as they would be from the whole store.
class TTileSource {
public:
    explicit TTileSource(const Imaging::TPngImage& source);
    std::unique_ptr<Imaging::TPngImage> MakeTile(const TGrid& grid, int column, int row) const;

    // A band of the source's width (or of the width given) and the given number of rows, laid
    // out like the source's store and with its colour tables; all samples zero.
    std::unique_ptr<Imaging::TPngImage> MakeBand(int rows, int width = 0) const;
    // The tile of the source's rectangle rect from rows, an image whose row 0 is the source's
    // row top and that holds every row of rect (the source itself, or a band).
    std::unique_ptr<Imaging::TPngImage> MakeTile(const Platform::TRect& rect, const Imaging::TPngImage& rows,
                                                 int top) const;
    const Imaging::TPngImage& Source() const { return fSource; }

private:
    // Where a tile's rows are read: an image whose row 0 is the source's row Top.
    struct TRows {
        const Imaging::TPngImage& Image;
        const Imaging::TChunkIHDR& Header;
        int Top = 0;
    };
    std::unique_ptr<Imaging::TPngImage> MakeTileFrom(const Platform::TRect& rect, const TRows& rows) const;
    void CopyColorTable(Imaging::TPngImage& tile) const;
    void CopyPixels(Imaging::TPngImage& tile, const Platform::TRect& rect, const TRows& rows) const;
    void SetTransparency(Imaging::TPngImage& tile, const Platform::TRect& rect, const TRows& rows) const;
    void ClearKeyedAlpha(Imaging::TPngImage& tile, const Platform::TRect& rect, const TRows& rows) const;

    const Imaging::TPngImage& fSource;
    const Imaging::TChunkIHDR& fHeader;
    // What describes the source.
    std::uint8_t fColorType = 0;
    std::uint8_t fBitDepth = 0;
    bool fIndexed = false;              // the store has a colour table and a palette
    int fExtraBytesPerPixel = 0;        // bytes of a pixel in the extra plane (1 or 3); 0 without one

    // Indexed stores: the palette's entries, the header's colour table and the colour table
    // of the bitmap section (the one block transfers compare), and the palette chunk's count.
    Platform::LOGPALETTE fPalette{};
    Platform::BITMAPINFO fColorTable{};
    std::array<Platform::RGBQUAD, 256> fSectionColors{};
    Platform::UINT fSectionColorCount = 0;
    int fPaletteCount = -1;             // -1: the source has no palette chunk

    // Palette sources: the transparency table, when there is one.
    bool fHasTable = false;
    std::array<std::uint8_t, 256> fTableValues{};
    std::uint32_t fTableSize = 0;
    bool fTableBitTransparency = false;

    // Grey sources of 1, 2 and 4 bits: the transparent grey as the file gives it, carried over.
    bool fHasKey = false;
    std::array<std::uint16_t, 3> fKey{};
    // Grey of 8 and 16 bits and RGB: which pixels are keyed, for the tile's alpha.
    Imaging::TKeyedPixels fKeyed;
};

} // namespace TileCutter
