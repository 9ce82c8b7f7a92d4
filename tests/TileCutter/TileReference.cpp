/*
 * Test helpers that read PNG files with libpng into raw samples and metadata, build small PNGs,
 * take snapshots of a TPngImage store, list folders, and compare cut tiles with their source.
 * ReadRaw is the reference reader: CompareTile and ShownRgba both work on the TRawImage it fills.
 * StoreTable gives the gamma table CompareTile expects for colour samples of RGB and RGBA
 * pictures. CutWithList drives the cutter with a tile list, so tests can then read the tiles and
 * their list back. The functions share no state.
 */
#include "TileReference.h"

#include "TileCutter/Engine/Cutter.h"
#include "TileCutter/Planning/NameModel.h"
#include "TileCutter/Pixels/Tile.h"
#include "TileCutter/Files/TileFile.h"
#include "TileCutter/Files/TileList.h"

#include "Support/PngBuilder.h"
#include "Support/TestSupport.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace TileTests {

namespace {

// Lets the unique_ptr in ReadRaw close the file on every way out, including both throws.
struct TFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

} // namespace

TRawImage ReadRaw(const std::filesystem::path& file)
{
    std::unique_ptr<std::FILE, TFileCloser> in(std::fopen(file.c_str(), "rb"));
    if (!in)
        throw std::runtime_error("cannot open " + file.string());
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    TRawImage image;
    std::vector<std::uint8_t> pixels;
    std::vector<png_bytep> rows;
    // libpng reports errors by longjmp: everything with a destructor is declared above.
    if (setjmp(png_jmpbuf(png))) {
        // A libpng error longjmps back here a second time. The read structs are freed before
        // throwing, and the unique_ptr closes the file as the exception leaves.
        png_destroy_read_struct(&png, &info, nullptr);
        throw std::runtime_error("libpng refuses " + file.string());
    }
    png_init_io(png, in.get());
    png_read_info(png, info);
    // The file's own depth; then 1, 2 and 4 bits are read as one byte per sample, unscaled.
    image.Width = int(png_get_image_width(png, info));
    image.Height = int(png_get_image_height(png, info));
    image.BitDepth = png_get_bit_depth(png, info);
    image.ColorType = png_get_color_type(png, info);
    image.Channels = png_get_channels(png, info);
    image.Interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    // png_set_packing spreads 1-, 2- and 4-bit samples to one byte each without scaling, so a
    // 2-bit grey 3 stays 3. png_set_interlace_handling lets the single png_read_image below undo
    // all interlace passes.
    png_set_packing(png);
    png_set_interlace_handling(png);
    // Must follow the transformations so that png_get_rowbytes reports the unpacked layout.
    // BitDepth was recorded before, so it stays the file's depth.
    png_read_update_info(png, info);

    // After the update: a 16-bit RGB row 4 pixels wide is 4 * 3 * 2 = 24 bytes.
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    pixels.resize(rowBytes * std::size_t(image.Height));
    rows.resize(std::size_t(image.Height));
    for (int y = 0; y < image.Height; ++y)
        rows[std::size_t(y)] = pixels.data() + rowBytes * std::size_t(y);
    png_read_image(png, rows.data());

    // perRow counts samples, not bytes. A 16-bit sample s is the big-endian pair at bytes 2s and
    // 2s+1, so 0x12 then 0x34 give 0x1234.
    const std::size_t perRow = std::size_t(image.Width) * std::size_t(image.Channels);
    image.Samples.resize(perRow * std::size_t(image.Height));
    for (int y = 0; y < image.Height; ++y) {
        const std::uint8_t* row = rows[std::size_t(y)];
        for (std::size_t s = 0; s < perRow; ++s)
            image.Samples[std::size_t(y) * perRow + s] =
                image.BitDepth == 16 ? std::uint16_t(row[2 * s] << 8 | row[2 * s + 1]) : row[s];
    }

    // libpng gives the fixed-point value, gamma times 100000, which is what Gamma stores.
    png_fixed_point gamma = 0;
    if (png_get_valid(png, info, PNG_INFO_gAMA) != 0 && png_get_gAMA_fixed(png, info, &gamma) != 0) {
        image.HasGamma = true;
        image.Gamma = std::uint32_t(gamma);
    }

    // The palette is flattened to three bytes per entry.
    png_colorp palette = nullptr;
    int entries = 0;
    if (png_get_PLTE(png, info, &palette, &entries))
        for (int i = 0; i < entries; ++i) {
            image.Palette.push_back(palette[i].red);
            image.Palette.push_back(palette[i].green);
            image.Palette.push_back(palette[i].blue);
        }
    png_bytep alpha = nullptr;
    int alphaCount = 0;
    png_color_16p key = nullptr;
    // For palette images, tRNS gives one alpha per entry and may list fewer than the palette
    // holds. Otherwise it gives a key colour. Every key field is copied; CompareTile and ShownRgba
    // read only the grey field for grey and the RGB fields otherwise.
    if (png_get_tRNS(png, info, &alpha, &alphaCount, &key)) {
        if (image.ColorType == PNG_COLOR_TYPE_PALETTE)
            image.PaletteAlpha.assign(alpha, alpha + alphaCount);
        else {
            image.HasKey = true;
            image.KeyGrey = key->gray;
            image.KeyRed = key->red;
            image.KeyGreen = key->green;
            image.KeyBlue = key->blue;
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return image;
}

// Starts as the identity. It is kept when there is no gAMA value, or when the value is zero, which
// would divide by zero below.
TGamma StoreTable(const TRawImage& source)
{
    TGamma table{};
    for (int i = 0; i < 256; ++i)
        table[std::size_t(i)] = std::uint8_t(i);
    if (!source.HasGamma || source.Gamma == 0)
        return table;
    // Example: Gamma 100000 gives an exponent of 1 / 2.2 ≈ 0.4545, and i = 128 maps to (128 /
    // 255)^0.4545 * 255 ≈ 186.4, stored as 186. Gamma 45455 gives an exponent near 1, so the table
    // is close to the identity.
    const double exponent = 1.0 / (source.Gamma / 100000.0 * 2.2);
    for (int i = 0; i < 256; ++i)
        table[std::size_t(i)] = std::uint8_t(std::nearbyint(std::pow(i / 255.0, exponent) * 255.0));
    return table;
}

// Skips the 8-byte signature. Each chunk is a 4-byte big-endian length, a 4-byte type, its data
// and a 4-byte CRC, hence the step of 12 + length: an IHDR of length 13 moves on by 25 bytes. A
// name is read only while its length and type fit in the file.
std::vector<std::string> ChunkNames(const std::filesystem::path& file)
{
    const auto bytes = TestSupport::ReadFileBytes(file);
    std::vector<std::string> names;
    std::size_t at = 8;
    while (at + 8 <= bytes.size()) {
        const std::size_t length = std::size_t(bytes[at]) << 24 | std::size_t(bytes[at + 1]) << 16 |
                                   std::size_t(bytes[at + 2]) << 8 | bytes[at + 3];
        names.emplace_back(reinterpret_cast<const char*>(&bytes[at + 4]), 4);
        at += 12 + length;
    }
    return names;
}

std::filesystem::path SuiteFile(const std::string& name)
{
    return TestSupport::FixturePath("pngsuite", name);
}

// rawRows must hold height * rowBytes bytes, with rows packed at the given depth. Example: width
// 3, grey, 1 bit gives (3 + 7) / 8 = 1 byte a row.
std::vector<std::uint8_t> MakePng(int width, int height, int bitDepth, int colorType,
                                  const std::vector<std::uint8_t>& rawRows, const std::vector<std::uint8_t>& trns)
{
    // The channel count follows the colour type: 2 has 3 channels, 4 has 2, 6 has 4, and 0 or 3
    // have 1.
    const int channels = colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1;
    const std::size_t rowBytes = (std::size_t(width) * std::size_t(channels) * std::size_t(bitDepth) + 7) / 8;
    TestSupport::TBytes scanlines;
    for (int y = 0; y < height; ++y) {
        scanlines.push_back(0);   // filter type None
        scanlines.insert(scanlines.end(), rawRows.begin() + std::ptrdiff_t(rowBytes * std::size_t(y)),
                         rawRows.begin() + std::ptrdiff_t(rowBytes * std::size_t(y + 1)));
    }
    TestSupport::PngBuilder builder;
    builder.IHDR(std::uint32_t(width), std::uint32_t(height), std::uint8_t(bitDepth), std::uint8_t(colorType));
    // The optional tRNS goes between IHDR and IDAT, where PNG requires it to be.
    if (!trns.empty())
        builder.Chunk("tRNS", trns);
    builder.IDAT(scanlines).IEND();
    return builder.Bytes();
}

// Wraps the bytes in a memory stream so the image is loaded through the same stream path as a file
// would be.
void LoadImage(Imaging::TPngImage& image, const std::vector<std::uint8_t>& bytes)
{
    Platform::TMemoryStream stream(bytes);
    image.LoadFromStream(stream);
}

std::vector<std::uint8_t> StoreSnapshot(const Imaging::TPngImage& image)
{
    std::vector<std::uint8_t> snapshot;
    const auto& header = image.Header();
    // Each row adds the main scanline, then the alpha plane (one byte per pixel) when there is
    // one, then the extra plane (a full row) when there is one. Rows follow each other top-down.
    const std::size_t rowBytes = std::size_t(header.BytesPerRow());
    for (int y = 0; y < int(header.Height()); ++y) {
        const std::uint8_t* row = image.Scanline(y);
        snapshot.insert(snapshot.end(), row, row + rowBytes);
        if (const std::uint8_t* alpha = image.AlphaScanline(y))
            snapshot.insert(snapshot.end(), alpha, alpha + header.Width());
        if (const std::uint8_t* extra = image.ExtraScanline(y))
            snapshot.insert(snapshot.end(), extra, extra + rowBytes);
    }
    for (std::uint32_t i = 0; i < image.Chunks().Count(); ++i) {
        const std::string name = image.Chunks().Item(i)->Name();
        snapshot.insert(snapshot.end(), name.begin(), name.end());
    }
    return snapshot;
}

// Lists names only, without descending into subfolders. Sorting keeps comparisons free of the
// directory's iteration order.
std::vector<std::string> FolderEntries(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Takes regular files only, so folders themselves are not listed. The set sorts the relative
// paths.
std::set<std::string> FilesBelow(const std::filesystem::path& folder)
{
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files.insert(std::filesystem::relative(entry.path(), folder).string());
    return files;
}

std::string CompareTile(const TRawImage& source, const TRawImage& tile, int left, int top, const TGamma& gamma)
{
    // Passes a source sample through the gamma table. A 16-bit sample goes byte by byte, so 0x8040
    // becomes gamma[0x80] << 8 | gamma[0x40].
    const auto stored = [&](int value) {
        return source.BitDepth == 16 ? gamma[std::size_t(value >> 8)] << 8 | gamma[std::size_t(value & 255)]
                                     : int(gamma[std::size_t(value)]);
    };
    // Grey under 8 bits is checked with no alpha. Tiles write 2 bits as 4, so 2-bit values are
    // multiplied by 5: 3 becomes 15, the 4-bit maximum. 1- and 4-bit values must match as they
    // are.
    const bool packedGrey = source.ColorType == 0 && source.BitDepth < 8;
    const int widen = packedGrey && source.BitDepth == 2 ? 5 : 1;
    // Alpha is compared on its high byte only: 0xABCD counts as 0xAB.
    const auto alphaByte = [&](std::uint16_t alpha) { return source.BitDepth == 16 ? alpha >> 8 : alpha; };
    // A pixel is keyed only when every sample equals the key in all its bits. Grey compares one
    // sample; RGB compares three.
    const auto keyed = [&](int x, int y) {
        if (!source.HasKey)
            return false;
        if (source.ColorType == 0)
            return source.At(x, y, 0) == source.KeyGrey;
        return source.At(x, y, 0) == source.KeyRed && source.At(x, y, 1) == source.KeyGreen &&
               source.At(x, y, 2) == source.KeyBlue;
    };

    int differences = 0;
    std::ostringstream first;
    // Every mismatch is counted, but only the first is described, so the message stays one line.
    const auto check = [&](bool same, int x, int y, const char* what, int expected, int actual) {
        if (same)
            return;
        if (differences++ == 0)
            first << what << " at (" << x << ", " << y << "): expected " << expected << ", got " << actual;
    };
    for (int y = 0; y < tile.Height; ++y)
        for (int x = 0; x < tile.Width; ++x) {
            const int sx = left + x, sy = top + y;
            switch (source.ColorType) {
            // Grey at 8 or 16 bits becomes grey and alpha in the tile. Channel 1 must be 0 on
            // keyed pixels and 255 elsewhere.
            case 0:
                if (packedGrey) {
                    check(tile.At(x, y, 0) == source.At(sx, sy, 0) * widen, x, y, "grey", source.At(sx, sy, 0) * widen,
                          tile.At(x, y, 0));
                    break;
                }
                check(tile.At(x, y, 0) == source.At(sx, sy, 0), x, y, "grey", source.At(sx, sy, 0), tile.At(x, y, 0));
                check(alphaByte(tile.At(x, y, 1)) == (keyed(sx, sy) ? 0 : 255), x, y, "alpha",
                      keyed(sx, sy) ? 0 : 255, alphaByte(tile.At(x, y, 1)));
                break;
            // RGB becomes RGBA. The colours go through the gamma table, and the alpha in channel 3
            // comes from the key.
            case 2:
                for (int c = 0; c < 3; ++c)
                    check(tile.At(x, y, c) == stored(source.At(sx, sy, c)), x, y, "colour",
                          stored(source.At(sx, sy, c)), tile.At(x, y, c));
                check(alphaByte(tile.At(x, y, 3)) == (keyed(sx, sy) ? 0 : 255), x, y, "alpha",
                      keyed(sx, sy) ? 0 : 255, alphaByte(tile.At(x, y, 3)));
                break;
            // Palette indices are compared as they stand; the palette itself is not checked here.
            case 3:
                check(tile.At(x, y, 0) == source.At(sx, sy, 0), x, y, "index", source.At(sx, sy, 0), tile.At(x, y, 0));
                break;
            default: {   // 4 and 6: colour samples, then alpha, whose low byte the store drops
                const int colours = source.Channels - 1;
                for (int c = 0; c < colours; ++c) {
                    // Only type 6 colours pass through the gamma table; the grey of type 4 is
                    // compared unchanged.
                    const int expected = source.ColorType == 6 ? stored(source.At(sx, sy, c)) : source.At(sx, sy, c);
                    check(tile.At(x, y, c) == expected, x, y, "colour", expected, tile.At(x, y, c));
                }
                check(alphaByte(tile.At(x, y, colours)) == alphaByte(source.At(sx, sy, colours)), x, y, "alpha",
                      alphaByte(source.At(sx, sy, colours)), alphaByte(tile.At(x, y, colours)));
                break;
            }
            }
        }
    // An empty string means every sample agreed.
    if (differences == 0)
        return {};
    return first.str() + " (" + std::to_string(differences) + " samples differ)";
}

// Edges and overlap are always copied. The tile size is set only for a size request; otherwise the
// cutter is left with just the column and row counts.
void CutWithList(const Imaging::TPngImage& image, const TileCutter::TGridRequest& request,
                 const std::filesystem::path& folder, const std::string& model)
{
    TileCutter::TCutOptions options;
    options.Folder = folder;
    options.Edges = request.Edges;
    options.Tiles.Overlap = request.Overlap;
    if (request.BySize) {
        options.Tiles.TileWidth = request.TileWidth;
        options.Tiles.TileHeight = request.TileHeight;
    }
    options.Tiles.NameModel = model;
    options.Tiles.Image = "image";
    options.Tiles.List = true;
    // Columns and Rows are passed for both kinds of request, and the last argument is left empty.
    TileCutter::CutIntoTiles(image, request.Columns, request.Rows, options, {});
}

std::vector<std::uint8_t> ShownRgba(const TRawImage& tile)
{
    std::vector<std::uint8_t> rgba;
    rgba.reserve(std::size_t(tile.Width) * std::size_t(tile.Height) * 4);
    // top is the largest value at the tile's depth, used only to scale depths below 8.
    const int top = (1 << tile.BitDepth) - 1;
    // Example: 2-bit 2 gives 2 * 255 / 3 = 170; 4-bit 7 gives 7 * 255 / 15 = 119; 1-bit 1 gives
    // 255; a 16-bit sample gives its high byte.
    const auto eight = [&](std::uint16_t sample) {
        return std::uint8_t(tile.BitDepth == 16 ? sample >> 8 : tile.BitDepth == 8 ? sample : sample * 255 / top);
    };
    for (int y = 0; y < tile.Height; ++y)
        for (int x = 0; x < tile.Width; ++x) {
            std::array<std::uint8_t, 4> pixel{0, 0, 0, 255};
            switch (tile.ColorType) {
            case 3: {
                const std::size_t index = tile.At(x, y, 0);
                for (std::size_t c = 0; c < 3; ++c)
                    pixel[c] = index * 3 + c < tile.Palette.size() ? tile.Palette[index * 3 + c] : 0;
                pixel[3] = index < tile.PaletteAlpha.size() ? tile.PaletteAlpha[index] : 255;
                break;
            }
            case 0:
            case 4:
                // The key is compared on the full sample, before any scaling to 8 bits.
                pixel[0] = pixel[1] = pixel[2] = eight(tile.At(x, y, 0));
                if (tile.ColorType == 4)
                    pixel[3] = eight(tile.At(x, y, 1));
                else if (tile.HasKey && tile.At(x, y, 0) == tile.KeyGrey)
                    pixel[3] = 0;
                break;
            // RGB and RGBA: the three colours are scaled like grey, and alpha comes from channel 3
            // or from the key.
            default:
                for (int c = 0; c < 3; ++c)
                    pixel[std::size_t(c)] = eight(tile.At(x, y, c));
                if (tile.ColorType == 6)
                    pixel[3] = eight(tile.At(x, y, 3));
                else if (tile.HasKey && tile.At(x, y, 0) == tile.KeyRed && tile.At(x, y, 1) == tile.KeyGreen &&
                         tile.At(x, y, 2) == tile.KeyBlue)
                    pixel[3] = 0;
                break;
            }
            rgba.insert(rgba.end(), pixel.begin(), pixel.end());
        }
    return rgba;
}

} // namespace TileTests
