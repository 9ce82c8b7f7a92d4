/*
 * Reads, checks and writes the header chunk, and owns the image's pixel store built from it: a
 * device context, a DIB section for the main plane, zeroed planes for alpha, for the low bytes of
 * 16-bit samples and for key marks, and a palette. LoadFromStream checks the header and calls
 * PrepareImageData(false), which lays out the store and creates the context and palette.
 * BuildPlanes then allocates the planes, and until a plane exists its scanline accessor gives
 * nullptr. The main and extra planes run bottom-up, while the alpha and key mark planes run
 * top-down with one byte per pixel. FreeImageData releases all of it and detaches the canvas
 * first.
 */
#include "Imaging/PNGImage/Chunks/ChunkIHDR.h"

#include "Imaging/PNGImage/ByteOrder.h"
#include "Imaging/PNGImage/PngImage.h"
#include "Imaging/PNGImage/StoreBudget.h"
#include "Imaging/PNGImage/i18n/fr/PngMessages.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace Imaging {

// Computed in 64 bits so that large widths do not overflow. Grey and palette round a partial byte
// up: 5 pixels at 1 bit give (5 + 7) / 8 = 1 byte. The other types use no rounding. An unknown
// colour type gives 0.
std::int32_t BytesForPixels(std::int32_t pixels, std::uint8_t colorType, std::uint8_t bitDepth)
{
    const std::int64_t p = pixels;
    const std::int64_t d = bitDepth;
    switch (colorType) {
    case COLOR_GRAYSCALE:
    case COLOR_PALETTE: return std::int32_t((p * d + 7) / 8);
    case COLOR_RGB: return std::int32_t((p * d * 3) / 8);
    case COLOR_GRAYSCALEALPHA: return std::int32_t((p * d * 2) / 8);
    case COLOR_RGBALPHA: return std::int32_t((p * d * 4) / 8);
    default: return 0;
    }
}

// The caller must supply at least 13 bytes, and LoadFromStream checks that first. Width and height
// are big-endian and the rest are single bytes, in stream order.
TIHDRData DecodeIHDR(const std::uint8_t* data)
{
    TIHDRData values;
    values.Width = ReadU32BE(data);
    values.Height = ReadU32BE(data + 4);
    values.BitDepth = data[8];
    values.ColorType = data[9];
    values.CompressionMethod = data[10];
    values.FilterMethod = data[11];
    values.InterlaceMethod = data[12];
    return values;
}

// The five colour types listed are accepted; any other raises EPNGUnknownColorType.
void CheckColorType(std::uint8_t colorType)
{
    switch (colorType) {
    case COLOR_GRAYSCALE:
    case COLOR_RGB:
    case COLOR_PALETTE:
    case COLOR_GRAYSCALEALPHA:
    case COLOR_RGBALPHA: return;
    default: RaiseError<EPNGUnknownColorType>(Messages::EPNGUnknownColorType);
    }
}

TChunkIHDR::TChunkIHDR(TPngImage& owner) : TChunk(owner, ClassChunkName) {}

// Frees the whole store, and detaches the owner's canvas when it still draws into this chunk's
// context.
TChunkIHDR::~TChunkIHDR()
{
    FreeImageData();
}

std::unique_ptr<TChunk> TChunkIHDR::CreateSame(TPngImage& owner) const
{
    return std::make_unique<TChunkIHDR>(owner);
}

// The main plane is bottom-up, so row y starts Height - 1 - y rows in. With Height 10, row 0 is at
// 9 x fBytesPerRow.
std::uint8_t* TChunkIHDR::ScanlineOf(std::int64_t y) const
{
    if (!fImageData)
        return nullptr;
    return fImageData + std::ptrdiff_t(std::int64_t(IHDRData.Height) - 1 - y) * fBytesPerRow;
}

// The alpha plane is top-down, with one byte per pixel, so row y starts at y x Width.
std::uint8_t* TChunkIHDR::AlphaScanlineOf(std::int64_t y) const
{
    if (!fImageAlpha)
        return nullptr;
    return fImageAlpha.get() + std::ptrdiff_t(y) * std::ptrdiff_t(IHDRData.Width);
}

