// The header chunk and the pixel store it owns: a bottom-up device-independent bitmap for the
// main plane, its colour table and palette for indexed layouts, an alpha plane for the colour
// types with alpha and an extra plane for the low bytes of 16-bit samples.
#pragma once

#include "Imaging/PNGImage/Chunks/ChunkBase.h"
#include "Platform/Gdi.h"

#include <cstddef>
#include <cstdint>

namespace Imaging {

constexpr std::uint8_t COLOR_GRAYSCALE = 0;
constexpr std::uint8_t COLOR_RGB = 2;
constexpr std::uint8_t COLOR_PALETTE = 3;
constexpr std::uint8_t COLOR_GRAYSCALEALPHA = 4;
constexpr std::uint8_t COLOR_RGBALPHA = 6;

// The header values; Width and Height in native order.
struct TIHDRData {
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    std::uint8_t BitDepth = 0;
    std::uint8_t ColorType = 0;
    std::uint8_t CompressionMethod = 0;
    std::uint8_t FilterMethod = 0;
    std::uint8_t InterlaceMethod = 0;
};

// The header values in the 13 bytes of a header chunk's data, as they are written (unchecked).
TIHDRData DecodeIHDR(const std::uint8_t* data);

// Raises EPNGUnknownColorType for a colour type other than the five above: the one test of the
// header, the reader and the writer.
void CheckColorType(std::uint8_t colorType);

// Bytes of a PNG scanline of pixels pixels, without its filter-type byte.
std::int32_t BytesForPixels(std::int32_t pixels, std::uint8_t colorType, std::uint8_t bitDepth);

class TChunkIHDR : public TChunk {
public:
    static constexpr std::string_view ClassChunkName{"IHDR"};

    explicit TChunkIHDR(TPngImage& owner);
    ~TChunkIHDR() override;
    std::string_view GetName() const override { return ClassChunkName; }
    std::unique_ptr<TChunk> CreateSame(TPngImage& owner) const override;

    // Copies header, store (main and alpha planes) and palette of another header chunk.
    void Assign(const TChunk& source) override;
    // Reads and validates the header, then builds the store's layout, palette and colour tables
    // (no planes: BuildPlanes).
    bool LoadFromStream(Platform::TStream& stream, const TChunkName& chunkName, std::uint32_t size) override;
    // Writes the header; a bit depth of 2 becomes 4 for good.
    bool SaveToStream(Platform::TStream& stream) override;

    // Throws the old store away and builds a new zero-filled one from IHDRData. Without
    // planes, only the layout, palette and colour tables are built.
    void PrepareImageData(bool withPlanes = true);
    // Adds the zero-filled planes (main, alpha, extra) to a store prepared without them; the
    // section takes the colour table as it is now. Nothing when they exist already.
    void BuildPlanes();
    void FreeImageData();
    // A new grey-ramp palette of 2^bitDepth entries (16 counts as 8) through the gamma table:
    // the first ramp of a store, and the final one the reader installs once any gamma chunk is
    // read (given the store's bits per pixel then).
    Platform::HPALETTE CreateGrayscalePalette(int bitDepth) const;
    // Copies the colours of a palette into the colour table.
    void PaletteToDIB(Platform::HPALETTE palette);

    // Header values.
    TIHDRData IHDRData;
    std::uint32_t Width() const { return IHDRData.Width; }
    std::uint32_t Height() const { return IHDRData.Height; }
    std::uint8_t BitDepth() const { return IHDRData.BitDepth; }
    std::uint8_t ColorType() const { return IHDRData.ColorType; }
    std::uint8_t CompressionMethod() const { return IHDRData.CompressionMethod; }
    std::uint8_t FilterMethod() const { return IHDRData.FilterMethod; }
    std::uint8_t InterlaceMethod() const { return IHDRData.InterlaceMethod; }
    void SetWidth(std::uint32_t value) { IHDRData.Width = value; }
    void SetHeight(std::uint32_t value) { IHDRData.Height = value; }
    void SetBitDepth(std::uint8_t value) { IHDRData.BitDepth = value; }
    void SetColorType(std::uint8_t value) { IHDRData.ColorType = value; }
    void SetCompressionMethod(std::uint8_t value) { IHDRData.CompressionMethod = value; }
    void SetFilterMethod(std::uint8_t value) { IHDRData.FilterMethod = value; }
    void SetInterlaceMethod(std::uint8_t value) { IHDRData.InterlaceMethod = value; }

