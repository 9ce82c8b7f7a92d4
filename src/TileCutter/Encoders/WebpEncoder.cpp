/*
 * Encodes a tile as WebP and reads a WebP tile back for checking. Write takes the tile's 8-bit
 * pixels and widens grey to RGB in the worker's scratch. It imports them into a libwebp picture
 * whose memory TPicture frees, and libwebp streams the encoded bytes through Gather into
 * scratch.Bytes before one write to the stream. ReadBack decodes a lossless file to RGBA and
 * splits it into the image's colour and alpha planes.
 */
#include "TileCutter/Encoders/WebpEncoder.h"

#include "TileCutter/Encoders/TilePixels.h"
#include "TileCutter/TileMessages.h"

#include "Platform/SysUtils.h"

#include <webp/decode.h>
#include <webp/encode.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <new>
#include <stdexcept>

namespace TileCutter {

// Keeps the 16383 that the header's MaxTileSide gives equal to libwebp's own limit on a side.
static_assert(WEBP_MAX_DIMENSION == 16383);

namespace {

// Lossless: libwebp's default effort (quality 75, method 4), as cwebp -lossless; the colours
// under fully transparent pixels kept exactly (libwebp would otherwise change them).
// Lossy: method 4, the alpha plane lossless.
constexpr int Method = 4;
// In lossless mode libwebp reads quality as compression effort rather than fidelity.
constexpr float LosslessEffort = 75;

// The encoded bytes are gathered in the worker's scratch, then written at once.
int Gather(const std::uint8_t* data, std::size_t size, const WebPPicture* picture)
{
    // custom_ptr is set to scratch.Bytes just before encoding. libwebp may call this several
    // times, and each chunk is appended in order; returning 1 lets the encoding go on.
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(picture->custom_ptr);
    bytes->insert(bytes->end(), data, data + size);
    return 1;
}

// The picture's memory, freed however the encoding ends.
struct TPicture {
    WebPPicture Picture{};
    TPicture()
    {
        if (!WebPPictureInit(&Picture))
            throw std::runtime_error(Messages::EncoderFailed("WebP", "version"));
    }
    // Frees whatever the import and encoding allocated, also when an exception leaves Write.
    ~TPicture() { WebPPictureFree(&Picture); }
    // Not copyable: two copies would free the same buffers.
    TPicture(const TPicture&) = delete;
    TPicture& operator=(const TPicture&) = delete;
};

} // namespace

void TWebpEncoder::Write(Imaging::TPngImage& tile, const TEncodeSettings& settings, Platform::TStream& stream,
                         TEncoderScratch& scratch) const
{
    TTilePixels pixels = TilePixels(tile, scratch.Pixels);
    // Example: grey with alpha has from 2 and to 4, so the samples 100, 200 become 100, 100, 100,
    // 200. Indexing by pixel number alone works because the rows follow one another without
    // padding.
    if (pixels.Grey) {
        // WebP has no grey: the grey samples repeated in red, green and blue.
        const int from = pixels.Channels();
        const int to = pixels.Alpha ? 4 : 3;
        const std::size_t count = std::size_t(pixels.Width) * std::size_t(pixels.Height);
        scratch.Composed.resize(count * std::size_t(to));
        for (std::size_t n = 0; n < count; ++n) {
            const std::uint8_t* in = pixels.Rows + n * std::size_t(from);
            std::uint8_t* out = scratch.Composed.data() + n * std::size_t(to);
            out[0] = out[1] = out[2] = in[0];
            if (pixels.Alpha)
                out[3] = in[1];
        }
        // From here the pixels are RGB or RGBA in scratch.Composed, which must stay unchanged
        // until the import below has read them.
        pixels.Grey = false;
        pixels.Rows = scratch.Composed.data();
    }

    WebPConfig config;
    if (!WebPConfigInit(&config))
        throw std::runtime_error(Messages::EncoderFailed("WebP", "version"));
    // A quality of 0 in the settings means lossless; any other value is the lossy quality.
    const bool lossless = Lossless(settings);
    config.lossless = lossless ? 1 : 0;
    config.quality = lossless ? LosslessEffort : float(settings.Quality);
    config.method = Method;
    config.exact = 1;

    TPicture picture;
    // Lossless encoding works on ARGB; lossy works on the YUV planes the import makes.
    picture.Picture.use_argb = lossless ? 1 : 0;
    picture.Picture.width = pixels.Width;
    picture.Picture.height = pixels.Height;
    // Width times 3 or 4 bytes, grey having been widened above.
    const int stride = pixels.Width * pixels.Channels();
    // Without transparency the alpha samples are left out.
    int imported = 0;
    // An alpha channel that is 255 everywhere goes in as RGBX, its byte skipped, so the file
    // carries no alpha.
    if (pixels.Transparent)
        imported = WebPPictureImportRGBA(&picture.Picture, pixels.Rows, stride);
    else if (!pixels.Alpha)
        imported = WebPPictureImportRGB(&picture.Picture, pixels.Rows, stride);
    else
        imported = WebPPictureImportRGBX(&picture.Picture, pixels.Rows, stride);
    if (!imported)
        throw std::bad_alloc();

    // Cleared first: the scratch still holds the worker's previous tile.
    scratch.Bytes.clear();
    picture.Picture.writer = Gather;
    picture.Picture.custom_ptr = &scratch.Bytes;
    if (!WebPEncode(&config, &picture.Picture)) {
        // Running out of memory reaches callers as bad_alloc; any other libwebp error puts its
        // code in the message.
        if (picture.Picture.error_code == VP8_ENC_ERROR_OUT_OF_MEMORY)
            throw std::bad_alloc();
        throw std::runtime_error(Messages::EncoderFailed("WebP", "code " + std::to_string(int(picture.Picture.error_code))));
    }
    stream.WriteBuffer(scratch.Bytes.data(), scratch.Bytes.size());
}

bool TWebpEncoder::Recognises(std::span<const std::uint8_t> head) const
{
    // A RIFF container of type WEBP; bytes 4 to 7, the RIFF size, are not checked.
    return head.size() >= 12 && std::equal(head.begin(), head.begin() + 4, "RIFF") &&
           std::equal(head.begin() + 8, head.begin() + 12, "WEBP");
}

std::unique_ptr<Imaging::TPngImage> TWebpEncoder::ReadBack(const std::filesystem::path& file) const
{
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A read that failed before reaching the end is reported with the system's text for errno.
    if (!in.eof() && in.fail())
        throw Platform::Exception(Platform::SystemErrorText(errno));
    WebPBitstreamFeatures features{};
    if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK)
        throw Platform::Exception(std::string(Messages::BadWebpTile));
    // Format 2 is libwebp's lossless bitstream; lossy or mixed files are refused.
    if (features.format != 2)
        throw Platform::Exception(std::string(Messages::LossyTile("WebP")));
    int width = 0, height = 0;
    // The decoded buffer belongs to libwebp and is freed with WebPFree on every path out, thrown
    // or returned.
    const std::unique_ptr<std::uint8_t, void (*)(void*)> rgba(WebPDecodeRGBA(bytes.data(), bytes.size(), &width, &height),
                                                            WebPFree);
    if (!rgba)
        throw Platform::Exception(std::string(Messages::BadWebpTile));
    auto tile = Imaging::TPngImage::CreateBlank(Imaging::COLOR_RGBALPHA, 8, width, height);
    for (int y = 0; y < height; ++y) {
        // The decoded RGBA rows are packed, width x 4 bytes each.
        const std::uint8_t* from = rgba.get() + std::size_t(y) * std::size_t(width) * 4;
        std::uint8_t* colours = tile->Scanline(y);   // blue, green, red
        std::uint8_t* alpha = tile->AlphaScanline(y);
        // Red and blue swap places because the image's colour rows hold blue first; alpha goes to
        // its own plane, one byte a pixel.
        for (int x = 0; x < width; ++x, from += 4, colours += 3) {
            colours[0] = from[2];
            colours[1] = from[1];
            colours[2] = from[0];
            alpha[x] = from[3];
        }
    }
    return tile;
}

} // namespace TileCutter
