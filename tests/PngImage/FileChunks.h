// The chunks of a PNG stream read plainly from its bytes, for the tests that look at what a
// save wrote: after the eight-byte signature, each chunk is its data length (4 bytes, big
// endian), its type, its data and its CRC.
#pragma once

#include "Support/PngBuilder.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace FileChunks {

using TestSupport::TBytes;

struct TFileChunk {
    std::string Type;
    TBytes Data;
    TBytes Framed;   // the whole chunk: length, type, data and CRC
};

// The chunks in file order; the walk stops at a chunk that does not fit in the bytes left.
inline std::vector<TFileChunk> Chunks(const TBytes& png)
{
    std::vector<TFileChunk> chunks;
    std::size_t at = 8;
    while (at + 12 <= png.size()) {
        const std::size_t length = std::size_t(png[at]) << 24 | std::size_t(png[at + 1]) << 16 |
                                   std::size_t(png[at + 2]) << 8 | png[at + 3];
        if (length > png.size() - at - 12)
            break;
        const auto begin = png.begin() + std::ptrdiff_t(at);
        chunks.push_back({std::string(begin + 4, begin + 8), TBytes(begin + 8, begin + 8 + std::ptrdiff_t(length)),
                          TBytes(begin, begin + 12 + std::ptrdiff_t(length))});
        at += 12 + length;
    }
    return chunks;
}

inline std::vector<std::string> Types(const TBytes& png)
{
    std::vector<std::string> types;
    for (const TFileChunk& chunk : Chunks(png))
        types.push_back(chunk.Type);
    return types;
}

// The first chunk of that type, whole (length, type, data and CRC); empty when there is none.
inline TBytes FramedChunk(const TBytes& png, const std::string& type)
{
    for (TFileChunk& chunk : Chunks(png))
        if (chunk.Type == type)
            return std::move(chunk.Framed);
    return {};
}

// The data of the first chunk of that type; empty when there is none.
inline TBytes ChunkData(const TBytes& png, const std::string& type)
{
    for (TFileChunk& chunk : Chunks(png))
        if (chunk.Type == type)
            return std::move(chunk.Data);
    return {};
}

} // namespace FileChunks
