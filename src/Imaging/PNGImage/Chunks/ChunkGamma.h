// The gamma chunk: rebuilds the image's gamma tables when read.
#pragma once

#include "Imaging/PNGImage/Chunks/ChunkBase.h"

#include <array>

namespace Imaging {

class TChunkgAMA : public TChunk {
public:
    static constexpr std::string_view ClassChunkName{"gAMA"};
    explicit TChunkgAMA(TPngImage& owner);   // holds the value 1
    std::string_view GetName() const override { return ClassChunkName; }
    std::unique_ptr<TChunk> CreateSame(TPngImage& owner) const override;

    void Assign(const TChunk& source) override;
    bool LoadFromStream(Platform::TStream& stream, const TChunkName& chunkName, std::uint32_t size) override;

    // The image gamma x 100000 (property Gamma). Data of another length than 4 read as 1 and
    // are kept as they are (written back unchanged); setting a value makes them 4 bytes.
    std::uint32_t Gamma() const;
    void SetGamma(std::uint32_t value);
    std::uint32_t GetValue() const { return Gamma(); }
    void SetValue(std::uint32_t value) { SetGamma(value); }
};

// True when a gamma table maps every level to itself: the codec then skips the look-ups.
inline bool IsIdentityTable(const std::array<std::uint8_t, 256>& table)
{
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i] != i)
            return false;
    return true;
}

// Base raised to exponent as the gamma tables compute it.
long double Power(long double base, long double exponent);

} // namespace Imaging
