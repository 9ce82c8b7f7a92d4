/*
 * Holds the single instance of each tile encoder and the table of them, PNG first. Through the
 * table, formats are found by their --format name, listed for the help text and checked against a
 * cut's largest tile. The base class's default way back is also here: no file is recognised and
 * reading back raises.
 */
#include "TileCutter/Encoders/TileFormats.h"

#include "TileCutter/Encoders/JpegEncoder.h"
#include "TileCutter/Encoders/PngEncoder.h"
#include "TileCutter/Encoders/WebpEncoder.h"

#include "TileCutter/TileErrors.h"
#include "TileCutter/TileMessages.h"

#include "Platform/SysUtils.h"

#include <array>

namespace TileCutter {

namespace {

const TPngEncoder Png;
const TWebpEncoder Webp;
const TJpegEncoder Jpeg;

// The table: one line per format.
const std::array<const TTileEncoder*, 3> Formats{&Png, &Webp, &Jpeg};

} // namespace

bool TTileEncoder::Recognises(std::span<const std::uint8_t>) const
{
    return false;
}

std::unique_ptr<Imaging::TPngImage> TTileEncoder::ReadBack(const std::filesystem::path&) const
{
    throw Platform::Exception(Messages::FormatNotReadBack(Name()));
}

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
        // A separator goes before every name but the first, so ", " gives "png, webp, jpeg".
        if (!names.empty())
            names += separator;
        names += format->Name();
    }
    return names;
}

void CheckTileSide(const TTileEncoder& format, int width, int height)
{
    // Either side over the limit raises; a 70000 × 100 tile fails for JPEG's 65500.
    if (width > format.MaxTileSide() || height > format.MaxTileSide())
        throw EInvalidGrid(Messages::TileTooLargeForFormat(width, height, format.Name(), format.MaxTileSide()));
}

} // namespace TileCutter
