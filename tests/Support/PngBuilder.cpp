/*
 * Writes PNG byte streams piece by piece into one growing vector, with each chunk laid out as PNG
 * has it: big-endian length, type, data, then a CRC-32 over type and data. Chunk builds on
 * ChunkWithLength, and IHDR, IDAT and IEND build on Chunk, so every chunk takes the same encoding
 * path. Deflate and Split prepare zlib streams for IDAT data. Every builder call returns the
 * builder, so calls chain.
 */
#include "Support/PngBuilder.h"

#include <zlib.h>

#include <stdexcept>

namespace TestSupport {

TBytes BigEndian32(std::uint32_t value)
{
    // Most significant byte first: 0x01020304 gives 01 02 03 04.
    return {std::uint8_t(value >> 24), std::uint8_t(value >> 16), std::uint8_t(value >> 8), std::uint8_t(value)};
}

PngBuilder::PngBuilder(bool withSignature)
{
    if (withSignature)
        fBytes = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
}

PngBuilder& PngBuilder::ChunkWithLength(const std::string& type, std::uint32_t declaredLength, const TBytes& data)
{
    const TBytes length = BigEndian32(declaredLength);
    fBytes.insert(fBytes.end(), length.begin(), length.end());
    TBytes typeAndData(type.begin(), type.end());
    typeAndData.insert(typeAndData.end(), data.begin(), data.end());
    fBytes.insert(fBytes.end(), typeAndData.begin(), typeAndData.end());
    // The CRC covers type and data but not the length. A false declared length therefore still
    // comes with a correct CRC.
    const auto crc = std::uint32_t(crc32(0, typeAndData.data(), uInt(typeAndData.size())));
    const TBytes crcBytes = BigEndian32(crc);
    fBytes.insert(fBytes.end(), crcBytes.begin(), crcBytes.end());
    return *this;
}

PngBuilder& PngBuilder::Chunk(const std::string& type, const TBytes& data, std::uint32_t crcDelta)
{
    ChunkWithLength(type, std::uint32_t(data.size()), data);
    // The correct CRC is read back from the last four bytes and the delta is added modulo 2^32. A
    // delta of 1 on 0xFFFFFFFF gives 0.
    if (crcDelta != 0) {
        const std::size_t at = fBytes.size() - 4;
        std::uint32_t crc = std::uint32_t(fBytes[at]) << 24 | std::uint32_t(fBytes[at + 1]) << 16 |
                            std::uint32_t(fBytes[at + 2]) << 8 | fBytes[at + 3];
        crc += crcDelta;
        const TBytes crcBytes = BigEndian32(crc);
        std::copy(crcBytes.begin(), crcBytes.end(), fBytes.begin() + std::ptrdiff_t(at));
    }
    return *this;
}

PngBuilder& PngBuilder::IHDR(std::uint32_t width, std::uint32_t height, std::uint8_t bitDepth, std::uint8_t colorType,
                             std::uint8_t interlace, std::uint8_t compression, std::uint8_t filter)
{
    TBytes data = BigEndian32(width);
    const TBytes h = BigEndian32(height);
    data.insert(data.end(), h.begin(), h.end());
    data.push_back(bitDepth);
    data.push_back(colorType);
    // In the file the order is compression, filter, interlace, unlike the order of the parameters.
    data.push_back(compression);
    data.push_back(filter);
    data.push_back(interlace);
    return Chunk("IHDR", data);
}

PngBuilder& PngBuilder::IDAT(const TBytes& rawScanlines)
{
    return Chunk("IDAT", Deflate(rawScanlines));
}

PngBuilder& PngBuilder::IEND()
{
    return Chunk("IEND", {});
}

PngBuilder& PngBuilder::Raw(const TBytes& bytes)
{
    fBytes.insert(fBytes.end(), bytes.begin(), bytes.end());
    return *this;
}

TBytes Deflate(const TBytes& data, int level)
{
    // compressBound gives the worst-case size. The vector is then cut to what compress2 actually
    // wrote.
    uLongf size = compressBound(uLong(data.size()));
    TBytes out(size);
    if (compress2(out.data(), &size, data.data(), uLong(data.size()), level) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

std::vector<TBytes> Split(const TBytes& data, const std::vector<std::size_t>& sizes)
{
    std::vector<TBytes> pieces;
    std::size_t at = 0;
    for (std::size_t size : sizes) {
        // Sizes past the remaining data are clamped. For example, 10 bytes split by {4, 8} give
        // pieces of 4, 6 and 0 bytes.
        const std::size_t n = std::min(size, data.size() - at);
        pieces.emplace_back(data.begin() + std::ptrdiff_t(at), data.begin() + std::ptrdiff_t(at + n));
        at += n;
    }
    // The remainder is always appended, even when empty, so there is one more piece than sizes.
    pieces.emplace_back(data.begin() + std::ptrdiff_t(at), data.end());
    return pieces;
}

} // namespace TestSupport
