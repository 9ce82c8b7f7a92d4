#include "Imaging/PNGImage/ImageDataReader.h"

#include "Imaging/PNGImage/ByteOrder.h"
#include "Imaging/PNGImage/Crc.h"
#include "Imaging/PNGImage/Filters.h"
#include "Imaging/PNGImage/ImageDataReaderRoutines.h"
#include "Imaging/PNGImage/Interlace.h"
#include "Imaging/PNGImage/PngErrors.h"
#include "Imaging/PNGImage/PngImage.h"
#include "Imaging/PNGImage/ZlibInflate.h"
#include "Imaging/PNGImage/i18n/fr/PngMessages.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <span>
#include <utility>
#include <vector>

namespace Imaging {

namespace {

using namespace ImageDataReading;

// Compressed data are read from the stream in blocks of at most this many bytes.
constexpr std::size_t InputBlockSize = 65535;
// Scanline bytes are inflated in blocks of this many bytes (rows at least this long are
// inflated straight into their row buffer).
constexpr std::size_t StageSize = 32768;

constexpr TChunkName IDATName{"IDAT"};

// One reading of the image data of a file: from the first data byte of the first IDAT chunk
// to the CRC of the last IDAT chunk the image needs. The zlib stream runs on across IDAT
// chunks as if their data were one block; each scanline is inflated into a row buffer,
// unfiltered against the previous scanline in the other buffer and converted into the store.
class TImageDataReader {
public:
    TImageDataReader(TChunkIDAT& chunk, Platform::TStream& stream, const TChunkName& chunkName, std::uint32_t size);
    void Read();

private:
    void SelectRoutine(bool interlaced);
    void PreparePalette();
    void PrepareKeyMarks();
    void MarkKeyedPixels(std::uint8_t* marks, const std::uint8_t* scanline, std::int64_t firstColumn,
                         std::int64_t columnStep);
    std::size_t IDATZlibRead(std::uint8_t* buffer, std::size_t count);
    std::size_t TakeScanlineBytes(std::uint8_t* buffer, std::size_t count);
    void Stage();
    bool NoMoreData() const { return fDataEnded && fStageAt == fStageEnd && !fPendingError; }
    std::int64_t ScanlineBytesOfImage(bool interlaced) const;
    void NextChunk();
    std::size_t ReadInput();
    bool Drain();
    void CheckInflateResult(int result);
    bool ReadRow(std::uint8_t* row);
    bool ReadRow() { return ReadRow(CurrentRow()); }
    void FilterRow();
    void StoreRow(std::int64_t y, const std::uint8_t* row);
    void DecodeNonInterlaced();
    void DecodeInterlacedAdam7();
    void ReadRestAndCrc();

    std::uint8_t* CurrentRow() { return fRowBuffer[fRowUsed].data(); }

    TPngImage& fOwner;
    TChunkIHDR& fHeader;
    Platform::TStream& fStream;
    TZlibInflater fZlib;
    std::vector<std::uint8_t> fData;               // input block, InputBlockSize bytes
    std::int64_t fPosition = 0;                    // stream position, kept here: we only read forward
    std::int64_t fEndPos = 0;                      // stream position where the current IDAT's data end
    std::uint32_t fCrc = 0;                        // running CRC of the current IDAT, not complemented
    bool fDataEnded = false;                       // the stream ended inside the image data

    // Inflated scanline bytes not yet taken by a row. zlib's fast loop only runs while at least
    // 258 bytes of output room are left, so inflating row by row would leave the end of every
    // row to its slow loop; rows are taken from this block instead (wider rows are inflated
    // straight into place). An error met while filling it is held back until the rows before
    // the failing byte have been taken, so they are stored exactly as without the block.
    std::vector<std::uint8_t> fStage;
    std::size_t fStageAt = 0;
    std::size_t fStageEnd = 0;
    std::exception_ptr fPendingError;
    std::int64_t fToInflate = 0;                   // scanline bytes of the image not yet inflated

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

