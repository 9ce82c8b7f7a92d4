// Reading a PNG stream: the chunks before the image data, the image data row by row (or whole,
// into the pixel store), then the chunks after them.
#pragma once

#include "Imaging/PNGImage/Chunks/ChunkIDAT.h"

#include <array>
#include <cstdint>
#include <exception>
#include <memory>

namespace Imaging {

class TPngImage;

// The eight bytes every PNG stream starts with.
inline constexpr std::array<std::uint8_t, 8> PngSignature{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// Where one decoded row goes: its main, alpha and extra plane rows, laid out as the rows of the
// pixel store (nullptr where the layout has no such plane; nothing is written there then).
struct TRowPlanes {
    std::uint8_t* Main = nullptr;
    std::uint8_t* Alpha = nullptr;
    std::uint8_t* Extra = nullptr;
    // Key marks of the row (see TChunkIHDR::KeyMarks), for an image that has them.
    std::uint8_t* KeyMarks = nullptr;
};

// Reads one PNG stream into an image, the caller deciding where the rows go:
//   TPngRowReader reader(image, stream);   // signature, header, chunks before the image data
//   while (reader.ReadRow(planes)) ...     // a non-interlaced image, row after row
//   reader.Finish();                       // the end of the image data, the chunks after them
// or ReadImage() in place of the rows, which builds the image's store and decodes into it (the
// only way for an interlaced image). Every chunk goes into the image's chunk list as a load puts
// it; the image gets its header, layout, palette and tables, but no pixel planes unless
// ReadImage builds them. Chunks after the image data never change how the picture is described:
// a palette or transparency chunk there is kept (and written back where it was) as a chunk of
// its bytes only, and a gamma chunk there leaves the tables alone. Errors are those of
// TPngImage::LoadFromStream, raised where the reading meets them. A failure is final: once
// ReadRow, ReadImage or Finish has raised, every later call of them raises that same error
// again (nothing more is read).
class TPngRowReader {
public:
    TPngRowReader(TPngImage& image, Platform::TStream& stream);
    ~TPngRowReader();
    TPngRowReader(const TPngRowReader&) = delete;
    TPngRowReader& operator=(const TPngRowReader&) = delete;

    // The image the reader reads into: its header and the chunks read so far.
    TPngImage& Image() const { return fImage; }
    bool Interlaced() const;
    // The row ReadRow decodes next.
    int NextRow() const;
    // Decodes the next row of a non-interlaced image into planes and gives true; false when the
    // image data end before it (planes untouched; Finish then raises what ended them), or when
    // every row has been read.
    bool ReadRow(const TRowPlanes& planes);
    // Builds the image's planes and decodes every row not read yet into them.
    void ReadImage();
    // Checks the end of the image data (the zlib checksum, the chunks' CRCs) and reads the
    // chunks that follow up to the end of the stream.
    void Finish();

    // Bytes of the stream read so far, and its size; -1 for both where the stream cannot tell
    // (a pipe).
    std::int64_t BytesRead() const;
    std::int64_t StreamSize() const { return fStreamSize; }

    class TImageData;

private:
    void ReadChunksUpTo(bool afterData);
    // Runs one step of the reading; the first error it raises is kept and raised again by every
    // later step.
    template <class F>
    auto Step(F&& step);

    TPngImage& fImage;
    Platform::TStream& fStream;
    std::int64_t fStreamSize = -1;
    bool fSizeKnown = false;
    TChunkIDAT* fImageDataChunk = nullptr;
    std::unique_ptr<TImageData> fData;
    bool fFinished = false;
    std::exception_ptr fFailure;
};

// Reads all image data starting at the data of the first IDAT chunk (stream at its first data
// byte, size its data length) and decodes it into the owner's store, built here.
bool ReadImageData(TChunkIDAT& chunk, Platform::TStream& stream, const TChunkName& chunkName, std::uint32_t size);

} // namespace Imaging
