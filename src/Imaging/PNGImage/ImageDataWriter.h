// Writing the pixel store as image data chunks.
#pragma once

#include "Imaging/PNGImage/Chunks/ChunkIDAT.h"

namespace Imaging {

// Encodes the owner's store with its encoder settings and writes it as IDAT chunks.
bool WriteImageData(TChunkIDAT& chunk, Platform::TStream& stream);

} // namespace Imaging
