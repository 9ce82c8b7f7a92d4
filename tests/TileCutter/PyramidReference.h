// The pyramid tests' reference: pictures and levels as 8-bit samples worked out plainly from
// what libpng decodes, and the 2 x 2 reduction written as a person would by hand.
#pragma once

#include "TileReference.h"

#include <string>
#include <vector>

namespace PyramidTests {

// A level as the reference sees it: 8-bit grey or red, green, blue, then alpha when it has one.
struct TLevelImage {
    int Width = 0, Height = 0;
    bool Grey = false, Alpha = false;
    std::vector<int> Samples;
    int Channels() const { return (Grey ? 1 : 3) + (Alpha ? 1 : 0); }
    int& At(int x, int y, int c)
    {
        return Samples[(std::size_t(y) * std::size_t(Width) + std::size_t(x)) * std::size_t(Channels()) + std::size_t(c)];
    }
    int At(int x, int y, int c) const
    {
        return Samples[(std::size_t(y) * std::size_t(Width) + std::size_t(x)) * std::size_t(Channels()) + std::size_t(c)];
    }
    void Resize(int width, int height)
    {
        Width = width;
        Height = height;
        Samples.assign(std::size_t(width) * std::size_t(height) * std::size_t(Channels()), 0);
    }
};

// The picture as its full-level tiles show it, from libpng's samples: grey widened to 8 bits,
// colours through the file's gamma (as the store holds them), 16-bit samples their high byte,
// palette entries with their transparency, keyed pixels transparent.
TLevelImage ReferencePicture(const TileTests::TRawImage& source);

// The next smaller level: each pixel the mean of the (up to) four pixels above it, colours
// weighted by alpha, rounded half up.
TLevelImage ReferenceReduce(const TLevelImage& above);

// A tile file as a viewer shows it, read by libpng: red, green, blue and alpha of 8 bits each
// (grey widened and repeated, 16-bit samples their high byte, palette colours with their
// transparency, the transparent colour of a grey or RGB file with alpha 0); no gamma applied.
TLevelImage ShownPixels(const TileTests::TRawImage& file);

// The first difference between two levels, empty when they agree.
std::string Difference(const TLevelImage& expected, const TLevelImage& actual);

} // namespace PyramidTests