    TRowContext fContext;
    TCopyNonInterlaced fCopyNonInterlaced = nullptr;
    TCopyInterlaced fCopyInterlaced = nullptr;

    // RGB images with a transparent colour whose samples go through a gamma table: the keyed
    // pixels are marked from the scanline's own samples (see TChunkIHDR::KeyMarks).
    bool fMarkKey = false;
    std::array<std::uint16_t, 3> fKey{};
};

TImageDataReader::TImageDataReader(TChunkIDAT& chunk, Platform::TStream& stream, const TChunkName& chunkName,
                                   std::uint32_t size)
    : fOwner(chunk.Owner()), fHeader(chunk.Header()), fStream(stream), fData(InputBlockSize)
{
    fCrc = update_crc(0xFFFFFFFFu, chunkName.Bytes.data(), chunkName.Bytes.size());
    // Reading stops as soon as the image is complete, before zlib reaches the Adler-32 trailer,
    // so the running checksum would never be compared: zlib is told not to compute it. The
    // chunk CRCs still cover every byte read.
    inflateValidate(&fZlib.Stream(), 0);
    fPosition = fStream.Position();
    fEndPos = fPosition + std::int64_t(size);
}

void TImageDataReader::Read()
{
    const bool interlaced = fOwner.InterlaceMethod() == TInterlaceMethod::imAdam7;
    // Formats without a routine are refused before anything is read or changed.
    SelectRoutine(interlaced);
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

    fContext.Width = fWidth;
    fContext.Gamma = fOwner.GammaTable.data();
    // Never more than the image's scanlines are asked of zlib: reading ends where they end.
    fToInflate = ScanlineBytesOfImage(interlaced);
    fStage.resize(std::size_t(std::min<std::int64_t>(fToInflate, std::int64_t(StageSize))));

    if (interlaced)
        DecodeInterlacedAdam7();
    else
        DecodeNonInterlaced();
    ReadRestAndCrc();
}

void TImageDataReader::SelectRoutine(bool interlaced)
{
    const std::uint8_t colorType = fHeader.ColorType();
    const std::uint8_t bitDepth = fHeader.BitDepth();
    const TCopyRoutines routines = SelectCopyRoutines(colorType, bitDepth, IsIdentityTable(fOwner.GammaTable));
    if (!interlaced) {
        const bool knownColorType = colorType == COLOR_GRAYSCALE || colorType == COLOR_RGB ||
                                    colorType == COLOR_PALETTE || colorType == COLOR_GRAYSCALEALPHA ||
                                    colorType == COLOR_RGBALPHA;
        if (!knownColorType)
            RaiseError<EPNGUnknownColorType>(Messages::EPNGUnknownColorType);
    }
    // A pair without a routine has no layout either when the bit depth is not one of PNG's
    // (3, 5, ...): the store then has no memory at all, and nothing must reach it.
    if (routines.NonInterlaced == nullptr)
        RaiseError<EPNGInvalidBitDepth>(Messages::EPNGInvalidBitDepth);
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
    const int count = 1 << storageDepth;
    Platform::LOGPALETTE ramp;
    ramp.palVersion = 0x300;
    ramp.palNumEntries = std::uint16_t(count);
    for (int j = 0; j < count; ++j) {
        const std::uint8_t level = fOwner.GammaTable[std::size_t(Platform::MulDiv(j, 255, count - 1))];
        ramp.palPalEntry[std::size_t(j)] = {level, level, level, 0};
    }
    Platform::TUniqueGdiObject palette(Platform::CreatePalette(&ramp));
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
    if (fHeader.ColorType() != COLOR_RGB || !transparency || transparency->DataSize() < 6 ||
        IsIdentityTable(fOwner.GammaTable))
        return;
    const auto& values = transparency->PaletteValues;
    for (std::size_t c = 0; c < 3; ++c) {
        fKey[c] = std::uint16_t(values[2 * c] << 8 | values[2 * c + 1]);
        if (fHeader.BitDepth() != 16 && fKey[c] > 255)
            return;   // no sample can have it
    }
    // Rows handed over (no store) take their marks where RowPlanes says.
    if (fHeader.ImageData() != nullptr) {
        Platform::TZeroedMemory marks = Platform::AllocateZeroed(std::size_t(fHeader.Width()) * fHeader.Height());
        if (!marks)
            RaiseError<EPNGOutMemory>(Messages::EPNGOutMemory);
        fHeader.SetKeyMarks(std::move(marks));
    }
    fMarkKey = true;
}

// Marks the keyed pixels of one unfiltered scanline whose pixel k is column firstColumn +
// k * columnStep of the row whose marks are given.
void TImageDataReader::MarkKeyedPixels(std::uint8_t* marks, const std::uint8_t* scanline, std::int64_t firstColumn,
                                       std::int64_t columnStep)
{
    if (!marks)
        return;
    if (fHeader.BitDepth() == 16) {
        for (std::int64_t x = firstColumn; x < fWidth; x += columnStep, scanline += 6)
            marks[x] = ReadU16BE(scanline) == fKey[0] && ReadU16BE(scanline + 2) == fKey[1] &&
                       ReadU16BE(scanline + 4) == fKey[2];
    } else {
        for (std::int64_t x = firstColumn; x < fWidth; x += columnStep, scanline += 3)
            marks[x] = scanline[0] == fKey[0] && scanline[1] == fKey[1] && scanline[2] == fKey[2];
    }
}

// Fills buffer with up to count inflated bytes; gives fewer only when the stream ends inside
// the image data (0 from then on).
std::size_t TImageDataReader::IDATZlibRead(std::uint8_t* buffer, std::size_t count)
{
    if (fDataEnded)
        return 0;
    z_stream& z = fZlib.Stream();
    z.next_out = buffer;
    z.avail_out = uInt(count);
    while (z.avail_out > 0) {
        if (z.avail_in == 0) {
            // A loop, so that empty IDAT chunks are passed over like any other.
            while (fPosition == fEndPos)
                NextChunk();
            if (ReadInput() == 0) {
                if (Drain())
                    continue;
                fDataEnded = true;
                return count - z.avail_out;
            }
        }
        CheckInflateResult(fZlib.Inflate());
    }
    return count;
}

// The data of the current IDAT chunk are used up: checks its CRC and moves to the next chunk,
// which must be an IDAT chunk since the image needs more data.
void TImageDataReader::NextChunk()
{
    std::uint8_t crc[4];
    const std::size_t crcRead = fStream.Read(crc, sizeof crc);
    fPosition += std::int64_t(crcRead);
    if (crcRead != sizeof crc || ReadU32BE(crc) != ~fCrc)
        RaiseError<EPngInvalidCRC>(Messages::EPngInvalidCRC);

    std::uint8_t lengthAndType[8];
    const std::size_t headerRead = fStream.Read(lengthAndType, sizeof lengthAndType);
    fPosition += std::int64_t(headerRead);
    if (headerRead != sizeof lengthAndType || TChunkName::FromBytes(lengthAndType + 4) != IDATName)
        RaiseError<EPNGMissingMultipleIDAT>(Messages::EPNGMissingMultipleIDAT);
    fCrc = update_crc(0xFFFFFFFFu, lengthAndType + 4, 4);
    fEndPos = fPosition + std::int64_t(ReadU32BE(lengthAndType));
}

// Reads the next block of the current chunk's data into the input buffer; gives the bytes read.
std::size_t TImageDataReader::ReadInput()
{
    const auto wanted = std::size_t(std::min<std::int64_t>(fEndPos - fPosition, std::int64_t(InputBlockSize)));
    const std::size_t read = fStream.Read(fData.data(), wanted);
    fPosition += std::int64_t(read);
    fCrc = update_crc(fCrc, fData.data(), read);
    z_stream& z = fZlib.Stream();
    z.next_in = fData.data();
    z.avail_in = uInt(read);
    return read;
}

// The stream has ended. zlib may still hold output of a match whose codes it has already
// read; gives true when it produced some.
bool TImageDataReader::Drain()
{
    z_stream& z = fZlib.Stream();
    const uInt before = z.avail_out;
    const int result = fZlib.Inflate();
    if (result == Z_BUF_ERROR)   // no progress possible: nothing was pending
        return false;
    CheckInflateResult(result);
    return z.avail_out < before;
}

void TImageDataReader::CheckInflateResult(int result)
{
    if (result < 0 || result == Z_NEED_DICT)
        RaiseZlibError(result);
    if (result == Z_STREAM_END && fZlib.Stream().avail_out > 0)
        RaiseError<EPNGMissingMultipleIDAT>(Messages::EPNGMissingMultipleIDAT);
}

// The scanline bytes of the whole image, filter type bytes included: what zlib must deliver.
std::int64_t TImageDataReader::ScanlineBytesOfImage(bool interlaced) const
{
    if (!interlaced)
        return fHeight * (std::int64_t(fRowBytes) + 1);
    std::int64_t total = 0;
    for (int pass = 0; pass < int(Adam7Passes.size()); ++pass) {
        const TAdam7Pass& p = Adam7Passes[std::size_t(pass)];
        const std::int64_t width = Adam7PassWidth(pass, fWidth);
        const auto rowBytes = std::int64_t(BytesForPixels(std::int32_t(width), fHeader.ColorType(), fHeader.BitDepth()));
        if (rowBytes == 0 || fHeight <= p.RowStart)
            continue;
        const std::int64_t rows = (fHeight - p.RowStart + p.RowIncrement - 1) / p.RowIncrement;
        total += rows * (rowBytes + 1);
    }
    return total;
}

// Inflates the next block of scanline bytes into the stage. When zlib or the chunks fail part
// way, the bytes inflated before stay staged and the error waits for the reader to need more.
void TImageDataReader::Stage()
{
    const auto wanted = std::size_t(std::min<std::int64_t>(fToInflate, std::int64_t(fStage.size())));
    fStageAt = 0;
    fStageEnd = 0;
    try {
        fStageEnd = IDATZlibRead(fStage.data(), wanted);
    } catch (...) {
        fStageEnd = wanted - fZlib.Stream().avail_out;
        fPendingError = std::current_exception();
    }
    fToInflate -= std::int64_t(fStageEnd);
}

// Gives count scanline bytes, fewer only where the image data end; raises a held-back error
// once the bytes before it are used up.
std::size_t TImageDataReader::TakeScanlineBytes(std::uint8_t* buffer, std::size_t count)
{
    std::size_t got = 0;
    while (got < count) {
        if (fStageAt < fStageEnd) {
            const std::size_t n = std::min(count - got, fStageEnd - fStageAt);
            std::memcpy(buffer + got, fStage.data() + fStageAt, n);
            fStageAt += n;
            got += n;
            continue;
        }
        if (fPendingError)
            std::rethrow_exception(fPendingError);
        if (fDataEnded || fToInflate <= 0)
            break;
        if (count - got >= fStage.size()) {
            // A long row: straight into place. An error here leaves this row unstored, as it
            // would be anyway, so it is raised at once.
            const auto wanted = std::size_t(std::min<std::int64_t>(fToInflate, std::int64_t(count - got)));
            const std::size_t n = IDATZlibRead(buffer + got, wanted);
            fToInflate -= std::int64_t(n);
            got += n;
            if (n < wanted)
                break;
            continue;
        }
        Stage();
        if (fStageEnd == 0 && !fPendingError)
            break;
    }
    return got;
}

// Inflates the next scanline, filter type byte included, into row. A
// scanline cut short by the end of the stream is completed with zeros; gives false when not
// a byte of it was there.
bool TImageDataReader::ReadRow(std::uint8_t* row)
{
    const std::size_t wanted = fRowBytes + 1;
    const std::size_t got = TakeScanlineBytes(row, wanted);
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

// Stores the decoded scanline of row y (when there is a store; without one, hands it over
// where the owner's RowPlanes says) and tells who asked.
void TImageDataReader::StoreRow(std::int64_t y, const std::uint8_t* row)
{
    if (fHeader.ImageData() != nullptr && fRowBytes > 0) {
        fCopyNonInterlaced(fContext, row + 1, fHeader.ScanlineOf(y), fHeader.AlphaScanlineOf(y),
                           fHeader.ExtraScanlineOf(y));
        if (fMarkKey)
            MarkKeyedPixels(fHeader.KeyMarkScanlineOf(y), row + 1, 0, 1);
    } else if (fOwner.RowPlanes && fRowBytes > 0) {
        const TPngImage::TRowPlanes planes = fOwner.RowPlanes(int(y));
        if (planes.Main != nullptr)
            fCopyNonInterlaced(fContext, row + 1, planes.Main, planes.Alpha, planes.Extra);
        if (fMarkKey)
            MarkKeyedPixels(planes.KeyMarks, row + 1, 0, 1);
    }
    if (fOwner.OnRowsDecoded)
        fOwner.OnRowsDecoded(int(y + 1));
}

void TImageDataReader::DecodeNonInterlaced()
{
    // Without a main plane (width or height 0) the rows are still read, but nothing is stored.
    fContext.RowBytes = fRowBytes;
    fNextRow.assign(fRowBytes + 1, 0);
    for (std::int64_t y = 0; y < fHeight; ++y) {
        if (!ReadRow())
            break;
        std::uint8_t* row = CurrentRow();
        if (TFilterType(row[0]) == TFilterType::Paeth && y + 1 < fHeight && !NoMoreData()) {
            // Reading ahead must not cost the current row: when the next one raises, the
            // current row is stored first, as it would have been without the look-ahead.
            bool haveNext = false;
            try {
                haveNext = ReadRow(fNextRow.data());
            } catch (...) {
                FilterRow();
                StoreRow(y, row);
                throw;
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
                StoreRow(y, row);
                StoreRow(y + 1, fNextRow.data());
                // The row just read ahead is the one the next row is unfiltered against.
                std::swap(fRowBuffer[1 - fRowUsed], fNextRow);
                ++y;
                if (NoMoreData())
                    break;
                continue;
            }
        }
        FilterRow();
        StoreRow(y, row);
        fRowUsed = 1 - fRowUsed;
        if (NoMoreData())
            break;
    }
}

void TImageDataReader::DecodeInterlacedAdam7()
{
    const bool hasStore = fHeader.ImageData() != nullptr;
    for (int pass = 0; pass < int(Adam7Passes.size()) && !NoMoreData(); ++pass) {
        const TAdam7Pass& p = Adam7Passes[std::size_t(pass)];
        const std::int64_t passWidth = Adam7PassWidth(pass, fWidth);
        fRowBytes = std::size_t(BytesForPixels(std::int32_t(passWidth), fHeader.ColorType(), fHeader.BitDepth()));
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

// The image is complete (or the data ran out): whatever the inflater did not need of the
// current chunk still counts for its CRC, which is read and tested last.
void TImageDataReader::ReadRestAndCrc()
{
    while (fPosition < fEndPos) {
        const auto wanted = std::size_t(std::min<std::int64_t>(fEndPos - fPosition, std::int64_t(InputBlockSize)));
        const std::size_t read = fStream.Read(fData.data(), wanted);
        if (read == 0)
            break;
        fPosition += std::int64_t(read);
        fCrc = update_crc(fCrc, fData.data(), read);
    }
    std::uint8_t crc[4];
    const std::size_t crcRead = fStream.Read(crc, sizeof crc);
    fPosition += std::int64_t(crcRead);
    if (crcRead != sizeof crc || ReadU32BE(crc) != ~fCrc)
        RaiseError<EPngInvalidCRC>(Messages::EPngInvalidCRC);
}

} // namespace

bool ReadImageData(TChunkIDAT& chunk, Platform::TStream& stream, const TChunkName& chunkName, std::uint32_t size)
{
    TImageDataReader reader(chunk, stream, chunkName, size);
    reader.Read();
    return true;
}

} // namespace Imaging
