// JPEG tiles, through libjpeg-turbo (its TurboJPEG interface): quality 85 unless told, chroma
// halved both ways (4:2:0) as photographs on the web are, grey tiles written grey. JPEG has no
// alpha: transparent pixels are composed over the background colour.
#pragma once

#include "TileCutter/Encoders/TileEncoder.h"

namespace TileCutter {

inline constexpr int JpegDefaultQuality = 85;

class TJpegEncoder final : public TTileEncoder {
public:
    std::string_view Name() const override { return "jpeg"; }
    std::string_view Extension() const override { return "jpg"; }
    std::string_view DescriptorName() const override { return "jpg"; }
    bool TakesQuality() const override { return true; }
    bool HasAlpha() const override { return false; }
    int MaxTileSide() const override { return 65500; }   // libjpeg's JPEG_MAX_DIMENSION
    bool Lossless(const TEncodeSettings&) const override { return false; }
    void Write(Imaging::TPngImage& tile, const TEncodeSettings& settings, Platform::TStream& stream,
               TEncoderScratch& scratch) const override;
    // FF D8 FF; always refused: its pixels are not those written.
    bool Recognises(std::span<const std::uint8_t> head) const override;
    std::unique_ptr<Imaging::TPngImage> ReadBack(const std::filesystem::path& file) const override;
};

} // namespace TileCutter