// Uses the same bottom-up order and row size as the main plane.
std::uint8_t* TChunkIHDR::ExtraScanlineOf(std::int64_t y) const
{
    if (!fExtraImageData)
        return nullptr;
    return fExtraImageData.get() + std::ptrdiff_t(std::int64_t(IHDRData.Height) - 1 - y) * fBytesPerRow;
}

// Uses the same top-down layout as the alpha plane, one byte per pixel.
std::uint8_t* TChunkIHDR::KeyMarkScanlineOf(std::int64_t y) const
{
    if (!fKeyMarks)
        return nullptr;
    return fKeyMarks.get() + std::ptrdiff_t(y) * std::ptrdiff_t(IHDRData.Width);
}

// The size comes from the bitmap header the store was prepared with, not from IHDRData. It
// therefore stays the size of the store even after the header values are changed.
std::size_t TChunkIHDR::MainPlaneBytes() const
{
    if (!fImageData)
        return 0;
    const std::int64_t rows = std::abs(std::int64_t(fBitmapInfo.bmiHeader.biHeight));
    return std::size_t(std::int64_t(fBytesPerRow) * rows);
}

bool TChunkIHDR::LoadFromStream(Platform::TStream& stream, const TChunkName& chunkName, std::uint32_t size)
{
    if (!TChunk::LoadFromStream(stream, chunkName, size))
        return false;
    // The checks run in order: size, sides, compression, interlace, colour type and zero depth. A
    // nonstandard depth other than 0 passes here and gets an empty layout.
    if (fDataSize < 13)
        RaiseError<EPngInvalidIHDR>(Messages::EPngInvalidIHDR);
    IHDRData = DecodeIHDR(fData.data());
    // Each side may be up to MaxImageSide, and zero passes.
    if (IHDRData.Width > MaxImageSide || IHDRData.Height > MaxImageSide)
        RaiseError<EPNGSizeExceeds>(Messages::EPNGSizeExceeds);
    if (IHDRData.CompressionMethod != 0)
        RaiseError<EPNGUnknownCompression>(Messages::EPNGUnknownCompression);
    if (IHDRData.InterlaceMethod != 0 && IHDRData.InterlaceMethod != 1)
        RaiseError<EPNGUnknownInterlace>(Messages::EPNGUnknownInterlace);
    CheckColorType(IHDRData.ColorType);
    if (IHDRData.BitDepth == 0)
        RaiseError<EPNGInvalidBitDepth>(Messages::EPNGInvalidBitDepth);
    // The interlace method is kept on the owner, and SaveToStream writes it from there, not from
    // IHDRData.
    Owner().SetInterlaceMethod(IHDRData.InterlaceMethod == 1 ? TInterlaceMethod::imAdam7 : TInterlaceMethod::imNone);
    // The layout, palette and colour tables only: whoever reads the rows decides where they go
    // (the whole store, BuildPlanes, or rows of its own).
    PrepareImageData(false);
    return true;
}

bool TChunkIHDR::SaveToStream(Platform::TStream& stream)
{
    // A 2-bit image is stored with 4 bits per pixel and written as a 4-bit image. A grey image's
    // transparent grey is widened in the same step, as its samples were (v x 5).
    if (IHDRData.BitDepth == 2) {
        IHDRData.BitDepth = 4;
        if (IHDRData.ColorType == COLOR_GRAYSCALE)
            if (auto* transparency = Owner().Chunks().FindChunk<TChunktRNS>()) {
                const unsigned grey = unsigned(transparency->PaletteValues[0] << 8 | transparency->PaletteValues[1]);
                // A 2-bit grey level is 0..3, and x 5 maps it onto 0..15. For example, 3 becomes
                // 15 and 2 becomes 10. BitDepth stays 4 after the save.
                if (grey < 4) {
                    transparency->PaletteValues[0] = 0;
                    transparency->PaletteValues[1] = std::uint8_t(grey * 5);
                }
            }
    }
    // Sets the size to 13, so any data bytes beyond the header are no longer written.
    ResizeData(13);
    WriteU32BE(fData.data(), IHDRData.Width);
    WriteU32BE(fData.data() + 4, IHDRData.Height);
    fData[8] = IHDRData.BitDepth;
    fData[9] = IHDRData.ColorType;
    fData[10] = IHDRData.CompressionMethod;
    fData[11] = IHDRData.FilterMethod;
    // Taken from the owner, so a change to the owner's interlace method since loading is what gets
    // saved.
    fData[12] = Owner().InterlaceMethod() == TInterlaceMethod::imAdam7 ? 1 : 0;
    return TChunk::SaveToStream(stream);
}

