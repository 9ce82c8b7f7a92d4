// Which pixels of a grey or RGB image have the transparent colour of its transparency chunk.
#pragma once

#include "Imaging/PNGImage/PngImage.h"

#include <array>
#include <cstdint>

namespace Imaging {

// Decides on each pixel's own samples, all 16 bits of 16-bit ones: where the reader marked the
// keyed pixels (RGB samples that went through a gamma table, which may map several file values
// to one) the marks say it; elsewhere the store does, which holds grey samples as the file has
// them and RGB samples through the same table as the key. A key that no sample of the bit depth
// can hold names no pixel. Only reads the image, so several threads may use one at a time; the
// image must not change meanwhile.
class TKeyedPixels {
public:
    explicit TKeyedPixels(const TPngImage& image);
    // There is a transparent colour that pixels can have.
    bool Any() const { return fActive; }
    // The reader marks the keyed pixels of this image: rows held elsewhere than in its store
    // (bands) must carry key marks too.
    bool Marked() const { return fMarked; }
    bool IsKeyed(std::int64_t x, std::int64_t y) const;
    // alpha[i] := 0 for every keyed pixel among columns left .. left + count - 1 of row y.
    void ClearKeyed(std::int64_t y, std::int64_t left, std::int64_t count, std::uint8_t* alpha) const;
    // The same for row `line` of another store holding some of the image's rows in its layout.
    void ClearKeyed(const TChunkIHDR& rows, std::int64_t line, std::int64_t left, std::int64_t count,
                    std::uint8_t* alpha) const;

private:
    const TChunkIHDR* fHeader = nullptr;
    bool fActive = false;
    bool fMarked = false;
    bool fGrey = false;
    bool fWide = false;                         // 16-bit samples: high byte in the main plane, low in the extra one
    int fStorageDepth = 0;
    std::array<std::uint16_t, 3> fKey{};        // as stored: grey (2-bit widened), or red, green, blue
};

// The key marks of an RGB image after its samples or its transparent colour changed in memory:
// kept exact for pixel (x, y), or dropped when the key itself changed.
void UpdateKeyMark(TPngImage& image, int x, int y);

} // namespace Imaging
