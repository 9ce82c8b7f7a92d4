// Transparency modes, row access and the operations that add, remove and set transparency.
#include "Imaging/PNGImage/PngImage.h"

#include "Imaging/PNGImage/KeyedPixels.h"
#include "Imaging/PNGImage/StoreRows.h"
#include "Imaging/PNGImage/StoreLayout.h"

#include "Imaging/PNGImage/i18n/fr/PngMessages.h"

#include <algorithm>
#include <cstring>

namespace Imaging {

// Grey and RGB are bit-transparent only with a tRNS chunk. Palette images follow that chunk's
// BitTransparency flag. Alpha types are always partial, with or without tRNS, and unknown colour
// types report none.
TPNGTransparencyMode TPngImage::TransparencyMode() const
{
    const TChunkIHDR& header = Header();
    const auto* transparency = fChunkList.FindChunk<TChunktRNS>();
    switch (header.ColorType()) {
    case COLOR_GRAYSCALE:
    case COLOR_RGB: return transparency ? TPNGTransparencyMode::ptmBit : TPNGTransparencyMode::ptmNone;
    case COLOR_PALETTE:
        if (!transparency)
            return TPNGTransparencyMode::ptmNone;
        return transparency->BitTransparency() ? TPNGTransparencyMode::ptmBit : TPNGTransparencyMode::ptmPartial;
    case COLOR_GRAYSCALEALPHA:
    case COLOR_RGBALPHA: return TPNGTransparencyMode::ptmPartial;
    default: return TPNGTransparencyMode::ptmNone;
    }
}

bool TPngImage::GetTransparent() const
{
    return TransparencyMode() != TPNGTransparencyMode::ptmNone;
}

bool TPngImage::GetSupportsPartialTransparency() const
{
    return TransparencyMode() == TPNGTransparencyMode::ptmPartial;
}

std::uint8_t* TPngImage::Scanline(int lineIndex) const
{
    return Header().ScanlineOf(lineIndex);
}

// Null unless the colour type has an alpha plane, which only grey-alpha and RGBA have.
std::uint8_t* TPngImage::AlphaScanline(int lineIndex) const
{
    const TChunkIHDR& header = Header();
    if (header.ColorType() != COLOR_GRAYSCALEALPHA && header.ColorType() != COLOR_RGBALPHA)
        return nullptr;
    return header.AlphaScanlineOf(lineIndex);
}

// Null unless the depth is 16, the only depth with a plane of low bytes.
std::uint8_t* TPngImage::ExtraScanline(int lineIndex) const
{
    const TChunkIHDR& header = Header();
    if (header.BitDepth() != 16)
        return nullptr;
    return header.ExtraScanlineOf(lineIndex);
}

// Palette images lose their tRNS chunk, and alpha types lose the plane and become plain grey or
// RGB. Grey and RGB keep any tRNS colour key, so they can still report bit transparency
// afterwards.
void TPngImage::RemoveTransparency()
{
    TChunkIHDR& header = Header();
    switch (header.ColorType()) {
    case COLOR_PALETTE:
        if (auto* transparency = fChunkList.FindChunk<TChunktRNS>())
            fChunkList.RemoveChunk(transparency);
        break;
    case COLOR_GRAYSCALEALPHA:
        header.SetColorType(COLOR_GRAYSCALE);
        header.SetAlphaPlane({});
        break;
    case COLOR_RGBALPHA:
        header.SetColorType(COLOR_RGB);
        header.SetAlphaPlane({});
        break;
    default: break;
    }
}

// Stays inactive, keying nothing, without a header, a tRNS chunk, enough key bytes or a store
// layout for the pair, or when no stored sample can equal the key.
TKeyedPixels::TKeyedPixels(const TPngImage& image)
{
    if (!image.HeaderPresent())
        return;
    const TChunkIHDR& header = image.Header();
    const auto* transparency = image.Chunks().FindChunk<TChunktRNS>();
    if (!transparency)
        return;
    fHeader = &header;
    // Pairs without a store have no pixels to key.
    const StoreLayout::TStoreLayout* layout = StoreLayout::Find(header.ColorType(), header.BitDepth());
    fGrey = header.ColorType() == COLOR_GRAYSCALE;
    fWide = layout && layout->Extra;
    fStorageDepth = header.StorageDepth();
    const auto& values = transparency->PaletteValues;
    const auto sample = [&values](std::size_t c) { return std::uint16_t(values[2 * c] << 8 | values[2 * c + 1]); };
    const unsigned depth = header.BitDepth();
    if (fGrey) {
        if (transparency->DataSize() < 2 || !layout)
            return;
        fKey[0] = sample(0);
        // A grey key beyond the depth's range matches nothing: at depth 4 a key of 20 is at least
        // 16 and leaves the object inactive.
        if (depth < 16 && fKey[0] >= (1u << depth))
            return;
        // For example, a 2-bit key of 2 becomes 10, the nibble the store holds for that sample.
        if (layout->Widen != 0)
            fKey[0] = std::uint16_t(fKey[0] * layout->Widen);   // 2-bit samples are stored widened to 4 bits
        fActive = true;
        return;
    }
    if (header.ColorType() != COLOR_RGB || transparency->DataSize() < 6 || !layout)
        return;
    const auto& gamma = image.GammaTable;
    // Colour keys are compared with stored bytes, so they pass through the same gamma table:
    // 16-bit key 0x1234 becomes gamma[0x12] << 8 | gamma[0x34]. At 8 bits a key above 255 matches
    // no sample.
    for (std::size_t c = 0; c < 3; ++c) {
        const std::uint16_t value = sample(c);
        if (!fWide && value > 255)
            return;
        fKey[c] = fWide ? std::uint16_t(gamma[value >> 8] << 8 | gamma[value & 0xFF]) : gamma[value];
    }
    fActive = true;
    // Marks in the store, or rows read one by one elsewhere that the reader marks (as it does
    // for every RGB image read through a table other than the identity).
    fMarked = header.KeyMarks() != nullptr || (layout->KeyMarks && !header.ImageData() && !IsIdentityTable(gamma));
}

// Probes one pixel with a single alpha byte of 255, which the call clears to 0 only on a match.
// Note the y-before-x order of ClearKeyed.
bool TKeyedPixels::IsKeyed(std::int64_t x, std::int64_t y) const
{
    std::uint8_t alpha = 255;
    ClearKeyed(y, x, 1, &alpha);
    return alpha == 0;
}

void TKeyedPixels::ClearKeyed(std::int64_t y, std::int64_t left, std::int64_t count, std::uint8_t* alpha) const
{
    if (fActive)
        ClearKeyed(*fHeader, y, left, count, alpha);
}

// alpha[0] stands for column left. When the row has marks, they decide alone. Otherwise stored
// values are compared, and a missing main or low-byte row leaves alpha untouched. Only matches are
// written; other bytes keep their value.
void TKeyedPixels::ClearKeyed(const TChunkIHDR& rows, std::int64_t y, std::int64_t left, std::int64_t count,
                              std::uint8_t* alpha) const
{
    if (!fActive)
        return;
    if (const std::uint8_t* marks = fMarked ? rows.KeyMarkScanlineOf(y) : nullptr) {
        for (std::int64_t i = 0; i < count; ++i)
            if (marks[left + i])
                alpha[i] = 0;
        return;
    }
    const std::uint8_t* row = rows.ScanlineOf(y);
    const std::uint8_t* extra = fWide ? rows.ExtraScanlineOf(y) : nullptr;
    if (!row || (fWide && !extra))
        return;
    // At 16 bits the sample is rebuilt from the main plane's high byte and the extra plane's low
    // byte at the same offset.
    const auto stored = [&](std::int64_t at) {
        return fWide ? unsigned(row[at] << 8 | extra[at]) : unsigned(row[at]);
    };
    for (std::int64_t i = 0; i < count; ++i) {
        const std::int64_t x = left + i;
        bool keyed = false;
        if (!fGrey) {
            // Red, green and blue, the order of the key, at their bytes of the stored pixel.
            const auto& bytes = StoreLayout::RGB8Bytes.Bytes;
            // The extra plane is laid out like the main one, so RGB8Bytes gives the offsets at 16
            // bits too: red of column 2 sits at 2 * 3 + 2 = 8.
            keyed = stored(std::int64_t(StoreLayout::StoreOffset(StoreLayout::RGB8Bytes, bytes[0], x))) == fKey[0] &&
                    stored(std::int64_t(StoreLayout::StoreOffset(StoreLayout::RGB8Bytes, bytes[1], x))) == fKey[1] &&
                    stored(std::int64_t(StoreLayout::StoreOffset(StoreLayout::RGB8Bytes, bytes[2], x))) == fKey[2];
        } else if (fStorageDepth == 8) {
            keyed = stored(x) == fKey[0];
        } else {
            // Packed rows are read at the storage depth, not the file's bit depth.
            keyed = PackedValue(row, x, fStorageDepth) == fKey[0];
        }
        if (keyed)
            alpha[i] = 0;
    }
}

// Recomputes one pixel's key mark, only for RGB images with marks, that row and a tRNS chunk. The
// mark is 1 when all three file values equal the key, 0 otherwise.
void UpdateKeyMark(TPngImage& image, int x, int y)
{
    const TChunkIHDR& header = image.Header();
    std::uint8_t* marks = header.KeyMarkScanlineOf(y);
    const auto* transparency = image.Chunks().FindChunk<TChunktRNS>();
    const std::uint8_t* row = header.ScanlineOf(y);
    if (!marks || !row || !transparency || header.ColorType() != COLOR_RGB)
        return;
    // The pixel's file values are those a save writes: the stored bytes through the inverse table.
    const bool wide = header.BitDepth() == 16;
    const std::uint8_t* extra = wide ? header.ExtraScanlineOf(y) : nullptr;
    const auto& inverse = image.InverseGamma;
    const auto& values = transparency->PaletteValues;
    bool keyed = true;
    for (int c = 0; c < 3; ++c) {
        const std::size_t at = StoreLayout::StoreOffset(StoreLayout::RGB8Bytes, StoreLayout::RGB8Bytes.Bytes[std::size_t(c)], x);
        // At 16 bits each stored byte goes through the inverse table on its own, and a missing
        // low-byte row counts as 0.
        const unsigned file = wide ? unsigned(inverse[row[at]] << 8 | (extra ? inverse[extra[at]] : 0))
                                   : unsigned(inverse[row[at]]);
        const unsigned key = unsigned(values[2 * std::size_t(c)] << 8 | values[2 * std::size_t(c) + 1]);
        keyed = keyed && file == key;
    }
    marks[x] = keyed ? 1 : 0;
}

// Grey and RGB gain an alpha plane, opaque except on keyed pixels, and become grey-alpha or RGBA
// without tRNS. Palette images get a tRNS chunk making each index fully opaque.
void TPngImage::CreateAlpha()
{
    TChunkIHDR& header = Header();
    switch (header.ColorType()) {
    case COLOR_GRAYSCALE:
    case COLOR_RGB: {
        // Grey with alpha below 8 bits cannot be written: such images stay as they are.
        if (header.ColorType() == COLOR_GRAYSCALE && header.BitDepth() < 8)
            return;
        // Counted in 64 bits; an empty image gets no plane.
        const std::uint64_t pixels = std::uint64_t(header.Width()) * header.Height();
        Platform::TZeroedMemory plane;
        if (pixels > 0) {
            plane = Platform::AllocateZeroed(pixels);
            if (!plane)
                RaiseError<EPNGOutMemory>(Messages::EPNGOutMemory);
            std::memset(plane.get(), 255, pixels);
        }
        const bool grey = header.ColorType() == COLOR_GRAYSCALE;
        // Colour types with alpha take no transparency chunk: its colour moves into the plane.
        if (plane) {
            // Built before the tRNS chunk and the key marks are dropped below, since it reads
            // both.
            const TKeyedPixels keyed(*this);
            // The plane has one unpadded byte per pixel, so row y starts at y * width: with width
            // 10, row 3 starts at byte 30.
            for (std::int64_t y = 0; keyed.Any() && y < std::int64_t(header.Height()); ++y)
                keyed.ClearKeyed(y, 0, header.Width(), plane.get() + y * std::int64_t(header.Width()));
        }
        header.SetAlphaPlane(std::move(plane));
        header.SetKeyMarks({});
        header.SetColorType(grey ? COLOR_GRAYSCALEALPHA : COLOR_RGBALPHA);
        if (auto* transparency = fChunkList.FindChunk<TChunktRNS>())
            fChunkList.RemoveChunk(transparency);
        break;
    }
    case COLOR_PALETTE: {
        auto* transparency = fChunkList.FindChunk<TChunktRNS>();
        if (!transparency)
            transparency = &fChunkList.Add<TChunktRNS>();
        // Every entry becomes 255, earlier partial values included. The chunk then keeps one entry
        // per index the depth allows: depth 4 keeps 16, depth 8 keeps 256.
        transparency->ResizeData(256);
        transparency->PaletteValues.fill(255);
        transparency->ResizeData(std::min<std::uint32_t>(1u << std::min<unsigned>(header.BitDepth(), 8), 256));
        transparency->SetBitTransparency(false);
        break;
    }
    default: break;
    }
}

// Returns 0 both without a header and without a tRNS chunk.
Platform::TColor TPngImage::TransparentColor() const
{
    if (!HeaderPresent())
        return 0;
    const auto* transparency = fChunkList.FindChunk<TChunktRNS>();
    return transparency ? Platform::TColor(transparency->GetTransparentColor()) : 0;
}

// Only grey, RGB and palette images take a colour key; types with an alpha channel raise instead.
void TPngImage::SetTransparentColor(Platform::TColor value)
{
    if (!HeaderPresent())
        return;
    switch (Header().ColorType()) {
    case COLOR_GRAYSCALE:
    case COLOR_RGB:
    case COLOR_PALETTE: {
        // One that came after the image data was never the picture's: the new one replaces it.
        for (std::uint32_t i = fChunkList.Count(); i-- > 0;)
            if (TChunk* chunk = fChunkList.Item(i);
                IsIgnoredDescription(*chunk) && chunk->ChunkName().View() == TChunktRNS::ClassChunkName)
                fChunkList.RemoveChunk(chunk);
        // Looked up after the ignored copies are removed, so the key never goes into one of them.
        auto* transparency = fChunkList.FindChunk<TChunktRNS>();
        if (!transparency)
            transparency = &fChunkList.Add<TChunktRNS>();
        transparency->SetTransparentColor(Platform::ColorToRGB(value));
        // The new colour is one of the store's: its values decide from now on.
        Header().SetKeyMarks({});
        break;
    }
    case COLOR_GRAYSCALEALPHA:
    case COLOR_RGBALPHA: RaiseError<EPNGCannotChangeTransparent>(Messages::EPNGCannotChangeTransparent);
    default: break;
    }
}

} // namespace Imaging
