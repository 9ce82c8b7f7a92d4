#include "Imaging/PNGImage/ImageDataWriter.h"

#include "Imaging/PNGImage/Chunks/ChunkIHDR.h"
#include "Imaging/PNGImage/FilterChoice.h"
#include "Imaging/PNGImage/Interlace.h"
#include "Imaging/PNGImage/PngErrors.h"
#include "Imaging/PNGImage/PngImage.h"
#include "Imaging/PNGImage/StoreLayout.h"
#include "Imaging/PNGImage/WholeBufferDeflate.h"
#include "Imaging/PNGImage/i18n/fr/PngMessages.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace Imaging {

namespace {

using StoreLayout::TByteLayout;
using StoreLayout::TPixelByte;
using StoreLayout::TPlane;
using StoreLayout::TStoreLayout;

// What the row routines need besides the rows themselves.
struct TEncodeContext {
    std::int64_t Width = 0;                     // pixels
    const std::uint8_t* InverseGamma = nullptr; // 256 entries: stored colour sample to file value
    int StoredBits = 0;                         // bits per stored pixel of the packed layouts: 1, 4 or 8
    std::size_t RowBytes = 0;                   // bytes of a full-width PNG row
};

// The rows of one image row in the store's planes (nullptr where the layout has no plane).
struct TStoreRows {
    const std::uint8_t* Main = nullptr;
    const std::uint8_t* Extra = nullptr;
    const std::uint8_t* Alpha = nullptr;
};

// A row routine writes the pixels of one image row one after the other into dest: all of them
// (pass nullptr), or those of the columns of an Adam7 pass.
using TRowRoutine = void (*)(const TEncodeContext& ctx, const TAdam7Pass* pass, const TStoreRows& rows,
                             std::uint8_t* dest);

// Packed indices or grey of 1, 4 or 8 bits. The stored row has the PNG packing already: a
// whole row goes out as the store holds it, unused low bits of its last byte included. A pass
// row is repacked most significant bits first; the bits of its last byte that no pixel fills
// are 0.
void EncodePacked(const TEncodeContext& ctx, const TAdam7Pass* pass, const TStoreRows& rows, std::uint8_t* dest)
{
    const std::uint8_t* src = rows.Main;
    if (pass == nullptr) {
        std::memcpy(dest, src, ctx.RowBytes);
        return;
    }
    const int bits = ctx.StoredBits;
    const unsigned mask = unsigned(BitTable[std::size_t(bits)]);
    const int firstShift = StartBit[std::size_t(bits)];
    int shift = firstShift;
    unsigned pending = 0;
    for (std::int64_t c = pass->ColumnStart; c < ctx.Width; c += pass->ColumnIncrement) {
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

// The rows a whole-byte routine reads, in locals of the routine: the stores through its
// output row may not alias them then, so they stay in registers.
struct TRowPointers {
    const std::uint8_t* Main;
    const std::uint8_t* Extra;
    const std::uint8_t* Alpha;
    const std::uint8_t* InverseGamma;
};

// One file byte of a whole-byte pixel, from the store byte the layout names for it: colour
// through InverseGamma (unless the table is the identity), the rest raw. The low byte of
// 16-bit alpha, which the store does not keep, is the high byte again (a x 257), so that 0 and
// 255 stay fully transparent and opaque.
template <TPixelByte Byte, std::uint8_t StoreBytes, bool Gamma>
inline std::uint8_t FileByte(TRowPointers rows, std::int64_t c)
{
    if constexpr (Byte.Plane == TPlane::Alpha) {
        return rows.Alpha[c];
    } else {
        const std::uint8_t* plane = Byte.Plane == TPlane::Main ? rows.Main : rows.Extra;
        const std::uint8_t stored = plane[c * StoreBytes + Byte.At];
        if constexpr (Byte.Gamma && Gamma)
            return rows.InverseGamma[stored];
        else
            return stored;
    }
}

template <TByteLayout Layout, bool Gamma, std::size_t... I>
inline void PutPixel(TRowPointers rows, std::int64_t c, std::uint8_t* out, std::index_sequence<I...>)
{
    ((out[I] = FileByte<Layout.Bytes[I], Layout.StoreBytes, Gamma>(rows, c)), ...);
}

// Whole-byte pixels (8 and 16 bits per sample), byte by byte as the layout describes them.
template <TByteLayout Layout, bool Gamma>
void EncodeBytes(const TEncodeContext& ctx, const TAdam7Pass* pass, const TStoreRows& rows, std::uint8_t* dest)
{
    const TRowPointers pointers{rows.Main, rows.Extra, rows.Alpha, ctx.InverseGamma};
    const std::int64_t width = ctx.Width;
    const std::int64_t first = pass ? pass->ColumnStart : 0;
    const std::int64_t step = pass ? pass->ColumnIncrement : 1;
    for (std::int64_t c = first; c < width; c += step, dest += Layout.FileBytes)
        PutPixel<Layout, Gamma>(pointers, c, dest, std::make_index_sequence<Layout.FileBytes>{});
}

// The routine of each layout of StoreLayout::Layouts, with and without the gamma look-up.
template <std::size_t Index, bool Gamma>
constexpr TRowRoutine RoutineOf()
{
    constexpr const TStoreLayout& layout = StoreLayout::Layouts[Index];
    if constexpr (!StoreLayout::WholeBytePixels(layout))
        return &EncodePacked;
    else
        return &EncodeBytes<*layout.Bytes, Gamma>;
}

template <bool Gamma, std::size_t... Index>
constexpr std::array<TRowRoutine, sizeof...(Index)> MakeRoutines(std::index_sequence<Index...>)
{
    return {RoutineOf<Index, Gamma>()...};
}

constexpr auto Indices = std::make_index_sequence<StoreLayout::Layouts.size()>{};
constexpr auto RoutinesWithGamma = MakeRoutines<true>(Indices);
constexpr auto RoutinesWithoutGamma = MakeRoutines<false>(Indices);

// The layout of a colour type and bit depth, checked once per save. Pairs a save does not
// write (grey with alpha or RGBA below 8 bits, palette with 16 bits, any depth the PNG standard
// does not name) raise before anything is written rather than write rows that no reader would
// take for the image.
const TStoreLayout& WritableLayout(std::uint8_t colorType, std::uint8_t bitDepth)
{
    const TStoreLayout* layout = StoreLayout::Find(colorType, bitDepth);
    if (layout && layout->Written)
        return *layout;
    CheckColorType(colorType);
    RaiseError<EPNGInvalidBitDepth>(Messages::EPNGInvalidBitDepthSave);
}

TRowRoutine SelectRoutine(const TStoreLayout& layout, bool identityGamma)
{
    const auto index = std::size_t(&layout - StoreLayout::Layouts.data());
    return identityGamma ? RoutinesWithoutGamma[index] : RoutinesWithGamma[index];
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
    // Filters the row converted into Encode_Buffer[BUFFER] and gives filter byte and row to
    // the compressor.
    void WriteRow(std::size_t rowBytes);
    TStoreRows RowsOf(std::int64_t y) const;

    const TChunkIHDR* fRows;   // where RowsOf reads
    const TStoreLayout& fLayout;
    TEncodeContext fContext;
    std::int64_t fHeight;
    TFilters fFilters;
    std::size_t fOffset = 0;
    TRowRoutine fRoutine;
    TEncodeBuffers Encode_Buffer;
    // Stand-ins for planes the layout should have but the store lacks: a row of zero low
    // bytes (and zero pixels), and a row of opaque alpha.
    std::vector<std::uint8_t> fZeroRow;
    std::vector<std::uint8_t> fOpaqueRow;
    std::unique_ptr<TIDATCompressor> fDeflate;
};

// Bytes the rows of a save give the compressor, filter bytes included.
std::size_t FilteredBytes(std::int64_t width, std::int64_t height, unsigned bitsPerPixel, TInterlaceMethod method)
{
    if (method != TInterlaceMethod::imAdam7)
        return std::size_t(height) * (RowBytesOf(width, bitsPerPixel) + 1);
    return std::size_t(Adam7Geometry(width, height, bitsPerPixel).ScanlineBytes);
}

TImageDataEncoder::TImageDataEncoder(TPngImage& owner, const TChunkIHDR& header, Platform::TStream& stream,
                                     std::int64_t height)
    : fRows(&header),
      fLayout(WritableLayout(header.ColorType(), header.BitDepth())),
      fHeight(height),
      fFilters(owner.Filters()),
      fRoutine(SelectRoutine(fLayout, IsIdentityTable(owner.InverseGamma)))
{
    const unsigned bits = StoreLayout::WrittenBits(fLayout);
    TIDATCompressorSettings settings;
    settings.Level = owner.CompressionLevel();
    settings.MaxIdatSize = owner.MaxIdatSize();
    settings.Engine = owner.DeflateEngine();
    settings.Strategy = owner.CompressionStrategy();
    settings.MemoryBudget = owner.DeflateMemoryBudget();
    settings.Scratch = owner.DeflateScratch();
    fDeflate = MakeIDATCompressor(stream, settings,
                                  FilteredBytes(header.Width(), fHeight, bits, owner.InterlaceMethod()));

    fContext.Width = header.Width();
    fContext.InverseGamma = owner.InverseGamma.data();
    fContext.StoredBits = fLayout.StoredBits;
    fContext.RowBytes = RowBytesOf(fContext.Width, bits);
    fOffset = std::max<std::size_t>(fLayout.FilterUnit, 1);
    Encode_Buffer = MakeEncodeBuffers(fContext.RowBytes, fFilters);
    if (header.ImageData() == nullptr || (fLayout.Extra && header.ExtraImageData() == nullptr))
        fZeroRow.assign(std::max<std::size_t>(std::size_t(std::max(header.BytesPerRow(), 0)), 3 * fContext.Width), 0);
    if (header.ImageAlpha() == nullptr)
        fOpaqueRow.assign(std::size_t(fContext.Width), 0xFF);
}

TStoreRows TImageDataEncoder::RowsOf(std::int64_t y) const
{
    TStoreRows rows;
    rows.Main = fRows->ImageData() != nullptr ? fRows->ScanlineOf(y) : fZeroRow.data();
    if (fLayout.Extra)
        rows.Extra = fRows->ExtraImageData() != nullptr ? fRows->ExtraScanlineOf(y) : fZeroRow.data();
    if (fLayout.Alpha)
        rows.Alpha = fRows->ImageAlpha() != nullptr ? fRows->AlphaScanlineOf(y) : fOpaqueRow.data();
    return rows;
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
            fRoutine(fContext, nullptr, RowsOf(y), dest);
            WriteRow(fContext.RowBytes);
        }
    }
}

void TImageDataEncoder::EncodeInterlacedAdam7()
{
    std::uint8_t* dest = Encode_Buffer[BUFFER].data();
    const TAdam7Geometry geometry = Adam7Geometry(fContext.Width, fHeight, StoreLayout::WrittenBits(fLayout));
    for (std::size_t pass = 0; pass < Adam7Passes.size(); ++pass) {
        const TAdam7Pass& p = Adam7Passes[pass];
        const std::size_t rowBytes = geometry.Passes[pass].RowBytes;
        if (rowBytes == 0)
            continue;
        std::fill_n(Encode_Buffer[FILTER_NONE].data(), rowBytes, std::uint8_t(0));
        for (std::int64_t y = p.RowStart; y < fHeight; y += p.RowIncrement) {
            fRoutine(fContext, &p, RowsOf(y), dest);
            WriteRow(rowBytes);
        }
    }
    fDeflate->FinishIDATZlib();
}

} // namespace

void CheckImageDataWritable(const TChunkIHDR& header)
{
    WritableLayout(header.ColorType(), header.BitDepth());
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

void TImageDataRowWriter::WriteRows(const TChunkIHDR& band, std::int64_t count)
{
    fEncoder->Encoder.EncodeRows(band, count);
}

void TImageDataRowWriter::Finish()
{
    fEncoder->Encoder.Finish();
}

} // namespace Imaging
