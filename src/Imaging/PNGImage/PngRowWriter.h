// Writing a PNG picture band by band, for pictures too large to hold whole: the rows arrive in
// bands (images of the picture's width), and only one band and the compressor's buffers are
// held at a time.
#pragma once

#include "Imaging/PNGImage/ImageDataWriter.h"
#include "Imaging/PNGImage/PngImage.h"

#include <cstdint>
#include <memory>

namespace Imaging {

class TPngRowWriter {
public:
    // Writes the signature and the model's chunks before its image data, the header saying
    // height rows. The picture takes the model's width, colour type, bit depth, palette and
    // transparency, and is written with its encoder settings (filters, level, compressor:
    // the libdeflate compressor only within the model's memory budget for the whole picture,
    // zlib streaming beyond it), always in straight row order. The model's own rows are not
    // written; it must outlive the writer and not change meanwhile.
    TPngRowWriter(Platform::TStream& stream, TPngImage& model, std::uint32_t height);
    ~TPngRowWriter();
    TPngRowWriter(const TPngRowWriter&) = delete;
    TPngRowWriter& operator=(const TPngRowWriter&) = delete;

    // Rows 0 .. count - 1 of the band are the picture's next rows. The band has the model's
    // width, colour type and bit depth (its own palette is not read: the model's is written).
    void WriteRows(const TPngImage& band, int count);
    // Ends the image data and writes the model's chunks after it. Exactly height rows must
    // have been given.
    void Finish();

private:
    Platform::TStream& fStream;
    TPngImage& fModel;
    std::uint32_t fHeight;
    std::uint32_t fWritten = 0;
    std::uint32_t fFirstAfter = 0;   // the model's first chunk after its image data
    std::unique_ptr<TImageDataRowWriter> fRows;
};

} // namespace Imaging
