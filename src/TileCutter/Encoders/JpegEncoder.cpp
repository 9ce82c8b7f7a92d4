/*
 * Encodes one tile as JPEG through TurboJPEG. The tile's pixels are taken as packed 8-bit rows and
 * composed over the background colour, because JPEG keeps no alpha. They are then compressed into
 * the worker's scratch buffer and written to the stream in one piece. A JPEG head is recognised,
 * but reading a tile back always raises.
 */
#include "TileCutter/Encoders/JpegEncoder.h"

#include "TileCutter/Encoders/TilePixels.h"
#include "TileCutter/TileMessages.h"

#include "Platform/SysUtils.h"

#include <turbojpeg.h>

#include <cstdio>
#include <jpeglib.h>
#include <memory>
#include <new>
#include <stdexcept>

namespace TileCutter {

// Ties MaxTileSide's 65500 to libjpeg's own limit, so a jpeglib with another limit fails the
// build.
static_assert(JPEG_MAX_DIMENSION == 65500L);

namespace {

// Deleter for the TurboJPEG handle, so the handle is destroyed on every exit, including the throws
// below.
struct THandleCloser {
    void operator()(void* handle) const { tjDestroy(handle); }
};

} // namespace

void TJpegEncoder::Write(Imaging::TPngImage& tile, const TEncodeSettings& settings, Platform::TStream& stream,
                         TEncoderScratch& scratch) const
{
    const TTilePixels pixels = OverBackground(TilePixels(tile, scratch.Pixels), settings.Background, scratch.Composed);
    const std::unique_ptr<void, THandleCloser> handle(tjInitCompress());
    if (!handle)
        throw std::bad_alloc();
    // A tile that stays grey after composing is written with one channel and grey sampling; colour
    // tiles use 4:2:0.
    const int sampling = pixels.Grey ? TJSAMP_GRAY : TJSAMP_420;
    const int quality = settings.Quality > 0 ? settings.Quality : JpegDefaultQuality;
    // The largest the tile can be, so that libjpeg-turbo writes into the worker's buffer and
    // never allocates one of its own.
    const unsigned long most = tjBufSize(pixels.Width, pixels.Height, sampling);
    if (most == static_cast<unsigned long>(-1))
        throw std::runtime_error(Messages::EncoderFailed("JPEG", tjGetErrorStr2(handle.get())));
    scratch.Bytes.resize(std::size_t(most));
    unsigned char* out = scratch.Bytes.data();
    unsigned long size = most;
    // TJFLAG_NOREALLOC makes the library write into the tjBufSize-sized buffer given in out. The
    // returned size holds the bytes actually written. The pitch is Width × Channels because the
    // rows are packed.
    if (tjCompress2(handle.get(), pixels.Rows, pixels.Width, pixels.Width * pixels.Channels(), pixels.Height,
                    pixels.Grey ? TJPF_GRAY : TJPF_RGB, &out, &size, sampling, quality, TJFLAG_NOREALLOC) != 0)
        throw std::runtime_error(Messages::EncoderFailed("JPEG", tjGetErrorStr2(handle.get())));
    stream.WriteBuffer(out, std::size_t(size));
}

bool TJpegEncoder::Recognises(std::span<const std::uint8_t> head) const
{
    // A JPEG starts with the FF D8 start-of-image marker, followed by the FF of the next marker.
    return head.size() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

std::unique_ptr<Imaging::TPngImage> TJpegEncoder::ReadBack(const std::filesystem::path&) const
{
    throw Platform::Exception(std::string(Messages::LossyTile("JPEG")));
}

} // namespace TileCutter
