// Writing the pixel store as image data chunks.
#pragma once

#include "Imaging/PNGImage/Chunks/ChunkIDAT.h"

#include <cstdint>
#include <memory>

namespace Imaging {

// Encodes the owner's store with its encoder settings and writes it as IDAT chunks.
bool WriteImageData(TChunkIDAT& chunk, Platform::TStream& stream);
// Raises, as WriteImageData would, when the header's colour type and bit depth cannot be
// written; the image's writer asks before it writes its first byte.
void CheckImageDataWritable(const TChunkIHDR& header);

// The image data of a straight (not interlaced) image written in pieces, for an image too large
// to hold: its rows are handed over band by band, each band a store of the image's width and
// layout. The owner gives the layout and the encoder settings; height is the image's row count.
class TImageDataRowWriter {
public:
    TImageDataRowWriter(TPngImage& owner, Platform::TStream& stream, std::int64_t height);
    ~TImageDataRowWriter();
    TImageDataRowWriter(const TImageDataRowWriter&) = delete;
    TImageDataRowWriter& operator=(const TImageDataRowWriter&) = delete;
    // Rows 0 .. count - 1 of the band's store are the image's next rows.
    void WriteRows(const TChunkIHDR& band, std::int64_t count);
    // Ends the image data: the last IDAT chunk is written.
    void Finish();

private:
    struct TEncoder;
    std::unique_ptr<TEncoder> fEncoder;
};

} // namespace Imaging
