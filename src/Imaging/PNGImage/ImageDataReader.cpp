#include "Imaging/PNGImage/ImageDataReader.h"

#include "Imaging/PNGImage/ByteOrder.h"
#include "Imaging/PNGImage/Filters.h"
#include "Imaging/PNGImage/ImageDataInflater.h"
#include "Imaging/PNGImage/ImageDataReaderRoutines.h"
#include "Imaging/PNGImage/Interlace.h"
#include "Imaging/PNGImage/PngErrors.h"
#include "Imaging/PNGImage/PngImage.h"
#include "Imaging/PNGImage/PngLimits.h"
#include "Imaging/PNGImage/i18n/fr/PngMessages.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <span>
#include <utility>
#include <vector>

namespace Imaging {

using namespace ImageDataReading;

// One reading of the image data of a file (TImageDataInflater): each scanline is inflated into
// a row buffer, unfiltered against the previous scanline in the other buffer and converted
// into the store.
class TPngRowReader::TImageData {
public:
    // Prepares the reading (formats without a routine are refused here, before anything is read).
    TImageData(TChunkIDAT& chunk, Platform::TStream& stream, const TChunkName& chunkName, std::uint32_t size);
    bool Interlaced() const { return fInterlaced; }
    int NextRow() const { return int(fY); }
    std::int64_t Position() const { return fInflater.Position(); }
    // The next row of a non-interlaced image into planes; false when there is none.
    bool NextRow(const TRowPlanes& planes);
    // Builds the store and decodes the rows not read yet into it.
    void DecodeIntoStore();
    // The image data are complete: the trailer and the last chunk's CRC.
    void End();

private:
    void SelectLayout(bool interlaced);
    void PreparePalette();
    void PrepareKeyMarks();
    void MarkKeyedPixels(std::uint8_t* marks, const std::uint8_t* scanline, std::int64_t firstColumn,
                         std::int64_t columnStep);
    bool NoMoreData() const { return fInflater.NoMoreData(); }
    bool ReadRow(std::uint8_t* row);
    bool ReadRow() { return ReadRow(CurrentRow()); }
    void FilterRow();
    void StoreRow(const TRowPlanes& planes, const std::uint8_t* row);
    void DecodeNonInterlaced();
    void DecodeInterlacedAdam7();

    std::uint8_t* CurrentRow() { return fRowBuffer[fRowUsed].data(); }

    TPngImage& fOwner;
    TChunkIHDR& fHeader;
    TImageDataInflater fInflater;

    std::int64_t fWidth = 0;
    std::int64_t fHeight = 0;
    std::size_t fRowBytes = 0;                     // scanline bytes without the filter type byte
    std::size_t fOffset = 1;                       // filter distance: bytes of one whole pixel
    // Two scanlines of the full width, filter type byte first. fRowUsed indexes the one that
    // receives the next scanline; the other holds the previous one, already unfiltered.
    std::array<std::vector<std::uint8_t>, 2> fRowBuffer;
    std::size_t fRowUsed = 1;
    // The scanline after the current one, read ahead when the current one is a Paeth row, so
    // that two Paeth rows are unfiltered together.
    std::vector<std::uint8_t> fNextRow;

    const StoreLayout::TStoreLayout* fLayout = nullptr;
    // The passes of an interlaced image as reduced images.
    TAdam7Geometry fPasses;
    TRowContext fContext;
    TCopyNonInterlaced fCopyNonInterlaced = nullptr;
    TCopyInterlaced fCopyInterlaced = nullptr;

    // RGB images with a transparent colour whose samples go through a gamma table: the keyed
    // pixels are marked from the scanline's own samples (see TChunkIHDR::KeyMarks).
    bool fMarkKey = false;
    std::array<std::uint16_t, 3> fKey{};
    std::size_t fKeySampleBytes = 1;               // 1 or 2

