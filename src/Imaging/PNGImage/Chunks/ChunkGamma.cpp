#include "Imaging/PNGImage/Chunks/ChunkGamma.h"

#include "Imaging/PNGImage/ByteOrder.h"
#include "Imaging/PNGImage/PngImage.h"
#include "Imaging/PNGImage/i18n/fr/PngMessages.h"

#include <cfenv>
#include <cmath>

namespace Imaging {

long double Power(long double base, long double exponent)
{
    if (exponent == 0.0L)
        return 1.0L;
    if (base == 0.0L)
        return 0.0L;
    return std::exp(exponent * std::log(base));
}

TChunkgAMA::TChunkgAMA(TPngImage& owner) : TChunk(owner, ClassChunkName)
{
    SetGamma(1);
}

std::unique_ptr<TChunk> TChunkgAMA::CreateSame(TPngImage& owner) const
{
    return std::make_unique<TChunkgAMA>(owner);
}

std::uint32_t TChunkgAMA::Gamma() const
{
    return fDataSize == 4 ? ReadU32BE(fData.data()) : 1;
}

void TChunkgAMA::SetGamma(std::uint32_t value)
{
    if (fDataSize != 4)
        ResizeData(4);
    WriteU32BE(fData.data(), value);
}

void TChunkgAMA::Assign(const TChunk& source)
{
    const TChunkgAMA& other = AssignedFrom<TChunkgAMA>(source);
    // Data that are no gamma value are copied as they are, as a file reader would leave them.
    if (other.DataSize() != 4) {
        TChunk::Assign(source);
        return;
    }
    SetGamma(other.Gamma());
}

bool TChunkgAMA::LoadFromStream(Platform::TStream& stream, const TChunkName& chunkName, std::uint32_t size)
{
    if (!TChunk::LoadFromStream(stream, chunkName, size))
        return false;
    // A gamma chunk whose data are not 4 bytes says nothing usable: it is kept as it is and
    // leaves the tables alone, like a value of 0.
    if (fDataSize != 4)
        return true;
    const std::uint32_t value = ReadU32BE(fData.data());
    if (value == 0)
        return true;
    // After the palette or the image data it comes too late: the colours and samples are stored
    // through the tables as they were, and must be written back through the same ones (a
    // palette otherwise changes on every save). The chunk is kept all the same.
    if (Owner().Chunks().FindChunk<TChunkPLTE>() || Owner().Chunks().FindChunk<TChunkIDAT>())
        return true;
    const long double exponent = 1.0L / (value / 100000.0L * 2.2L);
    TPngImage& owner = Owner();
    const int oldRounding = std::fegetround();
    std::fesetround(FE_TONEAREST);
    for (int i = 0; i < 256; ++i) {
        const long double corrected = Power(i / 255.0L, exponent) * 255.0L;
        long double rounded = std::nearbyint(corrected);   // ties to even
        if (rounded < 0)
            rounded = 0;
        if (rounded > 255)
            rounded = 255;
        const auto g = std::uint8_t(rounded);
        owner.GammaTable[std::size_t(i)] = g;
        owner.InverseGamma[g] = std::uint8_t(i);
    }
    std::fesetround(oldRounding);
    return true;
}

} // namespace Imaging