    // The store. Pointers are borrowed views valid until the store is rebuilt.
    Platform::HBITMAP ImageHandleValue() const { return fImageHandle.get(); }
    Platform::HDC ImageDC() const { return fImageDC.get(); }
    Platform::HPALETTE ImagePalette() const { return fImagePalette; }
    bool HasPalette() const { return fHasPalette; }
    Platform::BITMAPINFO& BitmapInfo() { return fBitmapInfo; }
    const Platform::BITMAPINFO& BitmapInfo() const { return fBitmapInfo; }
    std::uint8_t* ImageData() const { return fImageData; }
    std::uint8_t* ImageAlpha() const { return fImageAlpha.get(); }
    std::uint8_t* ExtraImageData() const { return fExtraImageData.get(); }
    std::int32_t BytesPerRow() const { return fBytesPerRow; }
    // Storage depth: bits per stored pixel (1, 4, 8 or 24), 0 without a layout.
    int StorageDepth() const { return fBitmapInfo.bmiHeader.biBitCount; }

    // Row y (top-down) of each plane; offsets in 64 bits. nullptr where the plane is absent.
    std::uint8_t* ScanlineOf(std::int64_t y) const;
    std::uint8_t* AlphaScanlineOf(std::int64_t y) const;
    std::uint8_t* ExtraScanlineOf(std::int64_t y) const;

    // Key marks of an RGB image whose samples went through a gamma table that is not the
    // identity: such a table maps several file values to one stored value, so the store alone
    // cannot tell which pixels have the transparent colour. The reader then marks them while
    // the file's samples are still known: one byte per pixel, rows top-down like the alpha
    // plane, 1 where all samples equal those of the transparent colour (16 bits compared).
    // nullptr when there are none; the store's values decide then (see TKeyedPixels).
    std::uint8_t* KeyMarks() const { return fKeyMarks.get(); }
    std::uint8_t* KeyMarkScanlineOf(std::int64_t y) const;
    void SetKeyMarks(Platform::TZeroedMemory marks) { fKeyMarks = std::move(marks); }
    // Bytes the store's planes hold: a header whose size was changed without preparing the
    // store again describes more than there is.
    std::size_t MainPlaneBytes() const;
    std::size_t AlphaPlaneBytes() const { return fImageAlpha ? fImageAlpha.get_deleter().Size : 0; }
    std::size_t ExtraPlaneBytes() const { return fExtraImageData ? fExtraImageData.get_deleter().Size : 0; }
    std::size_t KeyMarkBytes() const { return fKeyMarks ? fKeyMarks.get_deleter().Size : 0; }

    // Store surgery for the image's own operations (palette setter, alpha, resize).
    void ReplacePalette(Platform::HPALETTE palette) { fImagePalette = palette; }
    void SetAlphaPlane(Platform::TZeroedMemory plane) { fImageAlpha = std::move(plane); }
    void SetExtraPlane(Platform::TZeroedMemory plane) { fExtraImageData = std::move(plane); }
    // Installs a rebuilt main plane (a resize): new bitmap, context, memory and row size.
    void ReplaceMainPlane(Platform::TUniqueGdiObject handle, Platform::TUniqueDC dc, std::uint8_t* data,
                          std::int32_t bytesPerRow);

private:
    Platform::TUniqueGdiObject fImageHandle;
    Platform::TUniqueDC fImageDC;
    Platform::HPALETTE fImagePalette = nullptr;    // owned; deleted by FreeImageData
    bool fHasPalette = false;
    Platform::BITMAPINFO fBitmapInfo{};
    Platform::TZeroedMemory fExtraImageData;
    std::uint8_t* fImageData = nullptr;            // the bitmap's own memory
    Platform::TZeroedMemory fImageAlpha;
    Platform::TZeroedMemory fKeyMarks;
    std::int32_t fBytesPerRow = 0;
};

} // namespace Imaging
