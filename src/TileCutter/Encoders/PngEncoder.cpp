/*
 * Writes a PNG tile with the PNG component's own encoder, after giving it the settings'
 * compression options and the worker's compressor buffers.
 */
#include "TileCutter/Encoders/PngEncoder.h"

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
    // The tile only borrows the scratch; clearing it keeps the tile from pointing at the worker's
    // buffers after this write.
    tile.SetDeflateScratch(nullptr);
}

} // namespace TileCutter
