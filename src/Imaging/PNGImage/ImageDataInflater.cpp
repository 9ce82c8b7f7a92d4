#include "Imaging/PNGImage/ImageDataInflater.h"

#include "Imaging/PNGImage/ByteOrder.h"
#include "Imaging/PNGImage/Crc.h"
#include "Imaging/PNGImage/PngErrors.h"
#include "Imaging/PNGImage/PngImage.h"
#include "Imaging/PNGImage/PngLimits.h"
#include "Imaging/PNGImage/i18n/fr/PngMessages.h"

#include <algorithm>
#include <cstring>

namespace Imaging::ImageDataReading {

namespace {

// Scanline bytes are inflated in blocks of this many bytes (rows at least this long are
// inflated straight into their row buffer). ISA-L keeps a copy of its window at the end of
// every call: larger blocks make that copy rare.
constexpr std::size_t StageSize = 32768;
constexpr std::size_t IsalStageSize = 262144;

// What zlib needs of a stream's two-byte header before it inflates with its usual window: the
// check bits, deflate, a window of 32 KiB (what every common encoder writes) and no preset
// dictionary. ISA-L reads only such streams; zlib reads the others, and refuses or accepts
// them in its own way.
bool UsualZlibHeader(std::uint8_t cmf, std::uint8_t flg)
{
    return (unsigned(cmf) << 8 | flg) % 31 == 0 && (cmf & 0x0F) == 8 && (cmf >> 4) == 7 && (flg & 0x20) == 0;
}

// ISA-L stopped on something other than image data: the reading goes back to zlib.
struct TIsalStopped {};

constexpr TChunkName IDATName{"IDAT"};

} // namespace

TImageDataInflater::TImageDataInflater(TChunkIDAT& chunk, Platform::TStream& stream, const TChunkName& chunkName,
                                       std::uint32_t size)
    : fChunk(chunk), fStream(stream), fRecord(ZLIBInitInflate(stream)), fZlib(fRecord->Inflater())
{
    fCrc = update_crc(0xFFFFFFFFu, chunkName.Bytes.data(), chunkName.Bytes.size());
    fPosition = fStream.Position();
    fEndPos = fPosition + std::int64_t(size);
    if (chunk.Owner().InflateEngine() == TInflateEngine::ieIsal && IsalAvailable()) {
        fIsal = std::make_unique<TIsalInflater>();
        fStart = fPosition;
        fStartEndPos = fEndPos;
        fStartCrc = fCrc;
    }
}

void TImageDataInflater::ExpectRows(std::size_t rowBytes, std::int64_t height)
{
    fInterlaced = false;
    fRowBytes = rowBytes;
    fToInflate = height * (std::int64_t(rowBytes) + 1);
    fStage.resize(std::size_t(std::min<std::int64_t>(fToInflate, std::int64_t(fIsal ? IsalStageSize : StageSize))));
}

void TImageDataInflater::ExpectPasses(const TAdam7Geometry& passes)
{
    fInterlaced = true;
    fPasses = passes;
    fToInflate = std::int64_t(passes.ScanlineBytes);
    fStage.resize(std::size_t(std::min<std::int64_t>(fToInflate, std::int64_t(fIsal ? IsalStageSize : StageSize))));
}

void TImageDataInflater::End()
{
    CheckTrailer();
    ReadRestAndCrc();
}

// Fills buffer with up to count inflated bytes; gives fewer only when the stream ends inside
// the image data (0 from then on).
std::size_t TImageDataInflater::IDATZlibRead(std::uint8_t* buffer, std::size_t count)
{
    if (fIsal) {
        try {
            const std::size_t got = IsalRead(buffer, count);
            if (fIsal && fStart >= 0 && got > 0 && std::int64_t(got) == fToInflate)
                IsalTrailerNow(buffer + got);
            fIsalProduced += got;
            return got;
        } catch (const TIsalStopped&) {
            if (!ReadAgainWithZlib(buffer, count)) {
                // A pipe: what ISA-L gave is all there is.
                fDataEnded = true;
                return count - fIsal->AvailableOutput();
            }
        } catch (...) {
            // Once zlib reads (the header was not one for ISA-L), its errors are the answer.
            if (!fIsal || !ReadAgainWithZlib(buffer, count))
                throw;
        }
    }
    return ZlibRead(buffer, count);
}

// ISA-L's part of IDATZlibRead. Raises TIsalStopped where the stream ends inside the image data,
// the component's errors where ISA-L or the chunks fail; gives to zlib (then reads with it) when
// the zlib header is not one ISA-L reads.
std::size_t TImageDataInflater::IsalRead(std::uint8_t* buffer, std::size_t count)
{
    if (fDataEnded)
        return 0;
    TIsalInflater& isal = *fIsal;
    isal.SetOutput(buffer, std::uint32_t(count));
    while (isal.AvailableOutput() > 0) {
        if (isal.AvailableInput() == 0) {
            while (fPosition == fEndPos)
                NextChunk();
            const std::size_t read = ReadInput();
            if (!fIsal)
                return ZlibRead(buffer, count);   // nothing was inflated yet
            if (read == 0)
                throw TIsalStopped{};
        }
        const std::uint32_t inBefore = isal.AvailableInput();
        const std::uint32_t outBefore = isal.AvailableOutput();
        const TIsalInflater::TResult result = isal.Inflate();
        if (result == TIsalInflater::TResult::Fault) {
            fIsalFault = true;
            RaiseZlibError(Z_DATA_ERROR);
        }
        if (result == TIsalInflater::TResult::StreamEnd) {
            fStreamEnded = true;
            if (isal.AvailableOutput() > 0)
                RaiseError<EPNGMissingMultipleIDAT>(Messages::EPNGMissingMultipleIDAT);
        } else if (isal.AvailableInput() == inBefore && isal.AvailableOutput() == outBefore && inBefore > 0) {
            RaiseZlibError(Z_DATA_ERROR);   // no progress: not a stream ISA-L can read
        }
    }
    return count;
}

// ISA-L gave the image's last scanline byte (the last row ends at end), from a stream that can
// go back. zlib reads on to its trailer within the same call where the trailer is in its input,
// so a fault there (a wrong Adler-32, a bad block header) is met while the last row is still
// being read, and that row is not stored. ISA-L stops as soon as its output is full: the
// trailer is checked now, and a fault there has zlib read the image data again (IDATZlibRead),
// which then meets it where it would have alone.
void TImageDataInflater::IsalTrailerNow(std::uint8_t* end)
{
    fIsalTrailerChecked = true;
    try {
        IsalCheckTrailer();
    } catch (const EPNGZLIBError&) {
        fIsalFault = true;
        if (fIsal)
            fIsal->SetOutput(end, 0);
        throw;
    } catch (...) {
        if (fIsal)
            fIsal->SetOutput(end, 0);
        throw;
    }
}

// The first bytes of a stream read by ISA-L: true when ISA-L may read it (UsualZlibHeader);
// otherwise zlib takes its input and reads the stream from here.
bool TImageDataInflater::IsalHeaderIsZlibs(std::size_t read)
{
    fIsalHeaderSeen = true;
    const std::uint8_t* data = fRecord->Data.data();
    return read >= 2 && UsualZlibHeader(data[0], data[1]);
}

// ISA-L met something other than image data: the image data are read again from their first
// byte with zlib, which passes over the bytes ISA-L gave and reads on from there. False (ISA-L
// still in place) when the stream cannot go back. buffer and count: the output zlib fills
// next; where zlib fails right at the end of the bytes it passes over (a fault it finds with
// no room left, which ISA-L only meets later), it has filled none of it.
bool TImageDataInflater::ReadAgainWithZlib(std::uint8_t* buffer, std::size_t count)
{
    if (fStart < 0 || fStream.Seek(fStart, Platform::TSeekOrigin::soBeginning) != fStart)
        return false;
    fIsal.reset();
    fPosition = fStart;
    fEndPos = fStartEndPos;
    fCrc = fStartCrc;
    fCrcDone = false;
    fDataEnded = false;
    fStreamEnded = false;
    z_stream& z = fZlib.Stream();
    z.next_in = nullptr;
    z.avail_in = 0;
    std::vector<std::uint8_t> scratch(std::size_t(std::min<std::uint64_t>(fIsalProduced, IsalStageSize)));
    try {
        for (std::uint64_t left = fIsalProduced; left > 0;) {
            const std::size_t wanted = std::size_t(std::min<std::uint64_t>(left, scratch.size()));
            const std::size_t n = ZlibRead(scratch.data(), wanted);
            left -= n;
            if (n < wanted)
                break;
        }
    } catch (...) {
        z.next_out = buffer;
        z.avail_out = uInt(count);
        throw;
    }
    return true;
}

// Bytes of room the engine reading now left in the output it was given last.
std::size_t TImageDataInflater::OutputRoomLeft()
{
    return fIsal ? fIsal->AvailableOutput() : fZlib.Stream().avail_out;
}

std::size_t TImageDataInflater::ZlibRead(std::uint8_t* buffer, std::size_t count)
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
                // Output zlib still holds was decoded before the end; a row-by-row reader
                // would have had it only where its row had room for it, not at a row's end.
                if (!RowEndsAt(z.total_out) && Drain())
                    continue;
                fDataEnded = true;
                return count - z.avail_out;
            }
        }
        CheckInflateResult(fZlib.Inflate());
    }
    return count;
}

