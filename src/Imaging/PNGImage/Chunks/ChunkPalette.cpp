#include "Imaging/PNGImage/Chunks/ChunkPalette.h"

#include "Imaging/PNGImage/PngImage.h"
#include "Imaging/PNGImage/i18n/fr/PngMessages.h"

#include <algorithm>
#include <cstdlib>

namespace Imaging {

// TChunkPLTE --------------------------------------------------------------------------------------

TChunkPLTE::TChunkPLTE(TPngImage& owner) : TChunk(owner, ClassChunkName) {}

std::unique_ptr<TChunk> TChunkPLTE::CreateSame(TPngImage& owner) const
{
    return std::make_unique<TChunkPLTE>(owner);
}

void TChunkPLTE::Assign(const TChunk& source)
{
    const TChunkPLTE& other = AssignedFrom<TChunkPLTE>(source);
    fCount = other.fCount;
    fSuggested = other.fSuggested;
}

bool TChunkPLTE::LoadFromStream(Platform::TStream& stream, const TChunkName& chunkName, std::uint32_t size)
{
    if (!TChunk::LoadFromStream(stream, chunkName, size))
        return false;
    if (size % 3 != 0 || size / 3 > 256)
        RaiseError<EPNGInvalidPalette>(Messages::EPNGInvalidPalette);
    fCount = std::int32_t(size / 3);
    TChunkIHDR& header = Header();
    if (!header.HasPalette()) {
        // RGB and RGBA images only suggest a palette: their pixels do not use it, and it is
        // written back exactly as it was read.
        fSuggested.assign(fData.begin(), fData.begin() + size);
        return true;
    }
    // An empty palette leaves the first palette of the store in place.
    if (fCount == 0)
        return true;
    Platform::LOGPALETTE palette;
    palette.palVersion = 0x300;
    palette.palNumEntries = std::uint16_t(fCount);
    const auto& gamma = Owner().GammaTable;
    for (std::int32_t i = 0; i < fCount; ++i) {
        const std::size_t at = std::size_t(i) * 3;
        palette.palPalEntry[std::size_t(i)] = Platform::PALETTEENTRY{gamma[fData[at]], gamma[fData[at + 1]],
                                                                     gamma[fData[at + 2]], 0};
    }
    Owner().SetPalette(Platform::CreatePalette(&palette));
    return true;
}

bool TChunkPLTE::SaveToStream(Platform::TStream& stream)
{
    const TChunkIHDR& header = Header();
    if (!header.HasPalette() && !fSuggested.empty()) {
        ResizeData(std::uint32_t(fSuggested.size()));
        std::copy(fSuggested.begin(), fSuggested.end(), fData.begin());
        return TChunk::SaveToStream(stream);
    }
    if (fCount == 0)
        fCount = std::int32_t(header.BitmapInfo().bmiHeader.biClrUsed);
    const std::int32_t count = std::clamp(fCount, 0, 256);
    ResizeData(std::uint32_t(count) * 3);
    std::array<Platform::PALETTEENTRY, 256> entries{};
    if (header.ImagePalette())
        Platform::GetPaletteEntries(header.ImagePalette(), 0, 256, entries.data());
    const auto& inverse = Owner().InverseGamma;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::size_t at = std::size_t(i) * 3;
        fData[at] = inverse[entries[std::size_t(i)].peRed];
        fData[at + 1] = inverse[entries[std::size_t(i)].peGreen];
        fData[at + 2] = inverse[entries[std::size_t(i)].peBlue];
    }
    return TChunk::SaveToStream(stream);
}

Platform::RGBQUAD TChunkPLTE::GetPaletteItem(std::uint8_t index) const
{
    if (std::int32_t(index) > fCount - 1)
        RaiseError<EPngError>(Messages::EPngErrorNoPaletteEntry);
    return Header().BitmapInfo().bmiColors[index];
}

// TChunktRNS --------------------------------------------------------------------------------------

TChunktRNS::TChunktRNS(TPngImage& owner) : TChunk(owner, ClassChunkName)
{
    PaletteValues.fill(255);
}

std::unique_ptr<TChunk> TChunktRNS::CreateSame(TPngImage& owner) const
{
    return std::make_unique<TChunktRNS>(owner);
}

void TChunktRNS::Assign(const TChunk& source)
{
    const TChunktRNS& other = AssignedFrom<TChunktRNS>(source);
    PaletteValues = other.PaletteValues;
    fBitTransparency = other.fBitTransparency;
    TChunk::Assign(source);
}

bool TChunktRNS::LoadFromStream(Platform::TStream& stream, const TChunkName& chunkName, std::uint32_t size)
{
    if (!TChunk::LoadFromStream(stream, chunkName, size))
        return false;
    if (size > 256)
        RaiseError<EPNGInvalidPalette>(Messages::EPNGInvalidPalette);
    PaletteValues.fill(255);
    std::copy_n(fData.begin(), size, PaletteValues.begin());
    switch (Header().ColorType()) {
    case COLOR_GRAYSCALE:
    case COLOR_RGB: fBitTransparency = true; break;
    case COLOR_PALETTE: {
        // One colour that is fully transparent while all others are opaque can be drawn with a
        // mask; any partial value needs blending.
        const auto notOpaque = std::count_if(PaletteValues.begin(), PaletteValues.begin() + size,
                                             [](std::uint8_t value) { return value != 255; });
        const auto transparent = std::count(PaletteValues.begin(), PaletteValues.begin() + size, std::uint8_t(0));
        fBitTransparency = notOpaque == 1 && transparent == 1;
        break;
    }
    default: break;
    }
    return true;
}

