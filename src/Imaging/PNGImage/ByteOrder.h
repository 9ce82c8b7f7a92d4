// Big-endian integers as PNG stores them, read and written byte by byte.
#pragma once

#include <cstdint>

namespace Imaging {

inline std::uint32_t ReadU32BE(const std::uint8_t* bytes)
{
    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 |
           std::uint32_t(bytes[3]);
}

inline std::uint16_t ReadU16BE(const std::uint8_t* bytes)
{
    return std::uint16_t(bytes[0] << 8 | bytes[1]);
}

inline void WriteU32BE(std::uint8_t* bytes, std::uint32_t value)
{
    bytes[0] = std::uint8_t(value >> 24);
    bytes[1] = std::uint8_t(value >> 16);
    bytes[2] = std::uint8_t(value >> 8);
    bytes[3] = std::uint8_t(value);
}

inline void WriteU16BE(std::uint8_t* bytes, std::uint16_t value)
{
    bytes[0] = std::uint8_t(value >> 8);
    bytes[1] = std::uint8_t(value);
}

// Reverses the four bytes of a 32-bit value (big-endian to native and back).
inline std::uint32_t ByteSwap(std::uint32_t value)
{
    return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

// Reverses the two bytes of a 16-bit value.
inline std::uint16_t ByteSwap16(std::uint16_t value)
{
    return std::uint16_t((value >> 8) | (value << 8));
}

} // namespace Imaging