// The data of the current IDAT chunk are used up: tests its CRC and reads the length and
// type of the chunk that follows (headerRead of them: fewer where the stream ended). True when
// it is an IDAT chunk, whose data then start; false leaves the bytes read in lengthAndType.
bool TImageDataInflater::NextIdatChunk(std::uint8_t (&lengthAndType)[8], std::size_t& headerRead)
{
    std::uint8_t crc[4];
    const std::size_t crcRead = fStream.Read(crc, sizeof crc);
    fPosition += std::int64_t(crcRead);
    if (crcRead != sizeof crc || ReadU32BE(crc) != ~fCrc)
        RaiseError<EPngInvalidCRC>(Messages::EPngInvalidCRC);
    fCrcDone = true;

    headerRead = fStream.Read(lengthAndType, sizeof lengthAndType);
    fPosition += std::int64_t(headerRead);
    if (headerRead != sizeof lengthAndType || TChunkName::FromBytes(lengthAndType + 4) != IDATName)
        return false;
    fCrc = update_crc(0xFFFFFFFFu, lengthAndType + 4, 4);
    fEndPos = fPosition + std::int64_t(ReadU32BE(lengthAndType));
    fCrcDone = false;
    return true;
}

// The image needs more data than the current IDAT chunk had: the next chunk must be one.
void TImageDataInflater::NextChunk()
{
    std::uint8_t lengthAndType[8];
    std::size_t headerRead = 0;
    if (!NextIdatChunk(lengthAndType, headerRead))
        RaiseError<EPNGMissingMultipleIDAT>(Messages::EPNGMissingMultipleIDAT);
}

