/*
 * Writes the tall test picture straight to a file with stdio and zlib: an IHDR for 8-bit RGBA,
 * IDAT chunks from one deflate stream fed a row at a time, then IEND. Each row is filtered before
 * it is compressed. The pump lambda writes out whatever deflate put in its 1 MB buffer as an IDAT
 * chunk, so neither the samples nor the compressed stream are ever held whole. Pixel gives the
 * value that both the writer and the checking tests use.
 */
#include "TallPicture.h"

#include <zlib.h>

#include <cstdio>
#include <vector>

namespace TallPicture {

namespace {

using TBytes = std::vector<std::uint8_t>;

// Big-endian, high byte first.
void PutU32(TBytes& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(std::uint8_t(value >> shift));
}

void WriteChunk(std::FILE* file, const char* type, const std::uint8_t* data, std::size_t size)
{
    TBytes head;
    PutU32(head, std::uint32_t(size));
    head.insert(head.end(), type, type + 4);
    // head + 4 skips the length, so the CRC starts with the four type bytes and then takes the
    // data.
    uLong crc = crc32(0, head.data() + 4, 4);
    if (size > 0)   // crc32 with no buffer gives the initial value, not crc
        crc = crc32(crc, data, uInt(size));
    TBytes tail;
    PutU32(tail, std::uint32_t(crc));
    std::fwrite(head.data(), 1, head.size(), file);
    if (size > 0)
        std::fwrite(data, 1, size, file);
    std::fwrite(tail.data(), 1, tail.size(), file);
}

} // namespace

std::array<std::uint8_t, 4> Pixel(int x, int y)
{
    // For example, x = 300 and y = 5 give (44, 1, 5, 0).
    return {std::uint8_t(x & 0xFF), std::uint8_t(x >> 8), std::uint8_t(y & 0xFF), std::uint8_t(y >> 8)};
}

bool Write(const std::string& path, int width, int height)
{
    // Keeping sizes at most 65535 keeps x >> 8 and y >> 8 within one byte in Pixel.
    if (width < 1 || height < 1 || width > 65535 || height > 65535)
        return false;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    static const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::fwrite(signature, 1, sizeof signature, file);
    TBytes header;
    PutU32(header, std::uint32_t(width));
    PutU32(header, std::uint32_t(height));
    // Bit depth 8, colour type 6 (RGBA), compression 0, filter 0 and no interlace.
    header.insert(header.end(), {8, 6, 0, 0, 0});
    WriteChunk(file, "IHDR", header.data(), header.size());

    z_stream z{};
    deflateInit(&z, 1);
    TBytes compressed(1 << 20);
    const auto pump = [&](int flush) {
        for (;;) {
            z.next_out = compressed.data();
            z.avail_out = uInt(compressed.size());
            const int result = deflate(&z, flush);
            const std::size_t produced = compressed.size() - z.avail_out;
            if (produced > 0)
                WriteChunk(file, "IDAT", compressed.data(), produced);
            // With Z_FINISH the pump stops only at the stream's end. Otherwise, room left in the
            // buffer means deflate took all its input, and a full buffer means more output may be
            // waiting.
            if (flush == Z_FINISH ? result == Z_STREAM_END : z.avail_out > 0)
                return;
        }
    };
    TBytes row(std::size_t(width) * 4 + 1);
    for (int y = 0; y < height; ++y) {
        // Filter byte 0 (None) for the first row, then 2 (Up).
        row[0] = y == 0 ? 0 : 2;   // None, then Up
        for (int x = 0; x < width; ++x) {
            const auto pixel = Pixel(x, y);
            const auto above = y == 0 ? std::array<std::uint8_t, 4>{} : Pixel(x, y - 1);
            for (std::size_t c = 0; c < 4; ++c)
                row[1 + std::size_t(x) * 4 + c] = std::uint8_t(pixel[c] - above[c]);
        }
        z.next_in = row.data();
        z.avail_in = uInt(row.size());
        pump(Z_NO_FLUSH);
    }
    // No more input, so the finishing pump only flushes what deflate still holds.
    z.avail_in = 0;
    pump(Z_FINISH);
    deflateEnd(&z);
    WriteChunk(file, "IEND", nullptr, 0);
    // ferror catches failed writes, and the result of fclose is checked as well.
    const bool written = !std::ferror(file);
    return std::fclose(file) == 0 && written;
}

} // namespace TallPicture
