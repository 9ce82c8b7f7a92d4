// A tile format: how one tile goes into a file. The cut engine, the grid, the pyramid and the
// tile list only hold a TTileEncoder and never know which format it writes.
//
// To add a format: write a class deriving from TTileEncoder in a file of its own in this folder
// (its option name, file extension, descriptor name and Write; Write is called by several workers
// at once, each with its own scratch; Recognises and ReadBack when the way back can read its
// tiles exactly), then add one line for it to the table in
// Encoders/TileFormats.cpp. `--format`, the help text, the tile names, the descriptors and the
// tile list follow from there.
#pragma once

#include "Imaging/PNGImage/PngImage.h"
#include "Imaging/PNGImage/PngLimits.h"
#include "Imaging/PNGImage/WholeBufferDeflate.h"
#include "Platform/Classes.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace TileCutter {

// A colour of 8-bit red, green and blue.
struct TRgb {
    std::uint8_t Red = 255, Green = 255, Blue = 255;
    bool Grey() const { return Red == Green && Green == Blue; }
    bool operator==(const TRgb&) const = default;
};

// What the formats are asked for; each reads what concerns it.
struct TEncodeSettings {
    // PNG: the image data's compression level (0 to 9), row filters, compressor and zlib strategy.
    int CompressionLevel = 7;
    Imaging::TFilters Filters{Imaging::TFilter::pfSub};
    Imaging::TDeflateEngine DeflateEngine = Imaging::TDeflateEngine::deZlib;
    Imaging::TCompressionStrategy CompressionStrategy = Imaging::TCompressionStrategy::csDefault;
    // Lossy formats: 1 to 100; 0 is the format's own choice (see each format).
    int Quality = 0;
    // What transparent pixels are composed over in a format without alpha.
    TRgb Background;
};

// What one worker keeps from one tile to the next: the PNG compressor's buffers, and rows or
// bytes a format converts a tile into before writing them. Never shared between workers.
struct TEncoderScratch {
    Imaging::TDeflateScratch Deflate;
    std::vector<std::uint8_t> Pixels;     // the tile's pixels (TilePixels)
    std::vector<std::uint8_t> Composed;   // the same over a background (OverBackground)
    std::vector<std::uint8_t> Bytes;      // the encoded tile
};

class TTileEncoder {
public:
    virtual ~TTileEncoder() = default;
    // The value of --format ("png", "webp", "jpeg").
    virtual std::string_view Name() const = 0;
    // The tile files' extension, without the dot ("png", "webp", "jpg").
    virtual std::string_view Extension() const = 0;
    // The name descriptors give the format (Deep Zoom's Format="jpg").
    virtual std::string_view DescriptorName() const = 0;
    // Whether a tile read back gives exactly the pixels written, with these settings.
    virtual bool Lossless(const TEncodeSettings& settings) const = 0;
    // Whether the tiles can keep the picture's colour type and depth (--garder-type).
    virtual bool KeepsPictureType() const { return false; }
    // Whether --qualite means something to it (a lossy format), and whether its tiles keep alpha
    // (false: transparent pixels are composed over TEncodeSettings::Background).
    virtual bool TakesQuality() const { return false; }
    virtual bool HasAlpha() const { return true; }
    // The longest side, in pixels, of a tile the format can hold.
    virtual int MaxTileSide() const { return int(Imaging::MaxImageSide); }
    // Writes the tile, a blank image as the cut makes them, whole to stream. Called by several
    // workers at once, each with its own scratch; raises on failure (the caller removes the file).
    virtual void Write(Imaging::TPngImage& tile, const TEncodeSettings& settings, Platform::TStream& stream,
                       TEncoderScratch& scratch) const = 0;
    // The way back (--assembler). Whether a file starting with head (its first 16 bytes, or all
    // of a shorter file) is of this format; and the tile of such a file read back: exactly the
    // pixels written, or a Platform::Exception whose French text says why this format cannot
    // give them. By default a format is recognised by no file.
    virtual bool Recognises(std::span<const std::uint8_t> head) const;
    virtual std::unique_ptr<Imaging::TPngImage> ReadBack(const std::filesystem::path& file) const;
};

} // namespace TileCutter