void TChunkIHDR::FreeImageData()
{
    // The context goes first, so that the bitmap and the palette selected in it are free to go.
    if (fImageDC && Owner().Canvas().Handle() == fImageDC.get())
        Owner().Canvas().SetHandle(nullptr);
    fImageDC.reset();
    fImageHandle.reset();
    fImageAlpha.reset();
    fKeyMarks.reset();
    // The palette is a raw handle and is deleted by hand.
    if (fImagePalette) {
        Platform::DeleteObject(fImagePalette);
        fImagePalette = nullptr;
    }
    fExtraImageData.reset();
    // fImageData is not freed on its own: it points into the section that fImageHandle released.
    fImageData = nullptr;
}

namespace {
[[noreturn]] void RaiseOutOfMemory()
{
    RaiseError<EPNGOutMemory>(Messages::EPNGOutMemory);
}
} // namespace

// Resets the bitmap header and frees any existing store first, so each call rebuilds from the
// current IHDRData.
void TChunkIHDR::PrepareImageData(bool withPlanes)
{
    fBitmapInfo = Platform::BITMAPINFO{};
    FreeImageData();

    const std::uint32_t width = IHDRData.Width;
    const std::uint32_t height = IHDRData.Height;
    // The layout follows from the pair alone; bit depths other than 1, 2, 4, 8 and 16 get
    // none, and the decoder refuses them before touching any row.
    const bool standardDepth = IHDRData.BitDepth == 1 || IHDRData.BitDepth == 2 || IHDRData.BitDepth == 4 ||
                               IHDRData.BitDepth == 8 || IHDRData.BitDepth == 16;
    // The layout chosen: bits per stored pixel, whether the store has a palette, and the
    // bitmap header that describes the main plane.
    const auto SetInfo = [this, width, height](int bits, bool palette) {
        fHasPalette = palette;
        auto& info = fBitmapInfo.bmiHeader;
        info.biSize = 40;
        info.biWidth = std::int32_t(width);
        info.biHeight = std::int32_t(height);
        info.biPlanes = 1;
        info.biBitCount = std::uint16_t(bits);
        info.biCompression = Platform::BI_RGB;
    };
    int storage = 0;
    fHasPalette = false;
    if (standardDepth) {
        switch (IHDRData.ColorType) {
        case COLOR_GRAYSCALE:
        case COLOR_PALETTE:
        case COLOR_GRAYSCALEALPHA:
            // Two-bit samples are stored at 4 bits, and 16-bit samples at 8 bits (their low bytes
            // go to the extra plane). Grey with alpha is stored paletted, with alpha in its own
            // plane.
            storage = IHDRData.BitDepth == 2 ? 4 : (IHDRData.BitDepth == 16 ? 8 : IHDRData.BitDepth);
            SetInfo(storage, true);
            break;
        case COLOR_RGB:
        case COLOR_RGBALPHA:
            storage = 24;
            SetInfo(storage, false);
            break;
        default: break;
        }
    }
    // Rows are padded to 4 bytes. For example, a width of 10 at 24 bits gives (240 + 31) / 32 = 8
    // words, which is 32 bytes. With no layout, a row is 0 bytes.
    fBytesPerRow = std::int32_t(((std::int64_t(storage) * width + 31) / 32) * 4);

    // A context is created even without a layout; if that fails, everything is freed and
    // EPNGOutMemory is raised.
    fImageDC.reset(Platform::CreateCompatibleDC(nullptr));
    if (!fImageDC) {
        FreeImageData();
        RaiseOutOfMemory();
    }
    Owner().Canvas().SetHandle(fImageDC.get());

    if (storage != 0 && fHasPalette) {
        // A palette image starts from a halftone palette, and grey from a gamma-corrected grey
        // ramp. Either is resized to 2^storage entries, so a 2-bit image stored at 4 bits gets 16.
        fImagePalette = IHDRData.ColorType == COLOR_PALETTE ? Platform::CreateHalftonePalette(fImageDC.get())
                                                            : CreateGrayscalePalette(IHDRData.BitDepth);
        const Platform::UINT entries = 1u << storage;
        Platform::ResizePalette(fImagePalette, entries);
        fBitmapInfo.bmiHeader.biClrUsed = entries;
        Platform::SelectPalette(fImageDC.get(), fImagePalette, false);
        Platform::RealizePalette(fImageDC.get());
        // No section exists yet at this point, so only the bitmap header's colour table is filled.
        PaletteToDIB(fImagePalette);
    }

    if (withPlanes)
        BuildPlanes();
}

