// The image data chunk. The first one read from a file reads all the image data of the file
// (inflating it across consecutive IDAT chunks); when the image is written, it encodes the
// pixel store into as many IDAT chunks as the compressed data need.
#pragma once

#include "Imaging/PNGImage/Chunks/ChunkBase.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace Imaging {

class TChunkIDAT : public TChunk {
public:
    static constexpr std::string_view ClassChunkName{"IDAT"};
    explicit TChunkIDAT(TPngImage& owner);
    std::string_view GetName() const override { return ClassChunkName; }
    std::unique_ptr<TChunk> CreateSame(TPngImage& owner) const override;

    // Reads all image data starting with this chunk's data (stream at its first data byte) and
    // decodes it into the store; returns with the stream after the CRC of the last IDAT used.
    bool LoadFromStream(Platform::TStream& stream, const TChunkName& chunkName, std::uint32_t size) override;
    // Encodes the store and writes it as one or more IDAT chunks.
    bool SaveToStream(Platform::TStream& stream) override;

    // Reading the image data may have to read the length and type of the chunk that follows
    // them (count bytes of 8: fewer where the stream ended) to learn that they have ended. The
    // file reader then takes those bytes from here instead of the stream, once.
    void HandBackChunkHead(const std::uint8_t* bytes, std::size_t count);
    bool TakeChunkHead(std::uint8_t (&bytes)[8], std::size_t& count);

private:
    std::array<std::uint8_t, 8> fNextHead{};
    std::size_t fNextHeadCount = 0;
    bool fHasNextHead = false;
};

} // namespace Imaging
