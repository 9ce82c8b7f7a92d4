// Two choices about the tiles of a cut beside the window's rules: tiles that keep the picture's
// colour type, and tiles left out because nothing in them can be seen.
#pragma once

#include "Imaging/PNGImage/PngImage.h"

namespace TileCutter {

// Tiles that keep the picture's colour type and bit depth: no alpha plane is added to grey of
// 8 and 16 bits nor to RGB (their transparent colour, if any, travels as the picture's
// transparency chunk), and a palette picture without transparency gives tiles without one.
// Grey of 1, 2 and 4 bits, grey with alpha and RGBA tiles are the same either way (2-bit grey
// is written with 4 bits, as every image of the component is). Read once from the source (its
// header and chunks; the store is not needed) on the thread that owns it.
class TKeptType {
public:
    // Raises ETileTypeNotKept when the tiles cannot keep the type exactly: an RGB picture with
    // a transparent colour and a gamma chunk, whose samples arrive gamma-corrected, so that no
    // transparent colour of the tiles names exactly the pixels the picture's names; a picture
    // with 16-bit alpha, which the tiles would hold to 8 bits only.
    explicit TKeptType(const Imaging::TPngImage& source);
    // Turns a tile made with the window's rules (MakeTile) into one of the picture's type.
    void Apply(Imaging::TPngImage& tile) const;

private:
    std::uint8_t fColorType = 0;
    std::uint8_t fBitDepth = 0;
    bool fHasTransparency = false;   // the source has a transparency chunk that names pixels
    std::array<std::uint8_t, 256> fValues{};
    std::uint32_t fSize = 0;
};

// True when every pixel of the tile is fully transparent: alpha 0 everywhere, palette entries
// of alpha 0 only, or the transparent colour everywhere. A tile without any transparency is
// never empty.
bool FullyTransparent(const Imaging::TPngImage& tile);

} // namespace TileCutter