void TChunkIHDR::BuildPlanes()
{
    const std::uint32_t width = IHDRData.Width;
    const std::uint32_t height = IHDRData.Height;
    const int storage = StorageDepth();
    // If any plane exists, nothing is done, so calling this again is harmless.
    if (fImageHandle || fImageAlpha || fExtraImageData)
        return;   // built already
    const std::uint64_t pixels = std::uint64_t(width) * height;
    // The main plane, the extra plane of 16-bit samples and the alpha plane, asked for at once.
    const bool hasAlpha = IHDRData.ColorType == COLOR_GRAYSCALEALPHA || IHDRData.ColorType == COLOR_RGBALPHA;
    // The whole store is checked at once. For RGBA at 8 bits, 100 x 10: a row is 300 bytes, giving
    // 3000 bytes, plus 1000 alpha bytes, 4000 in all. A 16-bit image counts its main plane twice.
    CheckStoreFits(std::uint64_t(fBytesPerRow) * height * (IHDRData.BitDepth == 16 ? 2 : 1) + (hasAlpha ? pixels : 0));
    if ((IHDRData.ColorType == COLOR_GRAYSCALEALPHA || IHDRData.ColorType == COLOR_RGBALPHA) && pixels > 0) {
        fImageAlpha = Platform::AllocateZeroed(pixels);
        if (!fImageAlpha)
            RaiseOutOfMemory();
    }
    const std::uint64_t planeBytes = std::uint64_t(fBytesPerRow) * height;
    // The extra plane holds the low bytes of 16-bit samples and has the main plane's size.
    if (IHDRData.BitDepth == 16 && planeBytes > 0) {
        fExtraImageData = Platform::AllocateZeroed(planeBytes);
        if (!fExtraImageData) {
            FreeImageData();
            RaiseOutOfMemory();
        }
    }

    // The section is made only for a known layout, a non-empty image and an existing context.
    if (storage != 0 && width > 0 && height > 0 && fImageDC) {
        void* bits = nullptr;
        // The section's colour table has every entry of its depth, whatever count the palette
        // chunk gave the colour table since.
        Platform::BITMAPINFO info = fBitmapInfo;
        if (fHasPalette && storage <= 8)
            info.bmiHeader.biClrUsed = 1u << storage;
        fImageHandle.reset(Platform::CreateDIBSection(fImageDC.get(), &info, Platform::DIB_RGB_COLORS, &bits,
                                                      nullptr, 0));
        if (!fImageHandle || !bits) {
            FreeImageData();
            RaiseOutOfMemory();
        }
        // fImageData points into the section's memory, which is owned by fImageHandle.
        fImageData = static_cast<std::uint8_t*>(bits);
        Platform::SelectObject(fImageDC.get(), fImageHandle.get());
        // A new section is zero-filled already; its pages are only touched when written.
    }
}

Platform::HPALETTE TChunkIHDR::CreateGrayscalePalette(int bitDepth) const
{
    // A 16-bit grey ramp and any out-of-range depth both get 256 levels.
    if (bitDepth == 16)
        bitDepth = 8;
    if (bitDepth < 1 || bitDepth > 8)
        bitDepth = 8;
    const int count = 1 << bitDepth;
    Platform::LOGPALETTE palette;
    palette.palVersion = 0x300;
    palette.palNumEntries = std::uint16_t(count);
    const auto& gamma = Owner().GammaTable;
    for (int j = 0; j < count; ++j) {
        // The levels are spread evenly over 0..255 and passed through the gamma table. At depth 2
        // the count is 4, and j = 1 gives MulDiv(1, 255, 3) = 85, which is looked up as
        // GammaTable[85].
        const std::uint8_t v = gamma[std::size_t(Platform::MulDiv(j, 255, count - 1)) & 0xFF];
        palette.palPalEntry[std::size_t(j)] = Platform::PALETTEENTRY{v, v, v, 0};
    }
    return Platform::CreatePalette(&palette);
}

