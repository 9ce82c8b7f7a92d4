#include "TileCutter/Encoders/PngEncoder.h"

#include <algorithm>

namespace TileCutter {

void ApplyPngSettings(Imaging::TPngImage& tile, const TEncodeSettings& settings, Imaging::TDeflateScratch* scratch)
{
    tile.SetDeflateScratch(scratch);
    tile.SetCompressionLevel(settings.CompressionLevel);
    tile.SetFilters(settings.Filters);
    tile.SetDeflateEngine(settings.DeflateEngine);
    tile.SetCompressionStrategy(settings.CompressionStrategy);
}

void TPngEncoder::Write(Imaging::TPngImage& tile, const TEncodeSettings& settings, Platform::TStream& stream,
                        TEncoderScratch& scratch) const
{
    ApplyPngSettings(tile, settings, &scratch.Deflate);
    tile.SaveToStream(stream);
    tile.SetDeflateScratch(nullptr);
}

bool TPngEncoder::Recognises(std::span<const std::uint8_t> head) const
{
    static constexpr std::uint8_t Signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    return head.size() >= 8 && std::equal(Signature, Signature + 8, head.begin());
}

std::unique_ptr<Imaging::TPngImage> TPngEncoder::ReadBack(const std::filesystem::path& file) const
{
    auto image = std::make_unique<Imaging::TPngImage>();
    image->LoadFromFile(file);
    return image;
}

} // namespace TileCutter
