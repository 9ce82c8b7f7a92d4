#include "Imaging/PNGImage/Chunks/ChunkIDAT.h"

#include "Imaging/PNGImage/ImageDataReader.h"
#include "Imaging/PNGImage/ImageDataWriter.h"

namespace Imaging {

TChunkIDAT::TChunkIDAT(TPngImage& owner) : TChunk(owner)
{
    fName = TChunkName("IDAT");
}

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

} // namespace Imaging
