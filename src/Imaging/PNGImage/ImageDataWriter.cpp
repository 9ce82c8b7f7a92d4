#include "Imaging/PNGImage/ImageDataWriter.h"

#include "Imaging/PNGImage/Chunks/ChunkIHDR.h"
#include "Imaging/PNGImage/FilterChoice.h"
#include "Imaging/PNGImage/Interlace.h"
#include "Imaging/PNGImage/PngErrors.h"
#include "Imaging/PNGImage/PngImage.h"
#include "Imaging/PNGImage/WholeBufferDeflate.h"
#include "Imaging/PNGImage/i18n/fr/PngMessages.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace Imaging {

namespace {

// What the row routines need besides the rows themselves.
struct TEncodeContext {
    std::int64_t Width = 0;                     // pixels
    const std::uint8_t* InverseGamma = nullptr; // 256 entries: stored colour sample to file value
    int StoredBits = 0;                         // bits per stored pixel of the packed layouts: 1, 4 or 8
    std::size_t RowBytes = 0;                   // bytes of a full-width PNG row
};

// The row routines. src is the stored row (main plane), extra the row of low bytes (extra
// plane) and trans the alpha row, all of the same image row; dest is Encode_Buffer[BUFFER].
// A routine reads only the planes its layout has. Stored colour is blue, green, red; written
// colour is red, green, blue. A 16-bit sample is written as its stored high byte and its low
// byte from the extra plane (colour through the same InverseGamma, grey raw), so a 16-bit
// image comes out as it was read; 16-bit alpha keeps only its high byte in the store and is
// written as that byte twice (a x 257), so that 0 and 255 stay fully transparent and opaque.
using TStraightRoutine = void (*)(const TEncodeContext& ctx, const std::uint8_t* src, const std::uint8_t* extra,
                                  const std::uint8_t* trans, std::uint8_t* dest);
// The Adam7 forms take the pass and write the pixels of its columns one after the other;
// src, extra and trans point at column 0 of their rows.
using TAdam7Routine = void (*)(const TEncodeContext& ctx, int pass, const std::uint8_t* src,
                               const std::uint8_t* extra, const std::uint8_t* trans, std::uint8_t* dest);

template <bool Gamma>
inline std::uint8_t Colour(const TEncodeContext& ctx, std::uint8_t stored)
{
    if constexpr (Gamma)
        return ctx.InverseGamma[stored];
    else
        return stored;
}

// One pixel of each layout, from the stored bytes of its column. s and e point at the pixel's
// bytes in the main and extra rows, a at its alpha byte.
template <bool Gamma>
inline void PutRGB8(const TEncodeContext& ctx, const std::uint8_t* s, std::uint8_t* out)
{
    out[0] = Colour<Gamma>(ctx, s[2]);
    out[1] = Colour<Gamma>(ctx, s[1]);
    out[2] = Colour<Gamma>(ctx, s[0]);
}

template <bool Gamma>
inline void PutRGB16(const TEncodeContext& ctx, const std::uint8_t* s, const std::uint8_t* e, std::uint8_t* out)
{
    out[0] = Colour<Gamma>(ctx, s[2]);
    out[1] = Colour<Gamma>(ctx, e[2]);
    out[2] = Colour<Gamma>(ctx, s[1]);
    out[3] = Colour<Gamma>(ctx, e[1]);
    out[4] = Colour<Gamma>(ctx, s[0]);
    out[5] = Colour<Gamma>(ctx, e[0]);
}

// --- Packed indices of 1, 4 or 8 bits: grey and palette ---------------------------------

// The stored row has the PNG packing already; the unused low bits of the last byte go out as
// the store holds them.
void EncodeNonInterlacedPalette148(const TEncodeContext& ctx, const std::uint8_t* src, const std::uint8_t*,
                                   const std::uint8_t*, std::uint8_t* dest)
{
    std::memcpy(dest, src, ctx.RowBytes);
}

// Repacks the pass's pixels most significant bits first; the bits of the last byte that no
// pixel fills are 0.
void EncodeInterlacedPalette148(const TEncodeContext& ctx, int pass, const std::uint8_t* src, const std::uint8_t*,
                                const std::uint8_t*, std::uint8_t* dest)
{
    const TAdam7Pass& p = Adam7Passes[std::size_t(pass)];
    const int bits = ctx.StoredBits;
    const unsigned mask = unsigned(BitTable[std::size_t(bits)]);
    const int firstShift = StartBit[std::size_t(bits)];
    int shift = firstShift;
    unsigned pending = 0;
    for (std::int64_t c = p.ColumnStart; c < ctx.Width; c += p.ColumnIncrement) {
        const std::int64_t bitIndex = c * bits;
        const unsigned index = (unsigned(src[bitIndex >> 3]) >> (firstShift - int(bitIndex & 7))) & mask;
        pending |= index << shift;
        shift -= bits;
        if (shift < 0) {
            *dest++ = std::uint8_t(pending);
            pending = 0;
            shift = firstShift;
        }
    }
    if (shift != firstShift)
        *dest = std::uint8_t(pending);
}

// --- Grey 16 ----------------------------------------------------------------------------

void EncodeNonInterlacedGrayscale16(const TEncodeContext& ctx, const std::uint8_t* src, const std::uint8_t* extra,
                                    const std::uint8_t*, std::uint8_t* dest)
{
    for (std::int64_t x = 0; x < ctx.Width; ++x, dest += 2) {
        dest[0] = src[x];
        dest[1] = extra[x];
    }
}

void EncodeInterlacedGrayscale16(const TEncodeContext& ctx, int pass, const std::uint8_t* src,
                                 const std::uint8_t* extra, const std::uint8_t*, std::uint8_t* dest)
{
    const TAdam7Pass& p = Adam7Passes[std::size_t(pass)];
    for (std::int64_t c = p.ColumnStart; c < ctx.Width; c += p.ColumnIncrement, dest += 2) {
        dest[0] = src[c];
        dest[1] = extra[c];
    }
}

// --- RGB 8 and 16 -----------------------------------------------------------------------

template <bool Gamma>
void EncodeNonInterlacedRGB8(const TEncodeContext& ctx, const std::uint8_t* src, const std::uint8_t*,
                             const std::uint8_t*, std::uint8_t* dest)
{
    const std::uint8_t* end = src + 3 * ctx.Width;
    for (; src != end; src += 3, dest += 3)
        PutRGB8<Gamma>(ctx, src, dest);
}

template <bool Gamma>
void EncodeInterlacedRGB8(const TEncodeContext& ctx, int pass, const std::uint8_t* src, const std::uint8_t*,
                          const std::uint8_t*, std::uint8_t* dest)
{
    const TAdam7Pass& p = Adam7Passes[std::size_t(pass)];
    for (std::int64_t c = p.ColumnStart; c < ctx.Width; c += p.ColumnIncrement, dest += 3)
        PutRGB8<Gamma>(ctx, src + 3 * c, dest);
}

template <bool Gamma>
void EncodeNonInterlacedRGB16(const TEncodeContext& ctx, const std::uint8_t* src, const std::uint8_t* extra,
                              const std::uint8_t*, std::uint8_t* dest)
{
    for (std::int64_t x = 0; x < ctx.Width; ++x, dest += 6)
        PutRGB16<Gamma>(ctx, src + 3 * x, extra + 3 * x, dest);
}

template <bool Gamma>
void EncodeInterlacedRGB16(const TEncodeContext& ctx, int pass, const std::uint8_t* src, const std::uint8_t* extra,
                           const std::uint8_t*, std::uint8_t* dest)
{
    const TAdam7Pass& p = Adam7Passes[std::size_t(pass)];
    for (std::int64_t c = p.ColumnStart; c < ctx.Width; c += p.ColumnIncrement, dest += 6)
        PutRGB16<Gamma>(ctx, src + 3 * c, extra + 3 * c, dest);
}

// --- Grey with alpha 8 and 16 -----------------------------------------------------------

void EncodeNonInterlacedGrayscaleAlpha8(const TEncodeContext& ctx, const std::uint8_t* src, const std::uint8_t*,
                                        const std::uint8_t* trans, std::uint8_t* dest)
{
    for (std::int64_t x = 0; x < ctx.Width; ++x, dest += 2) {
        dest[0] = src[x];
        dest[1] = trans[x];
    }
}

void EncodeInterlacedGrayscaleAlpha8(const TEncodeContext& ctx, int pass, const std::uint8_t* src,
                                     const std::uint8_t*, const std::uint8_t* trans, std::uint8_t* dest)
{
    const TAdam7Pass& p = Adam7Passes[std::size_t(pass)];
    for (std::int64_t c = p.ColumnStart; c < ctx.Width; c += p.ColumnIncrement, dest += 2) {
        dest[0] = src[c];
        dest[1] = trans[c];
    }
}

void EncodeNonInterlacedGrayscaleAlpha16(const TEncodeContext& ctx, const std::uint8_t* src,
                                         const std::uint8_t* extra, const std::uint8_t* trans, std::uint8_t* dest)
{
    for (std::int64_t x = 0; x < ctx.Width; ++x, dest += 4) {
        dest[0] = src[x];
        dest[1] = extra[x];
        dest[2] = trans[x];
        dest[3] = trans[x];
    }
}

void EncodeInterlacedGrayscaleAlpha16(const TEncodeContext& ctx, int pass, const std::uint8_t* src,
                                      const std::uint8_t* extra, const std::uint8_t* trans, std::uint8_t* dest)
{
    const TAdam7Pass& p = Adam7Passes[std::size_t(pass)];
    for (std::int64_t c = p.ColumnStart; c < ctx.Width; c += p.ColumnIncrement, dest += 4) {
        dest[0] = src[c];
        dest[1] = extra[c];
        dest[2] = trans[c];
        dest[3] = trans[c];
    }
}

// --- RGBA 8 and 16 ----------------------------------------------------------------------

template <bool Gamma>
void EncodeNonInterlacedRGBAlpha8(const TEncodeContext& ctx, const std::uint8_t* src, const std::uint8_t*,
                                  const std::uint8_t* trans, std::uint8_t* dest)
{
    for (std::int64_t x = 0; x < ctx.Width; ++x, src += 3, dest += 4) {
        PutRGB8<Gamma>(ctx, src, dest);
        dest[3] = trans[x];
    }
}

template <bool Gamma>
void EncodeInterlacedRGBAlpha8(const TEncodeContext& ctx, int pass, const std::uint8_t* src, const std::uint8_t*,
                               const std::uint8_t* trans, std::uint8_t* dest)
{
    const TAdam7Pass& p = Adam7Passes[std::size_t(pass)];
    for (std::int64_t c = p.ColumnStart; c < ctx.Width; c += p.ColumnIncrement, dest += 4) {
        PutRGB8<Gamma>(ctx, src + 3 * c, dest);
        dest[3] = trans[c];
    }
}

template <bool Gamma>
void EncodeNonInterlacedRGBAlpha16(const TEncodeContext& ctx, const std::uint8_t* src, const std::uint8_t* extra,
                                   const std::uint8_t* trans, std::uint8_t* dest)
{
    for (std::int64_t x = 0; x < ctx.Width; ++x, dest += 8) {
        PutRGB16<Gamma>(ctx, src + 3 * x, extra + 3 * x, dest);
        dest[6] = trans[x];
        dest[7] = trans[x];
    }
}

template <bool Gamma>
void EncodeInterlacedRGBAlpha16(const TEncodeContext& ctx, int pass, const std::uint8_t* src,
                                const std::uint8_t* extra, const std::uint8_t* trans, std::uint8_t* dest)
{
    const TAdam7Pass& p = Adam7Passes[std::size_t(pass)];
    for (std::int64_t c = p.ColumnStart; c < ctx.Width; c += p.ColumnIncrement, dest += 8) {
        PutRGB16<Gamma>(ctx, src + 3 * c, extra + 3 * c, dest);
        dest[6] = trans[c];
        dest[7] = trans[c];
    }
}

// --- Selection --------------------------------------------------------------------------

struct TRowRoutines {
    TStraightRoutine Straight;
    TAdam7Routine Adam7;
};

template <bool Gamma>
TRowRoutines ColourRoutines(std::uint8_t colorType, std::uint8_t bitDepth)
{
    if (colorType == COLOR_RGB)
        return bitDepth == 8 ? TRowRoutines{&EncodeNonInterlacedRGB8<Gamma>, &EncodeInterlacedRGB8<Gamma>}
                             : TRowRoutines{&EncodeNonInterlacedRGB16<Gamma>, &EncodeInterlacedRGB16<Gamma>};
    return bitDepth == 8 ? TRowRoutines{&EncodeNonInterlacedRGBAlpha8<Gamma>, &EncodeInterlacedRGBAlpha8<Gamma>}
                         : TRowRoutines{&EncodeNonInterlacedRGBAlpha16<Gamma>, &EncodeInterlacedRGBAlpha16<Gamma>};
}

// The routines of a colour type and stored bit depth, chosen once per save. Pairs without a
// routine (grey with alpha or RGBA below 8 bits, palette with 16 bits, any depth the PNG
// standard does not name) raise before anything is written rather than write rows that no
// reader would take for the image.
TRowRoutines SelectRoutines(std::uint8_t colorType, std::uint8_t bitDepth, bool identityGamma)
{
    switch (colorType) {
    case COLOR_GRAYSCALE:
    case COLOR_PALETTE:
        if (bitDepth == 1 || bitDepth == 4 || bitDepth == 8)
            return {&EncodeNonInterlacedPalette148, &EncodeInterlacedPalette148};
        if (bitDepth == 16 && colorType == COLOR_GRAYSCALE)
            return {&EncodeNonInterlacedGrayscale16, &EncodeInterlacedGrayscale16};
        break;
    case COLOR_GRAYSCALEALPHA:
        if (bitDepth == 8)
            return {&EncodeNonInterlacedGrayscaleAlpha8, &EncodeInterlacedGrayscaleAlpha8};
        if (bitDepth == 16)
            return {&EncodeNonInterlacedGrayscaleAlpha16, &EncodeInterlacedGrayscaleAlpha16};
        break;
    case COLOR_RGB:
    case COLOR_RGBALPHA:
        if (bitDepth == 8 || bitDepth == 16)
            return identityGamma ? ColourRoutines<false>(colorType, bitDepth) : ColourRoutines<true>(colorType, bitDepth);
        break;
    default:
        RaiseError<EPNGUnknownColorType>(Messages::EPNGUnknownColorType);
    }
    RaiseError<EPNGInvalidBitDepth>(Messages::EPNGInvalidBitDepthSave);
}

// One save of the image data: the store, the settings read once, the six row buffers and the
// deflate stream.
class TImageDataEncoder {
public:
    // header gives the layout and, unless EncodeRows says otherwise, the rows; height is the
    // image's row count.
    TImageDataEncoder(TPngImage& owner, const TChunkIHDR& header, Platform::TStream& stream, std::int64_t height);
    void EncodeNonInterlaced();
    void EncodeInterlacedAdam7();
    // Straight order in pieces: rows 0 .. count - 1 of another store of the same layout and
    // width are the image's next rows; Finish ends the image data.
    void EncodeRows(const TChunkIHDR& rows, std::int64_t count);
    void Finish() { fDeflate->FinishIDATZlib(); }

private:
    // Converts image row y into Encode_Buffer[BUFFER] through the straight or Adam7 routine,
    // filters it and gives filter byte and row to the compressor.
    void WriteRow(std::size_t rowBytes);
    const std::uint8_t* MainRow(std::int64_t y) const;
    const std::uint8_t* ExtraRow(std::int64_t y) const;
    const std::uint8_t* AlphaRow(std::int64_t y) const;