bool TChunktRNS::SaveToStream(Platform::TStream& stream)
{
    if (fDataSize <= 256)
        std::copy_n(PaletteValues.begin(), fDataSize, fData.begin());
    // The transparent colour of an RGB image is written as its samples are: through the gamma
    // table and back (byte by byte, the high bytes of 8-bit samples staying 0), so the file keys
    // the pixels whose written samples the colour's are.
    const TChunkIHDR& header = Header();
    if (header.ColorType() == COLOR_RGB && fDataSize == 6) {
        const auto& gamma = Owner().GammaTable;
        const auto& inverse = Owner().InverseGamma;
        for (std::size_t i = header.BitDepth() == 16 ? 0 : 1; i < 6; i += header.BitDepth() == 16 ? 1 : 2)
            fData[i] = inverse[gamma[PaletteValues[i]]];
    }
    return TChunk::SaveToStream(stream);
}

namespace {

// The grey level of a grey image's colour table nearest to grey (the highest of equal ones):
// index j of the table for 1, 4, 8 and 16 bits (the high byte), the 2-bit level j of the
// widened table entry 5j.
unsigned NearestGreyLevel(const TChunkIHDR& header, std::uint8_t grey)
{
    const unsigned depth = header.BitDepth();
    const unsigned levels = depth >= 8 ? 256 : 1u << depth;
    const unsigned step = depth == 2 ? 5 : 1;
    const auto& colors = header.BitmapInfo().bmiColors;
    unsigned best = 0;
    int bestDistance = 256;
    for (unsigned j = 0; j < levels; ++j) {
        const int distance = std::abs(int(colors[j * step].rgbRed) - int(grey));
        if (distance <= bestDistance) {
            best = j;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace

void TChunktRNS::SetTransparentColor(Platform::COLORREF value)
{
    PaletteValues.fill(0);
    fBitTransparency = true;
    const TChunkIHDR& header = Header();
    const bool wide = header.BitDepth() == 16;
    switch (header.ColorType()) {
    case COLOR_GRAYSCALE: {
        // The colour is one of the grey ramp's (as the colour table shows it): the sample of that
        // level at the image's bit depth, x 257 for 16 bits.
        ResizeData(2);
        const unsigned level = NearestGreyLevel(header, Platform::GetRValue(value));
        PaletteValues[0] = wide ? std::uint8_t(level) : 0;
        PaletteValues[1] = std::uint8_t(level);
        break;
    }
    case COLOR_RGB: {
        // Stored colours go back to the file's values through the inverse table, as a save
        // writes them; 16-bit samples repeat the byte (x 257), high and low alike.
        ResizeData(6);
        const auto& inverse = Owner().InverseGamma;
        const std::uint8_t samples[3] = {Platform::GetRValue(value), Platform::GetGValue(value),
                                         Platform::GetBValue(value)};
        for (std::size_t c = 0; c < 3; ++c) {
            const std::uint8_t file = inverse[samples[c]];
            PaletteValues[2 * c] = wide ? file : 0;
            PaletteValues[2 * c + 1] = file;
        }
        break;
    }
    case COLOR_PALETTE: {
        const auto& info = header.BitmapInfo();
        const std::uint32_t used = std::min<std::uint32_t>(info.bmiHeader.biClrUsed, 256);
        for (std::uint32_t i = 0; i < used; ++i) {
            const Platform::RGBQUAD& entry = info.bmiColors[i];
            if (entry.rgbRed == Platform::GetRValue(value) && entry.rgbGreen == Platform::GetGValue(value) &&
                entry.rgbBlue == Platform::GetBValue(value)) {
                // Entries past the table's end are opaque, in memory as in the file.
                PaletteValues.fill(255);
                PaletteValues[i] = 0;
                ResizeData(i + 1);
                return;
            }
        }
        // No entry has that colour: the table stays valid, every entry opaque, and the image
        // has no transparent colour.
        PaletteValues.fill(255);
        ResizeData(std::max<std::uint32_t>(used, 1));
        fBitTransparency = false;
        break;
    }
    default: break;
    }
}

Platform::COLORREF TChunktRNS::GetTransparentColor() const
{
    const TChunkIHDR& header = Header();
    const auto& gamma = Owner().GammaTable;
    switch (header.ColorType()) {
    case COLOR_GRAYSCALE: {
        // The stored grey of that sample: the high byte for 16 bits, the widened value for 2 bits.
        std::uint32_t index = header.BitDepth() == 16 ? PaletteValues[0] : PaletteValues[1];
        if (header.BitDepth() == 2)
            index = (index & 3) * 5;
        const std::uint8_t grey = header.BitmapInfo().bmiColors[index & 0xFF].rgbRed;
        return Platform::RGB(grey, grey, grey);
    }
    case COLOR_RGB: {
        const bool wide = header.BitDepth() == 16;
        const std::size_t at = wide ? 0 : 1;
        return Platform::RGB(gamma[PaletteValues[at]], gamma[PaletteValues[at + 2]], gamma[PaletteValues[at + 4]]);
    }
    case COLOR_PALETTE: {
        auto* palette = Owner().Chunks().FindChunk<TChunkPLTE>();
        if (!palette)
            return 0;
        for (std::uint32_t i = 0; i < fDataSize && i < 256; ++i) {
            if (PaletteValues[i] == 0) {
                const Platform::RGBQUAD entry = palette->GetPaletteItem(std::uint8_t(i));
                return Platform::RGB(entry.rgbRed, entry.rgbGreen, entry.rgbBlue);
            }
        }
        return 0;
    }
    default: return 0;
    }
}

bool IsIgnoredDescription(const TChunk& chunk)
{
    const std::string_view type = chunk.ChunkName().View();
    return (type == TChunkPLTE::ClassChunkName || type == TChunktRNS::ClassChunkName) && chunk.GetName() != type;
}

} // namespace Imaging
