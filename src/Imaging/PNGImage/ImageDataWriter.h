// Writing the pixel store as image data chunks.
#pragma once

#include "Imaging/PNGImage/Chunks/ChunkIDAT.h"

namespace Imaging {

// Encodes the owner's store with its encoder settings and writes it as IDAT chunks.
bool WriteImageData(TChunkIDAT& chunk, Platform::TStream& stream);
// Raises, as WriteImageData would, when the header's colour type and bit depth cannot be
// written; the image's writer asks before it writes its first byte.
void CheckImageDataWritable(const TChunkIHDR& header);

} // namespace Imaging
