// Reading the image data of a file into the pixel store.
#pragma once

#include "Imaging/PNGImage/Chunks/ChunkIDAT.h"

namespace Imaging {

// Reads all image data starting at the data of the first IDAT chunk (stream at its first data
// byte, size its data length) and decodes it into the owner's store.
bool ReadImageData(TChunkIDAT& chunk, Platform::TStream& stream, const TChunkName& chunkName, std::uint32_t size);

} // namespace Imaging