// Reads the next block of the current chunk's data into the input buffer; gives the bytes read.
std::size_t TImageDataInflater::ReadInput()
{
    const auto wanted = std::size_t(std::min<std::int64_t>(fEndPos - fPosition, std::int64_t(InflateInputBlock)));
    const std::size_t read = fStream.Read(fRecord->Data.data(), wanted);
    fPosition += std::int64_t(read);
    fCrc = update_crc(fCrc, fRecord->Data.data(), read);
    if (fIsal && (fIsalHeaderSeen || IsalHeaderIsZlibs(read))) {
        fIsal->SetInput(fRecord->Data.data(), std::uint32_t(read));
        return read;
    }
    fIsal.reset();
    z_stream& z = fZlib.Stream();
    z.next_in = fRecord->Data.data();
    z.avail_in = uInt(read);
    fOutputAtInput = z.total_out;
    fInputRead = read;
    fAtInput.Take(z);
    return read;
}

// zlib failed after writing `room` bytes of output since the last input block was given, the
// last of them ending a row. Inflates that block again from the state zlib had then, with room
// for exactly those bytes: true when zlib meets the failure without more room (a row-by-row
// reader would have met it while reading that row), false when it stops for want of room (the
// failure lies in a match it would have had to copy, and that reader would have completed the
// row).
bool TImageDataInflater::FoundWithoutRoom(std::uint64_t room)
{
    z_stream* again = fAtInput.Stream();
    if (again == nullptr)
        return true;
    again->next_in = fRecord->Data.data();
    again->avail_in = uInt(fInputRead);
    std::vector<std::uint8_t> scratch(std::size_t(std::min<std::uint64_t>(room, InflateInputBlock)));
    for (;;) {
        again->next_out = scratch.data();
        again->avail_out = uInt(std::min<std::uint64_t>(room, scratch.size()));
        const uInt given = again->avail_out;
        const int result = inflate(again, Z_NO_FLUSH);
        if (result < 0 && result != Z_BUF_ERROR)
            return true;
        if (result == Z_NEED_DICT)
            return true;
        room -= given - again->avail_out;
        if (room == 0 || result != Z_OK || again->avail_out == given)
            return false;
    }
}

