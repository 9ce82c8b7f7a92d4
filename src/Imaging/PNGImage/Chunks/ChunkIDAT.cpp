/*
 * Connects the image data chunk to the image data reader and writer, and keeps the chunk head that
 * reading the data went past, for the file reader to take once.
 */
#include "Imaging/PNGImage/Chunks/ChunkIDAT.h"

#include "Imaging/PNGImage/ImageDataReader.h"
#include "Imaging/PNGImage/ImageDataWriter.h"

namespace Imaging {

TChunkIDAT::TChunkIDAT(TPngImage& owner) : TChunk(owner, ClassChunkName) {}

std::unique_ptr<TChunk> TChunkIDAT::CreateSame(TPngImage& owner) const
{
    return std::make_unique<TChunkIDAT>(owner);
}

bool TChunkIDAT::LoadFromStream(Platform::TStream& stream, const TChunkName& chunkName, std::uint32_t size)
{
    return ReadImageData(*this, stream, chunkName, size);
}

bool TChunkIDAT::SaveToStream(Platform::TStream& stream)
{
    return WriteImageData(*this, stream);
}

void TChunkIDAT::HandBackChunkHead(const std::uint8_t* bytes, std::size_t count)
{
    // Only the first 8 bytes are kept; a shorter count, where the stream ended, is kept as it is.
    fNextHeadCount = std::min(count, fNextHead.size());
    std::copy_n(bytes, fNextHeadCount, fNextHead.begin());
    fHasNextHead = true;
}

bool TChunkIDAT::TakeChunkHead(std::uint8_t (&bytes)[8], std::size_t& count)
{
    if (!fHasNextHead)
        return false;
    // Cleared before the copy, so a second call gives false until bytes are handed back again.
    fHasNextHead = false;
    std::copy_n(fNextHead.begin(), fNextHeadCount, bytes);
    count = fNextHeadCount;
    return true;
}

} // namespace Imaging
