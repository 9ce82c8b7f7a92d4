// TPngImage: one PNG picture held as its ordered chunk list plus a decoded, drawable pixel
// store, read from and written to PNG streams.
#pragma once

#include "Imaging/PNGImage/Chunks/ChunkBase.h"
#include "Imaging/PNGImage/Chunks/ChunkIDAT.h"
#include "Imaging/PNGImage/Chunks/ChunkIHDR.h"
#include "Imaging/PNGImage/Chunks/ChunkGamma.h"
#include "Imaging/PNGImage/Chunks/ChunkPalette.h"
#include "Imaging/PNGImage/Chunks/ChunkText.h"
#include "Imaging/PNGImage/DeflateSettings.h"
#include "Imaging/PNGImage/InflateSettings.h"
#include "Imaging/PNGImage/PngErrors.h"
#include "Platform/Graphics.h"
#include "Platform/Resources.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

namespace Imaging {

// Row filter types, the first byte of every scanline.
constexpr std::uint8_t FILTER_NONE = 0;
constexpr std::uint8_t FILTER_SUB = 1;
constexpr std::uint8_t FILTER_UP = 2;
constexpr std::uint8_t FILTER_AVERAGE = 3;
constexpr std::uint8_t FILTER_PAETH = 4;

enum class TFilter : std::uint8_t { pfNone, pfSub, pfUp, pfAverage, pfPaeth };

// A set of filters the encoder may choose from; position i is filter type i.
class TFilters {
public:
    constexpr TFilters() = default;
    constexpr TFilters(std::initializer_list<TFilter> filters)
    {
        for (TFilter filter : filters)
            fBits = std::uint8_t(fBits | (1u << unsigned(filter)));
    }
    constexpr bool Contains(TFilter filter) const { return (fBits >> unsigned(filter)) & 1u; }
    constexpr bool Empty() const { return fBits == 0; }
    constexpr void Include(TFilter filter) { fBits = std::uint8_t(fBits | (1u << unsigned(filter))); }
    constexpr void Exclude(TFilter filter) { fBits = std::uint8_t(fBits & ~(1u << unsigned(filter))); }
    constexpr std::uint8_t Bits() const { return fBits; }
    static constexpr TFilters FromBits(std::uint8_t bits)
    {
        TFilters filters;
        filters.fBits = std::uint8_t(bits & 0x1F);
        return filters;
    }
    constexpr bool operator==(const TFilters&) const = default;

private:
    std::uint8_t fBits = 0;
};

using TCompressionLevel = int;   // 0..9
enum class TInterlaceMethod { imNone, imAdam7 };
enum class TPNGTransparencyMode { ptmNone, ptmBit, ptmPartial };

class TPngRowReader;

class TPngImage : public Platform::TGraphic {
public:
    // An empty image with the defaults of a new image.
    TPngImage();
    // A blank image (all samples zero) of the given colour type and bit depth; EPNGInvalidSpec
    // for a pair the PNG standard does not allow or a size below 1.
    TPngImage(unsigned colorType, unsigned bitDepth, int cx, int cy);
    static std::unique_ptr<TPngImage> CreateBlank(unsigned colorType, unsigned bitDepth, int cx, int cy);
    ~TPngImage() override;

    // Copying and exchange with other graphics.
    void Assign(const Platform::TPersistent* source) override;
    void AssignTo(Platform::TPersistent& dest) const override;
    void AssignPNG(const TPngImage& source);
    // Rebuilds the image from a bitmap handle; a handle the platform cannot describe leaves an
    // empty image.
    void AssignHandle(Platform::HBITMAP handle, bool transparent, Platform::COLORREF transparentColor);

    // Drawing.
    void Draw(Platform::TCanvas& canvas, const Platform::TRect& rect) const override;
    void DrawUsingPixelInformation(Platform::TCanvas& canvas, Platform::TPoint point) const;

    // Graphic properties.
    bool GetEmpty() const override;
    int GetHeight() const override;
    int GetWidth() const override;
    void SetHeight(int value) override;
    void SetWidth(int value) override;
    Platform::HPALETTE GetPalette() const override;
    void SetPalette(Platform::HPALETTE value) override;
    bool GetTransparent() const override;
    bool GetSupportsPartialTransparency() const override;