// The stream has ended. zlib may still hold output of a match whose codes it has already
// read; gives true when it produced some.
bool TImageDataInflater::Drain()
{
    z_stream& z = fZlib.Stream();
    const uInt before = z.avail_out;
    const int result = fZlib.Inflate();
    if (result == Z_BUF_ERROR)   // no progress possible: nothing was pending
        return false;
    CheckInflateResult(result);
    return z.avail_out < before;
}

void TImageDataInflater::CheckInflateResult(int result)
{
    if (result < 0 || result == Z_NEED_DICT) {
        fInflateFailed = true;
        RaiseZlibError(result);
    }
    if (result == Z_STREAM_END) {
        fStreamEnded = true;
        if (fZlib.Stream().avail_out > 0)
            RaiseError<EPNGMissingMultipleIDAT>(Messages::EPNGMissingMultipleIDAT);
    }
}

// True when offset scanline bytes of the image (filter type bytes included) end a scanline.
bool TImageDataInflater::RowEndsAt(std::uint64_t offset) const
{
    if (!fInterlaced)
        return offset % (fRowBytes + 1) == 0;
    std::uint64_t passStart = 0;
    for (const TAdam7Subimage& pass : fPasses.Passes) {
        // A pass without a row or without a byte per row has no scanline at all.
        if (pass.RowBytes == 0 || pass.Height == 0)
            continue;
        const std::uint64_t passEnd = passStart + std::uint64_t(pass.Height) * (pass.RowBytes + 1);
        if (offset <= passEnd)
            return (offset - passStart) % (pass.RowBytes + 1) == 0;
        passStart = passEnd;
    }
    return true;
}

// Inflates the next block of scanline bytes into the stage. When zlib or the chunks fail part
// way, the bytes inflated before stay staged and the error waits for the reader to need more.
//
// A reader that inflates row by row gives zlib room for one row at a time. When zlib finds a
// fault right after the last byte of a row, without needing more input and without needing
// room to write (an invalid block header after a stored block that ends with the row, a bad
// code, a wrong Adler-32), that reader finds it while reading that very row, which is then not
// stored. Where more input had to be read first, where the fault is not zlib's (a chunk CRC,
// a missing chunk, a stream that ends early) or where zlib needs room to find it, that reader
// completes the row and meets the fault on the next one. The stage keeps the same rows: in
// the first case it gives up the row's last byte, so the row is incomplete when the error is
// raised.
void TImageDataInflater::Stage()
{
    const auto wanted = std::size_t(std::min<std::int64_t>(fToInflate, std::int64_t(fStage.size())));
    fStageAt = 0;
    fStageEnd = 0;
    try {
        fStageEnd = IDATZlibRead(fStage.data(), wanted);
    } catch (...) {
        fStageEnd = wanted - OutputRoomLeft();
        fPendingError = std::current_exception();
        // ISA-L on a stream that cannot go back: a fault found right at a row's end is taken as
        // found while reading that row, as zlib finds most such faults (a checksum, a block
        // header, a code).
        if (fIsal && fIsalFault && fStageEnd > 0 && RowEndsAt(fIsalProduced + fStageEnd))
            --fStageEnd;
        const std::uint64_t produced = fIsal ? 0 : fZlib.Stream().total_out;
        if (fStageEnd > 0 && fInflateFailed && fOutputAtInput < produced && RowEndsAt(produced) &&
            FoundWithoutRoom(produced - fOutputAtInput))
            --fStageEnd;
    }
    fToInflate -= std::int64_t(fStageEnd);
}

// Gives count scanline bytes, fewer only where the image data end; raises a held-back error
// once the bytes before it are used up.
std::size_t TImageDataInflater::TakeScanlineBytes(std::uint8_t* buffer, std::size_t count)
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

