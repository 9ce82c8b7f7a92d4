#include "TileCutter/Encoders/TileFormats.h"

#include "TileCutter/Encoders/PngEncoder.h"

#include <array>

namespace TileCutter {

namespace {

const TPngEncoder Png;

// The table: one line per format.
const std::array<const TTileEncoder*, 1> Formats{&Png};

} // namespace

const TTileEncoder& PngFormat()
{
    return Png;
}

std::span<const TTileEncoder* const> TileFormats()
{
    return Formats;
}

const TTileEncoder* FindTileFormat(std::string_view name)
{
    for (const TTileEncoder* format : Formats)
        if (format->Name() == name)
            return format;
    return nullptr;
}

std::string TileFormatNames(std::string_view separator)
{
    std::string names;
    for (const TTileEncoder* format : Formats) {
        if (!names.empty())
            names += separator;
        names += format->Name();
    }
    return names;
}

} // namespace TileCutter
