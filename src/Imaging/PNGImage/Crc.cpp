#include "Imaging/PNGImage/Crc.h"

#include <zlib.h>

namespace Imaging {

// zlib's crc32 is the same CRC with its register complemented on entry and exit, so update_crc
// gives exactly the values of the byte-at-a-time table of the PNG standard. We keep no table
// of our own (no crc_table, no make_crc_table): zlib's tables are built at compile time, its
// loop works on several bytes at a time (several times faster than one look-up per byte),
// and several threads may compute CRCs at once without a first-use flag.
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