    // Streams, files, clipboard and resources.
    // True when the next 8 bytes are the PNG signature; the position is kept in every case.
    static bool CanLoadFromStream(Platform::TStream& stream);
    void LoadFromStream(Platform::TStream& stream) override;
    // The signature and the header chunk's values, its size (1 to MaxPngNumber each side, above
    // MaxImageSide too: what a preview says of a picture it will not load) and bit depth.
    std::optional<Platform::TGraphicHeader> ReadHeader(Platform::TStream& stream) const override;
    void SaveToStream(Platform::TStream& stream) override;
    void LoadFromClipboardFormat(std::uint16_t format, std::uintptr_t data, Platform::HPALETTE palette) override;
    void SaveToClipboardFormat(std::uint16_t& format, std::uintptr_t& data, Platform::HPALETTE& palette) override;
    void LoadFromResourceName(Platform::HINSTANCE instance, const std::string& name);
    void LoadFromResourceID(Platform::HINSTANCE instance, int resId);

    // Chunks and header.
    TChunkIHDR& Header() const;          // EPNGHeaderNotPresent without a header chunk
    bool HeaderPresent() const;
    TPNGList& Chunks() { return fChunkList; }
    const TPNGList& Chunks() const { return fChunkList; }
    void ClearChunks();
    void InitializeGamma();

    // Encoder settings.
    TFilters Filters() const { return fFilters; }
    void SetFilters(TFilters filters) { fFilters = filters; }
    TCompressionLevel CompressionLevel() const { return fCompressionLevel; }
    void SetCompressionLevel(TCompressionLevel level) { fCompressionLevel = level < 0 ? 0 : (level > 9 ? 9 : level); }
    std::int32_t MaxIdatSize() const { return fMaxIdatSize; }
    void SetMaxIdatSize(std::int32_t value);   // below MinIdatSize stores MinIdatSize
    TInterlaceMethod InterlaceMethod() const { return fInterlaceMethod; }
    void SetInterlaceMethod(TInterlaceMethod method) { fInterlaceMethod = method; }
    // The image data compressor (see TDeflateEngine); zlib by default. A build without
    // libdeflate compresses with zlib whatever is chosen.
    TDeflateEngine DeflateEngine() const { return fDeflateEngine; }
    void SetDeflateEngine(TDeflateEngine engine) { fDeflateEngine = engine; }
    static bool DeflateEngineAvailable(TDeflateEngine engine);
    // zlib's strategy for the image data (see TCompressionStrategy); the default strategy by
    // default. Used wherever zlib compresses the image data, also when the libdeflate engine
    // falls back to zlib.
    TCompressionStrategy CompressionStrategy() const { return fCompressionStrategy; }
    void SetCompressionStrategy(TCompressionStrategy strategy) { fCompressionStrategy = strategy; }
    // Bytes the libdeflate engine may hold for one save (the filtered rows and their worst-case
    // compressed size); beyond it the save streams through zlib. DefaultDeflateMemoryBudget
    // (PngLimits.h) by default.
    std::size_t DeflateMemoryBudget() const { return fDeflateMemoryBudget; }
    void SetDeflateMemoryBudget(std::size_t bytes) { fDeflateMemoryBudget = bytes; }
    // Buffers the libdeflate engine reuses from one save to the next (see TDeflateScratch);
    // borrowed, must outlive the saves, and used by one thread at a time. None by default: each
    // save takes its own. Not copied by Assign: a copy may be saved on another thread.
    TDeflateScratch* DeflateScratch() const { return fDeflateScratch; }
    void SetDeflateScratch(TDeflateScratch* scratch) { fDeflateScratch = scratch; }
    // The inflater of the image data when the image is loaded (see TInflateEngine). A new image
    // takes DefaultInflateEngine(): ISA-L where the component has it, else zlib. A build without
    // ISA-L inflates with zlib whatever is chosen. SetDefaultInflateEngine changes what images
    // made afterwards take, on every thread (the test suite runs its loads under each engine).
    TInflateEngine InflateEngine() const { return fInflateEngine; }
    void SetInflateEngine(TInflateEngine engine) { fInflateEngine = engine; }
    static bool InflateEngineAvailable(TInflateEngine engine);
    static TInflateEngine DefaultInflateEngine();
    static void SetDefaultInflateEngine(TInflateEngine engine);
    static std::string Version() { return "1.564"; }
    static std::string GetLibraryVersion() { return Version(); }

    // The drawing surface bound to the pixel store (changes the main plane only).
    Platform::TCanvas& Canvas() { return fCanvas; }
    const Platform::TCanvas& Canvas() const { return fCanvas; }

    // Palette of the store; SetPalette takes ownership when the store has one.
    void DoSetPalette(Platform::HPALETTE value, bool updateColors);
    // Bytes of one unfiltered row of the image's width and of one whole pixel; 0, 0 without header.
    void GetPixelInfo(std::uint32_t& lineSize, std::uint32_t& offset) const;