// The image is complete. zlib stopped at its last byte unless it could go on with the input it
// had, so the Adler-32 trailer of the zlib stream may still be ahead: it is read (in the
// chunks that follow too, as long as they are IDAT chunks) and checked, so image data that
// the chunk CRCs call good but the zlib checksum calls bad are refused, as a row-by-row
// reader with the trailer in its input would refuse them. Compressed data beyond the image
// are not inflated: the image needs none of them.
void TImageDataInflater::CheckTrailer()
{
    if (fIsal && fPendingError)
        std::rethrow_exception(fPendingError);   // met with the last row, which was complete
    if (fStreamEnded || fDataEnded || fToInflate > 0)
        return;
    if (fIsal) {
        if (fIsalTrailerChecked)
            return;
        try {
            IsalCheckTrailer();
            return;
        } catch (...) {
            if (!fIsal || !ReadAgainWithZlib(nullptr, 0))
                throw;
        }
        if (fStreamEnded || fDataEnded)
            return;
    }
    z_stream& z = fZlib.Stream();
    std::uint8_t scratch[1];
    for (;;) {
        if (z.avail_in == 0) {
            if (fPosition == fEndPos && !NextTrailerChunk())
                return;
            if (fPosition < fEndPos && ReadInput() == 0)
                return;   // the stream ended: the CRC that should follow is missing
            if (z.avail_in == 0)
                continue;   // an empty IDAT chunk
        }
        z.next_out = scratch;
        z.avail_out = sizeof scratch;
        const int result = fZlib.Inflate();
        if (result == Z_STREAM_END) {
            fStreamEnded = true;
            return;
        }
        if (result < 0 && result != Z_BUF_ERROR)
            RaiseZlibError(result);
        if (result == Z_NEED_DICT)
            RaiseZlibError(result);
        if (z.avail_out == 0)
            return;   // more data than the image has: not inflated
    }
}

// CheckTrailer's ISA-L part: the same walk, ISA-L checking the Adler-32. ISA-L may hold the
// trailer among the bits it has taken already, so it is asked first, before more input.
void TImageDataInflater::IsalCheckTrailer()
{
    if (fIsalFault)
        RaiseZlibError(Z_DATA_ERROR);   // ISA-L's state after a fault says nothing more
    TIsalInflater& isal = *fIsal;
    std::uint8_t scratch[1];
    for (;;) {
        isal.SetOutput(scratch, sizeof scratch);
        const std::uint32_t inBefore = isal.AvailableInput();
        const TIsalInflater::TResult result = isal.Inflate();
        if (result == TIsalInflater::TResult::StreamEnd) {
            fStreamEnded = true;
            return;
        }
        if (result == TIsalInflater::TResult::Fault)
            RaiseZlibError(Z_DATA_ERROR);
        if (isal.AvailableOutput() == 0)
            return;   // more data than the image has: not inflated
        if (isal.AvailableInput() > 0) {
            if (isal.AvailableInput() == inBefore)
                RaiseZlibError(Z_DATA_ERROR);   // no progress
            continue;
        }
        // An empty IDAT chunk gives no input: the next one is looked for.
        do {
            if (fPosition == fEndPos && !NextTrailerChunk())
                return;
            if (fPosition < fEndPos && ReadInput() == 0)
                return;   // the stream ended: the CRC that should follow is missing
        } while (isal.AvailableInput() == 0);
    }
}

// The current chunk's data are used up while the trailer is still ahead: moves to the next
// chunk when it is an IDAT chunk. Any other chunk ends the search: its length and type are
// handed back to the file reader, and the trailer stays unchecked.
bool TImageDataInflater::NextTrailerChunk()
{
    std::uint8_t lengthAndType[8];
    std::size_t headerRead = 0;
    if (NextIdatChunk(lengthAndType, headerRead))
        return true;
    fChunk.HandBackChunkHead(lengthAndType, headerRead);
    return false;
}

// The image is complete (or the data ran out): whatever the inflater did not need of the
// current chunk still counts for its CRC, which is read and tested last.
void TImageDataInflater::ReadRestAndCrc()
{
    if (fCrcDone)
        return;
    while (fPosition < fEndPos) {
        const auto wanted = std::size_t(std::min<std::int64_t>(fEndPos - fPosition, std::int64_t(InflateInputBlock)));
        const std::size_t read = fStream.Read(fRecord->Data.data(), wanted);
        if (read == 0)
            break;
        fPosition += std::int64_t(read);
        fCrc = update_crc(fCrc, fRecord->Data.data(), read);
    }
    std::uint8_t crc[4];
    const std::size_t crcRead = fStream.Read(crc, sizeof crc);
    fPosition += std::int64_t(crcRead);
    if (crcRead != sizeof crc || ReadU32BE(crc) != ~fCrc)
        RaiseError<EPngInvalidCRC>(Messages::EPngInvalidCRC);
}

} // namespace Imaging::ImageDataReading
