// Builds PNG byte streams by hand: the smallest input that shows a fault, readable in a test.
// Chunks get correct CRCs unless told otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace TestSupport {

using TBytes = std::vector<std::uint8_t>;

class PngBuilder {
public:
    // Starts with the PNG signature (or without it).
    explicit PngBuilder(bool withSignature = true);

    // Appends a chunk: length, type, data, CRC (crcDelta is added to the correct CRC).
    PngBuilder& Chunk(const std::string& type, const TBytes& data, std::uint32_t crcDelta = 0);
    // Appends a chunk whose length field says declaredLength whatever the data hold.
    PngBuilder& ChunkWithLength(const std::string& type, std::uint32_t declaredLength, const TBytes& data);
    PngBuilder& IHDR(std::uint32_t width, std::uint32_t height, std::uint8_t bitDepth, std::uint8_t colorType,
                     std::uint8_t interlace = 0, std::uint8_t compression = 0, std::uint8_t filter = 0);
    // One IDAT holding the zlib stream of the given raw (filtered) scanlines.
    PngBuilder& IDAT(const TBytes& rawScanlines);
    PngBuilder& IEND();
    PngBuilder& Raw(const TBytes& bytes);
    const TBytes& Bytes() const { return fBytes; }

private:
    TBytes fBytes;
};

// zlib stream of data at the given level.
TBytes Deflate(const TBytes& data, int level = 6);
// Splits a zlib stream into IDAT chunks of the given sizes (the last takes the rest).
std::vector<TBytes> Split(const TBytes& data, const std::vector<std::size_t>& sizes);
TBytes BigEndian32(std::uint32_t value);

} // namespace TestSupport