    // Transparency, alpha and rows.
    TPNGTransparencyMode TransparencyMode() const;
    TPNGTransparencyMode GetTransparencyMode() const { return TransparencyMode(); }
    // Row addresses, image row 0 at the top. nullptr where the plane does not exist.
    std::uint8_t* Scanline(int lineIndex) const;
    std::uint8_t* AlphaScanline(int lineIndex) const;
    std::uint8_t* ExtraScanline(int lineIndex) const;
    std::uint8_t* GetScanline(int lineIndex) const { return Scanline(lineIndex); }
    std::uint8_t* GetAlphaScanline(int lineIndex) const { return AlphaScanline(lineIndex); }
    std::uint8_t* GetExtraScanline(int lineIndex) const { return ExtraScanline(lineIndex); }
    void RemoveTransparency();
    void CreateAlpha();
    Platform::TColor TransparentColor() const;
    Platform::TColor GetTransparentColor() const { return TransparentColor(); }
    void SetTransparentColor(Platform::TColor value);

    // Single pixels, as 0x00BBGGRR colours.
    virtual Platform::TColor GetPixels(int x, int y) const;
    virtual void SetPixels(int x, int y, Platform::TColor value);
    Platform::TColor Pixels(int x, int y) const { return GetPixels(x, y); }
    // New size keeping the top-left content; EPNGInvalidNewSize below 1 or above
    // MaxImageSide.
    void Resize(int cx, int cy);

    // Text and physical pixel size.
    void AddtEXt(std::string keyword, std::string text);
    void AddzTXt(std::string keyword, std::string text);
    bool HasPixelInformation() const;
    // The physical-size chunk, added (unit metre, 0 pixels per unit) when there is none.
    TChunkpHYs& PixelInformation();
    TChunkpHYs& GetPixelInformation() { return PixelInformation(); }
    // The most inflated compressed text one load keeps, all its chunks together: a compressed
    // text of a few kilobytes can stand for gigabytes. A text that would go over it is read
    // as empty, like one that cannot be inflated. DefaultTextInflationCeiling (PngLimits.h) by
    // default; a change counts from the next load.
    std::size_t TextInflationCeiling() const { return fTextInflationCeiling; }
    void SetTextInflationCeiling(std::size_t bytes) { fTextInflationCeiling = bytes; }
    // What compressed text chunks of the current load may still inflate; a load starts with
    // TextInflationCeiling().
    std::size_t TextAllowance() const { return fTextAllowance; }
    void UseTextAllowance(std::size_t bytes) { fTextAllowance -= std::min(bytes, fTextAllowance); }

    // Gamma tables: file sample to stored sample, and stored sample back to file value.
    std::array<std::uint8_t, 256> GammaTable{};
    std::array<std::uint8_t, 256> InverseGamma{};
    // On only while a blank image builds its chunks: lets the list take critical chunks.
    bool BeingCreated = false;

private:
    void MakeBlank(unsigned colorType, unsigned bitDepth, int cx, int cy);
    void CheckWritable() const;
    void LoadOnce(Platform::TStream& stream);

    Platform::TCanvas fCanvas;
    TFilters fFilters{TFilter::pfSub};
    TCompressionLevel fCompressionLevel = 7;
    std::int32_t fMaxIdatSize = MinIdatSize;
    TInterlaceMethod fInterlaceMethod = TInterlaceMethod::imNone;
    TDeflateEngine fDeflateEngine = TDeflateEngine::deZlib;
    TInflateEngine fInflateEngine = DefaultInflateEngine();
    TCompressionStrategy fCompressionStrategy = TCompressionStrategy::csDefault;
    std::size_t fDeflateMemoryBudget = DefaultDeflateMemoryBudget;
    TDeflateScratch* fDeflateScratch = nullptr;   // borrowed
    TPNGList fChunkList{*this};
    std::size_t fTextInflationCeiling = DefaultTextInflationCeiling;
    std::size_t fTextAllowance = DefaultTextInflationCeiling;
    friend class TPngRowReader;   // starts each load's text allowance
};

// The component's start-up and shutdown: registers the image class as the picture format
// "PNG" ("Portable Network Graphics") for the lifetime of this object. The chunk class
// registry is filled when the program starts and freed when it ends (ChunkBase.h); the CRC
// needs no table of ours (Crc.cpp).
class TPngComponent {
public:
    TPngComponent();
    ~TPngComponent();
    TPngComponent(const TPngComponent&) = delete;
    TPngComponent& operator=(const TPngComponent&) = delete;
};

} // namespace Imaging
