// WebP tiles, through libwebp: lossless unless a quality is given (then lossy at that quality);
// alpha kept, a tile without transparency written without it.
#pragma once

#include "TileCutter/Encoders/TileEncoder.h"

namespace TileCutter {

class TWebpEncoder final : public TTileEncoder {
public:
    std::string_view Name() const override { return "webp"; }
    std::string_view Extension() const override { return "webp"; }
    std::string_view DescriptorName() const override { return "webp"; }
    bool TakesQuality() const override { return true; }
    int MaxTileSide() const override { return 16383; }   // libwebp's WEBP_MAX_DIMENSION
    bool Lossless(const TEncodeSettings& settings) const override { return settings.Quality == 0; }
    void Write(Imaging::TPngImage& tile, const TEncodeSettings& settings, Platform::TStream& stream,
               TEncoderScratch& scratch) const override;
    // RIFF....WEBP; read back as 8-bit RGBA (alpha 255 where the file has none). A lossy file
    // is refused.
    bool Recognises(std::span<const std::uint8_t> head) const override;
    std::unique_ptr<Imaging::TPngImage> ReadBack(const std::filesystem::path& file) const override;
};

} // namespace TileCutter