    // The rows of a non-interlaced image as they are handed out.
    bool fInterlaced = false;
    std::int64_t fY = 0;                           // the row handed out next
    bool fNoMoreRows = false;                      // the data ended before row fY
    bool fAheadReady = false;                      // row fY is decoded already (Paeth look-ahead)
    std::exception_ptr fAheadError;                // what reading ahead raised, due at row fY
};

namespace {
using TImageDataReader = TPngRowReader::TImageData;
} // namespace

TImageDataReader::TImageData(TChunkIDAT& chunk, Platform::TStream& stream, const TChunkName& chunkName,
                                   std::uint32_t size)
    : fOwner(chunk.Owner()), fHeader(chunk.Header()), fInflater(chunk, stream, chunkName, size)
{
    fInterlaced = fOwner.InterlaceMethod() == TInterlaceMethod::imAdam7;
    const bool interlaced = fInterlaced;
    // Formats without a layout are refused before anything is read or changed.
    SelectLayout(interlaced);
    if (fHeader.HasPalette())
        PreparePalette();
    PrepareKeyMarks();

    fWidth = fHeader.Width();
    fHeight = fHeader.Height();
    std::uint32_t lineSize = 0;
    std::uint32_t offset = 0;
    fOwner.GetPixelInfo(lineSize, offset);
    fRowBytes = lineSize;
    fOffset = std::max<std::uint32_t>(offset, 1);
    fRowBuffer[0].assign(fRowBytes + 1, 0);
    fRowBuffer[1].assign(fRowBytes + 1, 0);
    fRowUsed = 1;
    fNextRow.assign(fRowBytes + 1, 0);

    fContext.Width = fWidth;
    fContext.RowBytes = fRowBytes;
    fContext.Gamma = fOwner.GammaTable.data();
    // Never more than the image's scanlines are asked of zlib: reading ends where they end.
    if (interlaced) {
        fPasses = Adam7Geometry(fWidth, fHeight, StoreLayout::FileBits(*fLayout));
        fInflater.ExpectPasses(fPasses);
    } else {
        fInflater.ExpectRows(fRowBytes, fHeight);
    }
}

void TImageDataReader::DecodeIntoStore()
{
    fHeader.BuildPlanes();
    if (fMarkKey && !fHeader.KeyMarks()) {
        Platform::TZeroedMemory marks = Platform::AllocateZeroed(std::size_t(fHeader.Width()) * fHeader.Height());
        if (!marks)
            RaiseError<EPNGOutMemory>(Messages::EPNGOutMemory);
        fHeader.SetKeyMarks(std::move(marks));
    }
    if (fInterlaced)
        DecodeInterlacedAdam7();
    else
        DecodeNonInterlaced();
}

// The rows not handed out yet, each into its row of the store.
void TImageDataReader::DecodeNonInterlaced()
{
    // Without a main plane (width or height 0) the rows are still read, but nothing is stored.
    const bool hasStore = fHeader.ImageData() != nullptr;
    for (std::int64_t y = fY; y < fHeight; y = fY) {
        TRowPlanes planes;
        if (hasStore)
            planes = {fHeader.ScanlineOf(y), fHeader.AlphaScanlineOf(y), fHeader.ExtraScanlineOf(y),
                      fHeader.KeyMarkScanlineOf(y)};
        if (!NextRow(planes))
            break;
    }
}

void TImageDataReader::End()
{
    fInflater.End();
}


void TImageDataReader::SelectLayout(bool interlaced)
{
    const std::uint8_t colorType = fHeader.ColorType();
    const std::uint8_t bitDepth = fHeader.BitDepth();
    fLayout = StoreLayout::Find(colorType, bitDepth);
    if (!interlaced)
        CheckColorType(colorType);
    // A pair without a layout (a bit depth that is not one of PNG's, RGB below 8 bits) has no
    // store memory at all, and nothing must reach it.
    if (fLayout == nullptr)
        RaiseError<EPNGInvalidBitDepth>(Messages::EPNGInvalidBitDepth);
    const TCopyRoutines routines = SelectCopyRoutines(*fLayout, IsIdentityTable(fOwner.GammaTable));
    fCopyNonInterlaced = routines.NonInterlaced;
    fCopyInterlaced = routines.Interlaced;
}

// Grey images get their final grey ramp here: by now any gamma chunk has been read, so the
// levels are gamma-corrected. The palette image's colours come from its palette chunk.
void TImageDataReader::PreparePalette()
{
    const std::uint8_t colorType = fHeader.ColorType();
    if (colorType != COLOR_GRAYSCALE && colorType != COLOR_GRAYSCALEALPHA)
        return;
    const int storageDepth = fHeader.StorageDepth();
    if (storageDepth < 1 || storageDepth > 8)
        return;
    Platform::TUniqueGdiObject palette(fHeader.CreateGrayscalePalette(storageDepth));
    if (!palette)
        RaiseError<EPNGOutMemory>(Messages::EPNGOutMemory);
    // The image takes the handle over (its store has a palette).
    fOwner.SetPalette(palette.get());
    palette.release();
}

// A gamma table other than the identity maps several file values to one stored value: the
// store can then no longer tell the pixels of an RGB image's transparent colour from their
// neighbours, so they are marked here, on the file's samples.
void TImageDataReader::PrepareKeyMarks()
{
    fHeader.SetKeyMarks({});
    const auto* transparency = fOwner.Chunks().FindChunk<TChunktRNS>();
    if (!fLayout->KeyMarks || !transparency || transparency->DataSize() < 6 || IsIdentityTable(fOwner.GammaTable))
        return;
    fKeySampleBytes = fLayout->Bytes->FileBytes / 3;
    const auto& values = transparency->PaletteValues;
    for (std::size_t c = 0; c < 3; ++c) {
        fKey[c] = std::uint16_t(values[2 * c] << 8 | values[2 * c + 1]);
        if (fKeySampleBytes == 1 && fKey[c] > 255)
            return;   // no sample can have it
    }
    // The store's marks come with its planes (DecodeIntoStore); rows read one by one take
    // theirs where the caller says.
    fMarkKey = true;
}

// Marks the keyed pixels of one unfiltered scanline whose pixel k is column firstColumn +
// k * columnStep of the row whose marks are given.
void TImageDataReader::MarkKeyedPixels(std::uint8_t* marks, const std::uint8_t* scanline, std::int64_t firstColumn,
                                       std::int64_t columnStep)
{
    if (!marks)
        return;
    if (fKeySampleBytes == 2) {
        for (std::int64_t x = firstColumn; x < fWidth; x += columnStep, scanline += 6)
            marks[x] = ReadU16BE(scanline) == fKey[0] && ReadU16BE(scanline + 2) == fKey[1] &&
                       ReadU16BE(scanline + 4) == fKey[2];
    } else {
        for (std::int64_t x = firstColumn; x < fWidth; x += columnStep, scanline += 3)
            marks[x] = scanline[0] == fKey[0] && scanline[1] == fKey[1] && scanline[2] == fKey[2];
    }
}


// Inflates the next scanline, filter type byte included, into row. A
// scanline cut short by the end of the stream is completed with zeros; gives false when not
// a byte of it was there.
bool TImageDataReader::ReadRow(std::uint8_t* row)
{
    const std::size_t wanted = fRowBytes + 1;
    const std::size_t got = fInflater.TakeScanlineBytes(row, wanted);
    if (got == 0)
        return false;
    if (got < wanted)
        std::memset(row + got, 0, wanted - got);
    return true;
}

void TImageDataReader::FilterRow()
{
    std::uint8_t* row = CurrentRow();
    const std::uint8_t* prior = fRowBuffer[1 - fRowUsed].data();
    UnfilterRow(TFilterType(row[0]), {row + 1, fRowBytes}, {prior + 1, fRowBytes}, fOffset);
}

// Converts the decoded scanline into the planes given (none without a main plane).
void TImageDataReader::StoreRow(const TRowPlanes& planes, const std::uint8_t* row)
{
    if (planes.Main == nullptr || fRowBytes == 0)
        return;
    fCopyNonInterlaced(fContext, row + 1, planes.Main, planes.Alpha, planes.Extra);
    if (fMarkKey)
        MarkKeyedPixels(planes.KeyMarks, row + 1, 0, 1);
}

// Rows are handed out one per call. A Paeth row is unfiltered together with the row after it,
// which is then handed out by the next call; when reading that row ahead raises, the current
// row is handed out first and the error is raised by the next call, where a reader without the
// look-ahead would have met it.
bool TImageDataReader::NextRow(const TRowPlanes& planes)
{
    if (fAheadReady) {
        fAheadReady = false;
        // The row read ahead is the one the next row is unfiltered against.
        StoreRow(planes, fRowBuffer[1 - fRowUsed].data());
        ++fY;
        return true;
    }
    if (fAheadError)
        std::rethrow_exception(std::exchange(fAheadError, nullptr));
    if (fNoMoreRows || fY >= fHeight)
        return false;
    if (!ReadRow()) {
        fNoMoreRows = true;
        return false;
    }
    std::uint8_t* row = CurrentRow();
    if (TFilterType(row[0]) == TFilterType::Paeth && fY + 1 < fHeight && !NoMoreData()) {
        bool haveNext = false;
        try {
            haveNext = ReadRow(fNextRow.data());
        } catch (...) {
            fAheadError = std::current_exception();
        }
        if (haveNext) {
            std::uint8_t* prior = fRowBuffer[1 - fRowUsed].data();
            const std::span<std::uint8_t> current(row + 1, fRowBytes), next(fNextRow.data() + 1, fRowBytes);
            if (TFilterType(fNextRow[0]) == TFilterType::Paeth) {
                UnfilterPaethRows(current, next, {prior + 1, fRowBytes}, fOffset);
            } else {
                FilterRow();
                UnfilterRow(TFilterType(fNextRow[0]), next, current, fOffset);
            }
            StoreRow(planes, row);
            // The current buffer receives the row after next; the row read ahead waits in the
            // other one, where rows are unfiltered against it.
            std::swap(fRowBuffer[1 - fRowUsed], fNextRow);
            ++fY;
            fAheadReady = true;
            fNoMoreRows = NoMoreData();
            return true;
        }
        if (fAheadError) {
            FilterRow();
            StoreRow(planes, row);
            ++fY;
            return true;
        }
    }
    FilterRow();
    StoreRow(planes, row);
    fRowUsed = 1 - fRowUsed;
    ++fY;
    fNoMoreRows = NoMoreData();
    return true;
}

void TImageDataReader::DecodeInterlacedAdam7()
{
    const bool hasStore = fHeader.ImageData() != nullptr;
    for (int pass = 0; pass < int(Adam7Passes.size()) && !NoMoreData(); ++pass) {
        const TAdam7Pass& p = Adam7Passes[std::size_t(pass)];
        fRowBytes = fPasses.Passes[std::size_t(pass)].RowBytes;
        // A pass without columns has no scanlines at all, not even filter type bytes.
        if (fRowBytes == 0)
            continue;
        fContext.RowBytes = fRowBytes;
        // The first scanline of every pass is unfiltered against a row of zeros.
        std::memset(fRowBuffer[1 - fRowUsed].data(), 0, fRowBytes + 1);
        for (std::int64_t y = p.RowStart; y < fHeight; y += p.RowIncrement) {
            if (!ReadRow())
                break;
            FilterRow();
            if (hasStore)
                fCopyInterlaced(fContext, pass, CurrentRow() + 1, fHeader.ScanlineOf(y), fHeader.AlphaScanlineOf(y),
                                fHeader.ExtraScanlineOf(y));
            if (fMarkKey)
                MarkKeyedPixels(fHeader.KeyMarkScanlineOf(y), CurrentRow() + 1, p.ColumnStart, p.ColumnIncrement);
            fRowUsed = 1 - fRowUsed;
            if (NoMoreData())
                break;
        }
    }
}


namespace {

bool IsPlainChunk(const TChunk& chunk)
{
    return typeid(chunk) == typeid(TChunk);
}

// Passes over count bytes: by moving the position where the stream can, by reading where it
// cannot (a pipe). Stops early at the end of the stream; the next read then finds nothing.
void SkipBytes(Platform::TStream& stream, std::int64_t count, bool seekable)
{
    if (seekable) {
        const std::int64_t here = stream.Position();
        if (here >= 0 && stream.Seek(count, Platform::TSeekOrigin::soCurrent) == here + count)
            return;
    }
    std::array<std::uint8_t, 65536> scratch;
    while (count > 0) {
        const auto wanted = std::size_t(std::min<std::int64_t>(count, std::int64_t(scratch.size())));
        const std::size_t read = stream.Read(scratch.data(), wanted);
        if (read == 0)
            return;
        count -= std::int64_t(read);
    }
}

// Chunks that describe the picture (its palette, its transparency) come too late after the
// image data: such a chunk is kept as its bytes only, and nothing reads it for the pixels.
bool DescribesThePicture(const std::string& name)
{
    return name == TChunkPLTE::ClassChunkName || name == TChunktRNS::ClassChunkName;
}

} // namespace

bool ReadImageData(TChunkIDAT& chunk, Platform::TStream& stream, const TChunkName& chunkName, std::uint32_t size)
{
    TImageDataReader reader(chunk, stream, chunkName, size);
    reader.DecodeIntoStore();
    reader.End();
    return true;
}

TPngRowReader::TPngRowReader(TPngImage& image, Platform::TStream& stream) : fImage(image), fStream(stream)
{
    fImage.ClearChunks();
    fImage.fTextAllowance = fImage.fTextInflationCeiling;
    std::array<std::uint8_t, 8> signature{};
    if (stream.Read(signature.data(), 8) != 8 || signature != PngSignature)
        RaiseError<EPNGInvalidFileHeader>(Messages::EPNGInvalidFileHeader);

    // A pipe or a FIFO knows neither its size nor its position. Where both are known, a chunk
    // that claims more than the stream still holds is refused before anything is allocated
    // for it; elsewhere chunk data are read in blocks (TChunk::LoadFromStream), so a lying
    // length costs no more memory than the bytes that really come.
    const std::int64_t start = stream.Position();
    const std::int64_t streamSize = start >= 0 ? stream.Size() : -1;
    fSizeKnown = start >= 0 && streamSize >= start;
    fStreamSize = fSizeKnown ? streamSize : -1;
    ReadChunksUpTo(false);
}

TPngRowReader::~TPngRowReader() = default;

// Reads chunks into the image's list: up to the first image data chunk (whose reading then
// starts), or, after the image data, up to the end.
void TPngRowReader::ReadChunksUpTo(bool afterData)
{
    bool first = !afterData;
    for (;;) {
        std::uint8_t head[8];
        std::size_t got = 0;
        if (fImageDataChunk == nullptr || !fImageDataChunk->TakeChunkHead(head, got))
            got = fStream.Read(head, 8);
        if (got < 8)
            RaiseError<EPngUnexpectedEnd>(Messages::EPngUnexpectedEnd);
        const std::uint32_t length = ReadU32BE(head);
        const TChunkName name = TChunkName::FromBytes(head + 4);
        const std::string text = name.Text();
        if (first && text != TChunkIHDR::ClassChunkName)
            RaiseError<EPNGIHDRNotFirst>(Messages::EPNGIHDRNotFirst);
        // A second header would replace the store that everything else already refers to.
        if (!first && text == TChunkIHDR::ClassChunkName)
            RaiseError<EPngInvalidIHDR>(Messages::EPngInvalidIHDR);
        first = false;
        if (length > MaxChunkLength)
            RaiseError<EPngUnexpectedEnd>(Messages::EPngUnexpectedEnd);

        const bool isImageData = text == TChunkIDAT::ClassChunkName;
        if (text == "cHRM" || (isImageData && afterData)) {
            SkipBytes(fStream, std::int64_t(length) + 4, fSizeKnown);
            continue;
        }
        // Chunks other than the image data hold their data in memory: never allocate more than
        // the stream can still give.
        if (fSizeKnown && !isImageData && std::int64_t(length) > fStreamSize - fStream.Position())
            RaiseError<EPngUnexpectedEnd>(Messages::EPngUnexpectedEnd);
        std::unique_ptr<TChunk> made;
        if (afterData && DescribesThePicture(text)) {
            made = std::make_unique<TChunk>(fImage);
            made->SetChunkName(name);
        } else {
            made = CreateClassChunk(fImage, name);
            if (IsPlainChunk(*made) && name.IsCritical())
                RaiseError<EPNGUnknownCriticalChunk>(Messages::EPNGUnknownCriticalChunk);
        }
        CheckChunkCount(fImage.Chunks().Count());
        TChunk& chunk = fImage.Chunks().Append(std::move(made));
        if (isImageData) {
            fImageDataChunk = dynamic_cast<TChunkIDAT*>(&chunk);
            fData = std::make_unique<TImageData>(*fImageDataChunk, fStream, name, length);
            return;
        }
        if (!chunk.LoadFromStream(fStream, name, length))
            break;
        if (text == TChunkIEND::ClassChunkName)
            break;
    }
    if (!fData)
        RaiseError<EPNGNoImageData>(Messages::EPNGNoImageData);
}

bool TPngRowReader::Interlaced() const
{
    return fData->Interlaced();
}

int TPngRowReader::NextRow() const
{
    return fData->NextRow();
}

template <class F>
auto TPngRowReader::Step(F&& step)
{
    if (fFailure)
        std::rethrow_exception(fFailure);
    try {
        return step();
    } catch (...) {
        fFailure = std::current_exception();
        throw;
    }
}

bool TPngRowReader::ReadRow(const TRowPlanes& planes)
{
    if (fData->Interlaced())
        throw std::logic_error("TPngRowReader::ReadRow: an interlaced image is read whole (ReadImage)");
    return Step([&] { return fData->NextRow(planes); });
}

void TPngRowReader::ReadImage()
{
    Step([&] { fData->DecodeIntoStore(); });
}

void TPngRowReader::Finish()
{
    Step([&] {
        if (fFinished)
            return;
        fData->End();
        ReadChunksUpTo(true);
        fFinished = true;
    });
}

std::int64_t TPngRowReader::BytesRead() const
{
    if (!fSizeKnown)
        return -1;
    return fData && !fFinished ? fData->Position() : fStream.Position();
}

} // namespace Imaging
