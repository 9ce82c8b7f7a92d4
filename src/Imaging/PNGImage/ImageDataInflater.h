// The compressed half of reading the image data: the IDAT chunks of a file, their CRCs and the
// zlib stream they carry, inflated into scanline bytes. Private to the image data reader, which
// takes the bytes row by row, unfilters them and converts them into the store.
#pragma once

#include "Imaging/PNGImage/Chunks/ChunkIDAT.h"
#include "Imaging/PNGImage/Interlace.h"
#include "Imaging/PNGImage/IsalInflate.h"
#include "Imaging/PNGImage/ZStreamRec.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

namespace Imaging::ImageDataReading {

// A copy of an inflate stream's state (inflateCopy), kept to be run again; replaced by each Take.
class TInflateCopy {
public:
    TInflateCopy() = default;
    ~TInflateCopy() { Release(); }
    TInflateCopy(const TInflateCopy&) = delete;
    TInflateCopy& operator=(const TInflateCopy&) = delete;
    // Copies source's state; without memory for it there is no copy.
    void Take(z_stream& source)
    {
        Release();
        fValid = inflateCopy(&fCopy, &source) == Z_OK;
    }
    z_stream* Stream() { return fValid ? &fCopy : nullptr; }

private:
    void Release()
    {
        if (fValid)
            inflateEnd(&fCopy);
        fValid = false;
    }
    z_stream fCopy{};
    bool fValid = false;
};

// The image data of a file, from the first data byte of the first IDAT chunk to the CRC of the
// last IDAT chunk the image needs, as scanline bytes (filter type bytes included). The zlib
// stream runs on across IDAT chunks as if their data were one block.
class TImageDataInflater {
public:
    // stream stands at the first data byte of chunk, an IDAT chunk of size data bytes whose
    // type is chunkName. Raises EPNGZLIBError when zlib cannot set up its stream.
    TImageDataInflater(TChunkIDAT& chunk, Platform::TStream& stream, const TChunkName& chunkName, std::uint32_t size);
    TImageDataInflater(const TImageDataInflater&) = delete;
    TImageDataInflater& operator=(const TImageDataInflater&) = delete;

    // The scanlines of the image: height rows of rowBytes bytes (filter byte excluded), or,
    // for an interlaced image, those of its passes. Never more than they hold is asked of zlib.
    void ExpectRows(std::size_t rowBytes, std::int64_t height);
    void ExpectPasses(const TAdam7Geometry& passes);

    // Gives count scanline bytes, fewer only where the image data end; raises an error met on
    // the way once the bytes before it are used up.
    std::size_t TakeScanlineBytes(std::uint8_t* buffer, std::size_t count);
    // Every byte the image data gave has been taken, and no error waits.
    bool NoMoreData() const { return fDataEnded && fStageAt == fStageEnd && !fPendingError; }
    // The stream's position, kept here: the reading only goes forward.
    std::int64_t Position() const { return fPosition; }
    // The image data are complete: the zlib trailer and the last chunk's CRC.
    void End();

private:
    std::size_t IDATZlibRead(std::uint8_t* buffer, std::size_t count);
    std::size_t ZlibRead(std::uint8_t* buffer, std::size_t count);
    std::size_t IsalRead(std::uint8_t* buffer, std::size_t count);
    bool IsalHeaderIsZlibs(std::size_t read);
    bool ReadAgainWithZlib(std::uint8_t* buffer, std::size_t count);
    void IsalTrailerNow(std::uint8_t* end);
    std::size_t OutputRoomLeft();
    void IsalCheckTrailer();
    void Stage();
    bool NextIdatChunk(std::uint8_t (&lengthAndType)[8], std::size_t& headerRead);
    void NextChunk();
    std::size_t ReadInput();
    bool Drain();
    void CheckInflateResult(int result);
    bool RowEndsAt(std::uint64_t offset) const;
    bool FoundWithoutRoom(std::uint64_t room);
    void CheckTrailer();
    bool NextTrailerChunk();
    void ReadRestAndCrc();

    TChunkIDAT& fChunk;
    Platform::TStream& fStream;
    // The zlib stream: its record's Data is the input block (InflateInputBlock bytes).
    std::unique_ptr<TZStreamRec2> fRecord;
    TZlibInflater& fZlib;                          // the record's
    // ISA-L while it reads (see TInflateEngine); null once zlib reads, which it then does to the
    // end. fIsalProduced: the scanline bytes ISA-L gave, which zlib passes over when it reads
    // the image data again from fStart (the first IDAT's first data byte, -1 where the stream
    // cannot tell; fStartEndPos and fStartCrc are fEndPos and fCrc there).
    std::unique_ptr<TIsalInflater> fIsal;
    bool fIsalHeaderSeen = false;
    bool fIsalFault = false;                       // ISA-L failed where zlib could not read again
    bool fIsalTrailerChecked = false;              // IsalTrailerNow walked the trailer
    std::uint64_t fIsalProduced = 0;
    std::int64_t fStart = -1;
    std::int64_t fStartEndPos = 0;
    std::uint32_t fStartCrc = 0;
    std::int64_t fPosition = 0;                    // stream position
    std::int64_t fEndPos = 0;                      // stream position where the current IDAT's data end
    std::uint32_t fCrc = 0;                        // running CRC of the current IDAT, not complemented
    bool fDataEnded = false;                       // the stream ended inside the image data
    bool fStreamEnded = false;                     // zlib reached the end of its stream
    bool fCrcDone = false;                         // the CRC of the current IDAT was read and tested
    // zlib's output count (z_stream.total_out) when input was last read, and what the last
    // failure of inflate was: together they tell which row a row-by-row reader would have been
    // reading when the failure was found (Stage).
    std::uint64_t fOutputAtInput = 0;
    bool fInflateFailed = false;
    // zlib's state when the last input block was given, and that block's length: replayed
    // when a failure ends a row (FoundWithoutRoom).
    TInflateCopy fAtInput;
    std::size_t fInputRead = 0;

    // The scanlines: straight rows of fRowBytes + 1 bytes, or the passes of fPasses.
    bool fInterlaced = false;
    std::size_t fRowBytes = 0;
    TAdam7Geometry fPasses;
    std::int64_t fToInflate = 0;                   // scanline bytes of the image not yet inflated

    // Inflated scanline bytes not yet taken by a row. zlib's fast loop only runs while at least
    // 258 bytes of output room are left, so inflating row by row would leave the end of every
    // row to its slow loop; rows are taken from this block instead (wider rows are inflated
    // straight into place). An error met while filling it is held back until the rows before
    // it have been taken: the rows stored are those a reader that inflates row by row would
    // have completed (Stage says how the row ending right at the error is judged).
    std::vector<std::uint8_t> fStage;
    std::size_t fStageAt = 0;
    std::size_t fStageEnd = 0;
    std::exception_ptr fPendingError;
};

} // namespace Imaging::ImageDataReading