    const TChunkIHDR* fRows;   // where MainRow, ExtraRow and AlphaRow read
    TEncodeContext fContext;
    std::int64_t fHeight;
    std::uint8_t fColorType;
    std::uint8_t fBitDepth;   // as stored: 2-bit images are held and written with 4 bits
    TFilters fFilters;
    std::size_t fOffset = 0;
    TRowRoutines fRoutines;
    TEncodeBuffers Encode_Buffer;
    // Stand-ins for planes the layout should have but the store lacks: a row of zero low
    // bytes (and zero pixels), and a row of opaque alpha.
    std::vector<std::uint8_t> fZeroRow;
    std::vector<std::uint8_t> fOpaqueRow;
    std::unique_ptr<TIDATCompressor> fDeflate;
};

std::uint8_t StoredBitDepth(const TChunkIHDR& header)
{
    const bool indexed = header.ColorType() == COLOR_GRAYSCALE || header.ColorType() == COLOR_PALETTE;
    return indexed && header.BitDepth() == 2 ? 4 : header.BitDepth();
}

// Bytes the rows of a save give the compressor, filter bytes included.
std::size_t FilteredBytes(std::int64_t width, std::int64_t height, std::uint8_t colorType, std::uint8_t bitDepth,
                          TInterlaceMethod method)
{
    if (method != TInterlaceMethod::imAdam7)
        return std::size_t(height) * (std::size_t(BytesForPixels(std::int32_t(width), colorType, bitDepth)) + 1);
    std::size_t total = 0;
    for (int pass = 0; pass < int(Adam7Passes.size()); ++pass) {
        const TAdam7Pass& p = Adam7Passes[std::size_t(pass)];
        const auto rowBytes =
            std::size_t(BytesForPixels(std::int32_t(Adam7PassWidth(pass, width)), colorType, bitDepth));
        if (rowBytes == 0 || height <= p.RowStart)
            continue;
        const auto rows = std::size_t((height - p.RowStart + p.RowIncrement - 1) / p.RowIncrement);
        total += rows * (rowBytes + 1);
    }
    return total;
}

TImageDataEncoder::TImageDataEncoder(TPngImage& owner, const TChunkIHDR& header, Platform::TStream& stream,
                                     std::int64_t height)
    : fRows(&header),
      fHeight(height),
      fColorType(header.ColorType()),
      fBitDepth(StoredBitDepth(header)),
      fFilters(owner.Filters()),
      fRoutines(SelectRoutines(fColorType, fBitDepth, IsIdentityTable(owner.InverseGamma)))
{
    TIDATCompressorSettings settings;
    settings.Level = owner.CompressionLevel();
    settings.MaxIdatSize = owner.MaxIdatSize();
    settings.Engine = owner.DeflateEngine();
    settings.Strategy = owner.CompressionStrategy();
    settings.MemoryBudget = owner.DeflateMemoryBudget();
    settings.Scratch = owner.DeflateScratch();
    fDeflate = MakeIDATCompressor(
        stream, settings, FilteredBytes(header.Width(), fHeight, fColorType, fBitDepth, owner.InterlaceMethod()));

    fContext.Width = header.Width();
    fContext.InverseGamma = owner.InverseGamma.data();
    fContext.StoredBits = fBitDepth;
    fContext.RowBytes = std::size_t(BytesForPixels(std::int32_t(fContext.Width), fColorType, fBitDepth));
    std::uint32_t lineSize = 0;
    std::uint32_t offset = 0;
    owner.GetPixelInfo(lineSize, offset);
    fOffset = std::max<std::uint32_t>(offset, 1);
    Encode_Buffer = MakeEncodeBuffers(fContext.RowBytes, fFilters);
    if (header.ImageData() == nullptr || (fBitDepth == 16 && header.ExtraImageData() == nullptr))
        fZeroRow.assign(std::max<std::size_t>(std::size_t(std::max(header.BytesPerRow(), 0)), 3 * fContext.Width), 0);
    if (header.ImageAlpha() == nullptr)
        fOpaqueRow.assign(std::size_t(fContext.Width), 0xFF);
}

const std::uint8_t* TImageDataEncoder::MainRow(std::int64_t y) const
{
    return fRows->ImageData() != nullptr ? fRows->ScanlineOf(y) : fZeroRow.data();
}

const std::uint8_t* TImageDataEncoder::ExtraRow(std::int64_t y) const
{
    if (fBitDepth != 16)
        return nullptr;
    return fRows->ExtraImageData() != nullptr ? fRows->ExtraScanlineOf(y) : fZeroRow.data();
}

const std::uint8_t* TImageDataEncoder::AlphaRow(std::int64_t y) const
{
    if (fColorType != COLOR_GRAYSCALEALPHA && fColorType != COLOR_RGBALPHA)
        return nullptr;
    return fRows->ImageAlpha() != nullptr ? fRows->AlphaScanlineOf(y) : fOpaqueRow.data();
}

void TImageDataEncoder::WriteRow(std::size_t rowBytes)
{
    const std::uint8_t type = FilterToEncode(Encode_Buffer, fFilters, rowBytes, fOffset);
    fDeflate->IDATZlibWrite(&type, 1);
    fDeflate->IDATZlibWrite(Encode_Buffer[type].data(), rowBytes);
}

void TImageDataEncoder::EncodeNonInterlaced()
{
    EncodeRows(*fRows, fHeight);
    Finish();
}

void TImageDataEncoder::EncodeRows(const TChunkIHDR& rows, std::int64_t count)
{
    fRows = &rows;
    if (fContext.RowBytes == 0) {
        // Rows without columns still carry their filter byte, as readers expect in straight
        // order (only empty Adam7 passes are left out entirely).
        const std::uint8_t none = FILTER_NONE;
        for (std::int64_t y = 0; y < count; ++y)
            fDeflate->IDATZlibWrite(&none, 1);
    } else {
        std::uint8_t* dest = Encode_Buffer[BUFFER].data();
        for (std::int64_t y = 0; y < count; ++y) {
            fRoutines.Straight(fContext, MainRow(y), ExtraRow(y), AlphaRow(y), dest);
            WriteRow(fContext.RowBytes);
        }
    }
}

void TImageDataEncoder::EncodeInterlacedAdam7()
{
    std::uint8_t* dest = Encode_Buffer[BUFFER].data();
    for (int pass = 0; pass < int(Adam7Passes.size()); ++pass) {
        const TAdam7Pass& p = Adam7Passes[std::size_t(pass)];
        const auto rowBytes =
            std::size_t(BytesForPixels(std::int32_t(Adam7PassWidth(pass, fContext.Width)), fColorType, fBitDepth));
        if (rowBytes == 0)
            continue;
        std::fill_n(Encode_Buffer[FILTER_NONE].data(), rowBytes, std::uint8_t(0));
        for (std::int64_t y = p.RowStart; y < fHeight; y += p.RowIncrement) {
            fRoutines.Adam7(fContext, pass, MainRow(y), ExtraRow(y), AlphaRow(y), dest);
            WriteRow(rowBytes);
        }
    }
    Finish();
}

} // namespace

