#include "Imaging/PNGImage/Crc.h"

#include <zlib.h>

namespace Imaging {

// zlib's crc32 is the same CRC with its register complemented on entry and exit; its tables
// are built at compile time, so several threads may compute CRCs at once.
std::uint32_t update_crc(std::uint32_t crc, const void* buffer, std::size_t len)
{
    const auto* bytes = static_cast<const Bytef*>(buffer);
    std::uint32_t result = ~crc;
    while (len > 0) {
        const uInt piece = len > 0x40000000u ? 0x40000000u : uInt(len);
        result = std::uint32_t(crc32(result, bytes, piece));
        bytes += piece;
        len -= piece;
    }
    return ~result;
}

std::uint32_t ChunkCrc(const std::uint8_t* typeCode, const void* data, std::size_t size)
{
    return ~update_crc(update_crc(0xFFFFFFFFu, typeCode, 4), data, size);
}

} // namespace Imaging
