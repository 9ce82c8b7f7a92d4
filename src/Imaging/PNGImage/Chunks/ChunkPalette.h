// The palette chunk, whose colours live in the store's colour table, and the transparency
// chunk with its table of 256 alpha values.
#pragma once

#include "Imaging/PNGImage/Chunks/ChunkBase.h"
#include "Platform/Gdi.h"

#include <array>

namespace Imaging {

class TChunkPLTE : public TChunk {
public:
    static constexpr std::string_view ClassChunkName{"PLTE"};
    explicit TChunkPLTE(TPngImage& owner);
    std::string_view GetName() const override { return ClassChunkName; }
    std::unique_ptr<TChunk> CreateSame(TPngImage& owner) const override;

    void Assign(const TChunk& source) override;
    bool LoadFromStream(Platform::TStream& stream, const TChunkName& chunkName, std::uint32_t size) override;
    bool SaveToStream(Platform::TStream& stream) override;

    std::int32_t Count() const { return fCount; }
    void SetCount(std::int32_t count) { fCount = count; }
    // Colour-table entry index of the store (gamma-corrected); EPngError beyond Count.
    Platform::RGBQUAD Item(std::uint8_t index) const { return GetPaletteItem(index); }
    Platform::RGBQUAD GetPaletteItem(std::uint8_t index) const;

private:
    std::int32_t fCount = 0;
    // The palette bytes as read, kept for images whose store has no palette (RGB, RGBA): their
    // suggested palette is written back unchanged.
    std::vector<std::uint8_t> fSuggested;
};

class TChunktRNS : public TChunk {
public:
    static constexpr std::string_view ClassChunkName{"tRNS"};
    explicit TChunktRNS(TPngImage& owner);
    std::string_view GetName() const override { return ClassChunkName; }
    std::unique_ptr<TChunk> CreateSame(TPngImage& owner) const override;

    void Assign(const TChunk& source) override;
    bool LoadFromStream(Platform::TStream& stream, const TChunkName& chunkName, std::uint32_t size) override;
    bool SaveToStream(Platform::TStream& stream) override;

    bool BitTransparency() const { return fBitTransparency; }
    void SetBitTransparency(bool value) { fBitTransparency = value; }
    // The transparent colour, 0x00BBGGRR.
    Platform::COLORREF TransparentColor() const { return GetTransparentColor(); }
    Platform::COLORREF GetTransparentColor() const;
    void SetTransparentColor(Platform::COLORREF value);

    // Alpha of each palette entry; the chunk's data bytes in file order, the rest 255.
    std::array<std::uint8_t, 256> PaletteValues{};

private:
    bool fBitTransparency = false;
};

// A palette or transparency chunk that came after the image data: too late to describe the
// picture, it is held as a plain chunk of that type (its bytes only), never read for the pixels,
// and never written again (a PNG holds these chunks before its image data).
bool IsIgnoredDescription(const TChunk& chunk);

} // namespace Imaging