void TChunkIHDR::PaletteToDIB(Platform::HPALETTE palette)
{
    std::array<Platform::PALETTEENTRY, 256> entries{};
    const Platform::UINT count = Platform::GetPaletteEntries(palette, 0, 256, entries.data());
    // biClrUsed becomes the palette's actual count, at most 256.
    fBitmapInfo.bmiHeader.biClrUsed = count;
    for (Platform::UINT i = 0; i < count; ++i) {
        fBitmapInfo.bmiColors[i].rgbBlue = entries[i].peBlue;
        fBitmapInfo.bmiColors[i].rgbGreen = entries[i].peGreen;
        fBitmapInfo.bmiColors[i].rgbRed = entries[i].peRed;
    }
    // The section keeps its own copy of the colour table: transfers and drawing use that one.
    if (fImageHandle && count > 0)
        Platform::SetDIBColorTable(fImageDC.get(), 0, count, fBitmapInfo.bmiColors.data());
}

void TChunkIHDR::Assign(const TChunk& source)
{
    const TChunkIHDR& other = AssignedFrom<TChunkIHDR>(source);
    // The header is copied first, so the store is rebuilt for the source's sides and layout.
    IHDRData = other.IHDRData;
    PrepareImageData();
    // Every plane the source has, its low bytes of 16-bit samples included. The source's header
    // may have been given another size without its store being prepared again: never more is
    // copied than either store holds.
    const auto copyPlane = [](std::uint8_t* to, std::size_t toBytes, const std::uint8_t* from, std::size_t fromBytes) {
        if (to && from)
            std::memcpy(to, from, std::min(toBytes, fromBytes));
    };
    // The main and extra planes are copied only when the row sizes match; otherwise they stay as
    // the new store made them.
    if (fBytesPerRow == other.fBytesPerRow) {
        copyPlane(fImageData, MainPlaneBytes(), other.fImageData, other.MainPlaneBytes());
        copyPlane(fExtraImageData.get(), ExtraPlaneBytes(), other.fExtraImageData.get(), other.ExtraPlaneBytes());
    }
    copyPlane(fImageAlpha.get(), AlphaPlaneBytes(), other.fImageAlpha.get(), other.AlphaPlaneBytes());
    // Key marks are created only when the source has them, and they are sized from the copied
    // header.
    if (other.fKeyMarks) {
        const std::uint64_t pixels = std::uint64_t(IHDRData.Width) * IHDRData.Height;
        if (pixels > 0) {
            fKeyMarks = Platform::AllocateZeroed(pixels);
            if (!fKeyMarks)
                RaiseOutOfMemory();
            copyPlane(fKeyMarks.get(), KeyMarkBytes(), other.fKeyMarks.get(), other.KeyMarkBytes());
        }
    }
    // The source's colour table is copied into the bitmap header and into the section, which keeps
    // its own copy.
    fBitmapInfo.bmiColors = other.fBitmapInfo.bmiColors;
    if (fImageHandle && fHasPalette)
        Platform::SetDIBColorTable(fImageDC.get(), 0, 256, fBitmapInfo.bmiColors.data());
    if (other.fImagePalette)
        Owner().SetPalette(Platform::CopyPalette(other.fImagePalette));
}

// Takes ownership of the new section and context; data and bytesPerRow describe the new main
// plane, and the bitmap header is left as it was.
void TChunkIHDR::ReplaceMainPlane(Platform::TUniqueGdiObject handle, Platform::TUniqueDC dc, std::uint8_t* data,
                                  std::int32_t bytesPerRow)
{
    // The current palette is selected into the new context before the old context is dropped.
    if (fImagePalette && dc)
        Platform::SelectPalette(dc.get(), fImagePalette, false);
    // The context is replaced before the section, so the old context goes first and the old bitmap
    // is then free to go.
    fImageDC = std::move(dc);
    fImageHandle = std::move(handle);
    fImageData = data;
    fBytesPerRow = bytesPerRow;
}

} // namespace Imaging
