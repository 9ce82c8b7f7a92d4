// PNG tiles: written by the PNG component, byte for byte as every cut has written them.
#pragma once

#include "TileCutter/Encoders/TileEncoder.h"

namespace TileCutter {

class TPngEncoder final : public TTileEncoder {
public:
    std::string_view Name() const override { return "png"; }
    std::string_view Extension() const override { return "png"; }
    std::string_view DescriptorName() const override { return "png"; }
    bool Lossless(const TEncodeSettings&) const override { return true; }
    bool KeepsPictureType() const override { return true; }
    void Write(Imaging::TPngImage& tile, const TEncodeSettings& settings, Platform::TStream& stream,
               TEncoderScratch& scratch) const override;
};

// Gives a tile the PNG settings (and the worker's compressor buffers, or none).
void ApplyPngSettings(Imaging::TPngImage& tile, const TEncodeSettings& settings, Imaging::TDeflateScratch* scratch);

} // namespace TileCutter
