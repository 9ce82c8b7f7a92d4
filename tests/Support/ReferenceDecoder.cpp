/*
 * Decodes PNG bytes from memory with libpng into a ReferenceImage of raw samples, and lists the
 * bytes our own image keeps for each pixel so the two can be compared. ReferenceDecode sets up
 * libpng's read and info structures with a memory reader and error handlers. DecodeInto then reads
 * the header, palette, tRNS, gAMA and rows, and the row bytes are widened into 16-bit samples
 * afterwards. A libpng error leaves through OnError's longjmp to the setjmp in DecodeInto,
 * carrying its message in an ErrorText that ReferenceDecode owns.
 */
#include "Support/ReferenceDecoder.h"

#include "Support/TestSupport.h"

#include "Imaging/PNGImage/PngImage.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace TestSupport {

namespace {

// A read cursor over the caller's bytes. ReadFromMemory checks before each copy, so Position never
// passes Size.
struct MemorySource {
    const std::uint8_t* Data = nullptr;
    std::size_t Size = 0;
    std::size_t Position = 0;
};

// A plain fixed buffer, so it survives the longjmp; OnError fills it.
struct ErrorText {
    char Text[256] = {};
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t count)
{
    auto* source = static_cast<MemorySource*>(png_get_io_ptr(png));
    // Written as a subtraction so Position + count cannot overflow. png_error ends in OnError's
    // jump and does not come back here.
    if (count > source->Size - source->Position)
        png_error(png, "unexpected end of data");
    std::memcpy(out, source->Data + source->Position, count);
    source->Position += count;
}

void OnError(png_structp png, png_const_charp message)
{
    auto* error = static_cast<ErrorText*>(png_get_error_ptr(png));
    // Longer messages are cut to 255 characters plus the terminator.
    std::snprintf(error->Text, sizeof error->Text, "%s", message);
    png_longjmp(png, 1);
}

// Warnings are dropped, so only errors make a decode fail.
void OnWarning(png_structp, png_const_charp) {}

// libpng reports errors by longjmp. Every object with a destructor lives in the caller, so the
// jump back skips no destructor; this function keeps only plain values across setjmp.
bool DecodeInto(png_structp png, png_infop info, ReferenceImage& image, std::vector<std::uint8_t>& pixels,
                std::vector<png_bytep>& rows)
{
    // setjmp returns nonzero when OnError jumps back, which ends the decode with false.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);
    image.Width = width;
    image.Height = height;
    image.BitDepth = bitDepth;
    image.ColorType = colorType;
    image.Interlaced = interlace != PNG_INTERLACE_NONE;

    png_colorp palette = nullptr;
    int paletteCount = 0;
    if (png_get_PLTE(png, info, &palette, &paletteCount) != 0)
        for (int i = 0; i < paletteCount; ++i)
            image.Palette.push_back({palette[i].red, palette[i].green, palette[i].blue});
    png_bytep transAlpha = nullptr;
    int transCount = 0;
    png_color_16p transColor = nullptr;
    if (png_get_tRNS(png, info, &transAlpha, &transCount, &transColor) != 0) {
        if (colorType == PNG_COLOR_TYPE_PALETTE) {
            // One alpha per palette index, for as many entries as tRNS holds.
            image.PaletteAlpha.assign(transAlpha, transAlpha + transCount);
        } else if (transColor != nullptr) {
            image.HasTransparentColor = true;
            // A grey image keeps its value in [0], with the other two entries 0.
            image.TransparentColor = colorType == PNG_COLOR_TYPE_GRAY
                                         ? std::array<std::uint16_t, 3>{transColor->gray, 0, 0}
                                         : std::array<std::uint16_t, 3>{transColor->red, transColor->green,
                                                                        transColor->blue};
        }
    }
    png_fixed_point gamma = 0;
    // Fixed point is gamma times 100000; for example, 1/2.2 is stored as 45455.
    if (png_get_valid(png, info, PNG_INFO_gAMA) != 0 && png_get_gAMA_fixed(png, info, &gamma) != 0) {
        image.HasGamma = true;
        image.Gamma = std::uint32_t(gamma);
    }

    // One byte per sample below 8 bits, values unscaled; 16-bit samples stay big-endian.
    if (bitDepth < 8)
        png_set_packing(png);
    // With interlace handling, png_read_image delivers whole rows already put together from the
    // passes.
    if (image.Interlaced)
        png_set_interlace_handling(png);
    // Updating the info after setting the transforms makes channels and rowbytes describe the
    // transformed rows.
    png_read_update_info(png, info);
    image.Channels = png_get_channels(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    // One block for the whole image, with each row pointer aimed into it.
    pixels.assign(rowBytes * height, 0);
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = pixels.data() + std::size_t(y) * rowBytes;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    return true;
}

struct ReadStruct {
    png_structp Png = nullptr;
    png_infop Info = nullptr;
    // Runs on every return from ReferenceDecode, including after a libpng error. It passes the
    // info pointer only once it was created.
    ~ReadStruct() { png_destroy_read_struct(&Png, Info != nullptr ? &Info : nullptr, nullptr); }
};

} // namespace

bool ReferenceDecode(const std::vector<std::uint8_t>& bytes, ReferenceImage& image, std::string& error)
{
    // Starts from an empty image. After a failure, the fields set before the error stay set.
    image = ReferenceImage{};
    ErrorText errorText;
    MemorySource source{bytes.data(), bytes.size(), 0};
    ReadStruct read;
    // &errorText becomes libpng's error pointer, which OnError reads back.
    read.Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &errorText, OnError, OnWarning);
    if (read.Png == nullptr) {
        error = "png_create_read_struct failed";
        return false;
    }
    read.Info = png_create_info_struct(read.Png);
    if (read.Info == nullptr) {
        error = "png_create_info_struct failed";
        return false;
    }
    png_set_read_fn(read.Png, &source, ReadFromMemory);
    std::vector<std::uint8_t> pixels;
    std::vector<png_bytep> rows;
    // pixels and rows live here, so the longjmp out of DecodeInto skips no destructor.
    if (!DecodeInto(read.Png, read.Info, image, pixels, rows)) {
        error = errorText.Text;
        return false;
    }
    const std::size_t bytesPerSample = image.BitDepth == 16 ? 2 : 1;
    // For example, a 3 x 2 RGB image gives 3 * 2 * 3 = 18 samples.
    const std::size_t count = std::size_t(image.Width) * image.Height * std::size_t(image.Channels);
    image.Samples.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        image.Samples[i] = bytesPerSample == 2 ? std::uint16_t(pixels[2 * i] << 8 | pixels[2 * i + 1]) : pixels[i];
    return true;
}

