#include "Imaging/PNGImage/Crc.h"

#if defined(CARRELIX_HAVE_LIBDEFLATE)
#include <libdeflate.h>
#endif
#include <zlib.h>

namespace Imaging {

// zlib's crc32 (and libdeflate's, the same function) is the same CRC with its register
// complemented on entry and exit, so update_crc gives exactly the values of the byte-at-a-time
// table of the PNG standard. We keep no table of our own (no crc_table, no make_crc_table):
// several threads may compute CRCs at once without a first-use flag. libdeflate's, where the
// build has it, folds the data with carry-less multiplication where the processor can, several
// times faster than zlib's loop over a few bytes at a time: every chunk read and written goes
// through here (the image data's CRC is a few per cent of a whole decoding with zlib's).
std::uint32_t update_crc(std::uint32_t crc, const void* buffer, std::size_t len)
{
#if defined(CARRELIX_HAVE_LIBDEFLATE)
    if (len == 0)
        return crc;   // (libdeflate gives its initial value for a null buffer)
    return ~std::uint32_t(libdeflate_crc32(~crc, buffer, len));
#else
    const auto* bytes = static_cast<const Bytef*>(buffer);
    std::uint32_t result = ~crc;
    while (len > 0) {
        const uInt piece = len > 0x40000000u ? 0x40000000u : uInt(len);
        result = std::uint32_t(crc32(result, bytes, piece));
        bytes += piece;
        len -= piece;
    }
    return ~result;
#endif
}

std::uint32_t ChunkCrc(const std::uint8_t* typeCode, const void* data, std::size_t size)
{
    return ~update_crc(update_crc(0xFFFFFFFFu, typeCode, 4), data, size);
}

} // namespace Imaging