void CheckImageDataWritable(const TChunkIHDR& header)
{
    SelectRoutines(header.ColorType(), StoredBitDepth(header), true);
}

bool WriteImageData(TChunkIDAT& chunk, Platform::TStream& stream)
{
    TPngImage& owner = chunk.Owner();
    TImageDataEncoder encoder(owner, chunk.Header(), stream, chunk.Header().Height());
    if (owner.InterlaceMethod() == TInterlaceMethod::imAdam7)
        encoder.EncodeInterlacedAdam7();
    else
        encoder.EncodeNonInterlaced();
    return true;
}

struct TImageDataRowWriter::TEncoder {
    TEncoder(TPngImage& owner, const TChunkIHDR& header, Platform::TStream& stream, std::int64_t height)
        : Encoder(owner, header, stream, height)
    {
    }
    TImageDataEncoder Encoder;
};

TImageDataRowWriter::TImageDataRowWriter(TPngImage& owner, Platform::TStream& stream, std::int64_t height)
{
    const TChunkIHDR& header = owner.Header();
    CheckImageDataWritable(header);
    fEncoder = std::make_unique<TEncoder>(owner, header, stream, height);
}

TImageDataRowWriter::~TImageDataRowWriter() = default;

void TImageDataRowWriter::WriteRows(const TChunkIHDR& rows, std::int64_t count)
{
    fEncoder->Encoder.EncodeRows(rows, count);
}

void TImageDataRowWriter::Finish()
{
    fEncoder->Encoder.Finish();
}

} // namespace Imaging