ReferenceImage ReferenceDecodeFile(const std::filesystem::path& path)
{
    ReferenceImage image;
    std::string error;
    if (!ReferenceDecode(ReadFileBytes(path), image, error))
        throw std::runtime_error("libpng cannot decode " + path.string() + ": " + error);
    return image;
}

std::vector<std::uint8_t> StoredPixel(const Imaging::TPngImage& image, std::uint32_t x, std::uint32_t y)
{
    const Imaging::TChunkIHDR& header = image.Header();
    // At depth 24 a pixel is three bytes; otherwise pixels are packed depth bits each, from the
    // high bit of each byte down.
    const int depth = header.StorageDepth();
    std::vector<std::uint8_t> bytes;
    const std::uint8_t* row = image.Scanline(int(y));
    if (depth == 24) {
        bytes.assign(row + 3 * std::size_t(x), row + 3 * std::size_t(x) + 3);
    } else {
        const std::size_t bit = std::size_t(x) * std::size_t(depth);
        const unsigned mask = (1u << depth) - 1;
        // For example, depth 4 and x = 3 give bit 12, so byte 1 is shifted by 8 - 4 - 4 = 0 and
        // masked with 0xF, taking the low nibble. At depth 1, pixel 0 is shifted by 7.
        bytes.push_back(std::uint8_t((row[bit / 8] >> (8 - depth - int(bit % 8))) & mask));
    }
    // The alpha plane holds one byte per pixel. The extra plane holds three bytes per pixel at
    // depth 24, else one.
    if (const std::uint8_t* alpha = image.AlphaScanline(int(y)))
        bytes.push_back(alpha[x]);
    if (const std::uint8_t* extra = image.ExtraScanline(int(y))) {
        if (depth == 24)
            bytes.insert(bytes.end(), extra + 3 * std::size_t(x), extra + 3 * std::size_t(x) + 3);
        else
            bytes.push_back(extra[x]);
    }
    return bytes;
}

std::vector<std::uint8_t> StoredPixels(const Imaging::TPngImage& image)
{
    std::vector<std::uint8_t> all;
    const Imaging::TChunkIHDR& header = image.Header();
    // Pixels are concatenated with nothing between them, left to right within each row.
    for (std::uint32_t y = 0; y < header.Height(); ++y)
        for (std::uint32_t x = 0; x < header.Width(); ++x) {
            const std::vector<std::uint8_t> pixel = StoredPixel(image, x, y);
            all.insert(all.end(), pixel.begin(), pixel.end());
        }
    return all;
}

} // namespace TestSupport
