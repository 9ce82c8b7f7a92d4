// The chunk CRC: CRC-32 of the PNG standard (reflected polynomial 0xEDB88320) over the type
// code and the data of a chunk.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Imaging {

// Advances a running CRC register (started at 0xFFFFFFFF, not yet complemented) over len bytes.
std::uint32_t update_crc(std::uint32_t crc, const void* buffer, std::size_t len);

// The value stored after a chunk: the complemented register over type code and data.
std::uint32_t ChunkCrc(const std::uint8_t* typeCode, const void* data, std::size_t size);

} // namespace Imaging
