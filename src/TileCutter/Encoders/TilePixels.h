// A tile's pixels as the formats other than PNG take them: 8-bit samples, rows top-down,
// interleaved grey or red, green, blue, then alpha where the tile can be transparent.
#pragma once

#include "Imaging/PNGImage/PngImage.h"
#include "TileCutter/Encoders/TileEncoder.h"

#include <cstdint>
#include <vector>

namespace TileCutter {

struct TTilePixels {
    int Width = 0, Height = 0;
    bool Grey = false;
    bool Alpha = false;        // the rows hold an alpha sample after the colour
    bool Transparent = false;  // some pixel's alpha is below 255
    const std::uint8_t* Rows = nullptr;   // Height rows of Width x Channels() bytes
    int Channels() const { return (Grey ? 1 : 3) + (Alpha ? 1 : 0); }
};

// The tile's pixels into buffer: the colours it shows (a palette's entries, packed grey widened
// to 8 bits, 16-bit samples their high byte: the 8 bits the window shows), and its alpha (the
// alpha channel, transparency of a palette entry or a transparent colour) when it has one.
TTilePixels TilePixels(const Imaging::TPngImage& tile, std::vector<std::uint8_t>& buffer);

// The same pixels composed over the background where they are transparent, without alpha:
// each colour sample c of alpha a becomes (c a + b (255 - a)) / 255, rounded to nearest. Grey
// stays grey when the background is grey (its red); otherwise grey pixels become RGB.
TTilePixels OverBackground(const TTilePixels& pixels, TRgb background, std::vector<std::uint8_t>& buffer);

// Whether the tile would show nothing once written in the format (--sans-vides): every pixel
// fully transparent, or, in a format without transparency, every pixel the background colour
// once composed over it.
bool ShowsNothing(const Imaging::TPngImage& tile, const TTileEncoder& format, const TEncodeSettings& settings);

} // namespace TileCutter
