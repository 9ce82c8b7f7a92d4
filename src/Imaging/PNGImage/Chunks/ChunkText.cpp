#include "Imaging/PNGImage/Chunks/ChunkText.h"

#include "Imaging/PNGImage/ByteOrder.h"
#include "Imaging/PNGImage/PngImage.h"
#include "Imaging/PNGImage/ZlibStream.h"
#include "Imaging/PNGImage/i18n/fr/PngMessages.h"

#include <algorithm>
#include <cstdint>

#include <zlib.h>

namespace Imaging {

// TChunktEXt --------------------------------------------------------------------------------------

TChunktEXt::TChunktEXt(TPngImage& owner) : TChunk(owner)
{
    fName = TChunkName("tEXt");
}

std::unique_ptr<TChunk> TChunktEXt::CreateSame(TPngImage& owner) const
{
    return std::make_unique<TChunktEXt>(owner);
}

void TChunktEXt::Assign(const TChunk& source)
{
    const auto* other = dynamic_cast<const TChunktEXt*>(&source);
    if (!other)
        RaiseError<EPngError>(Messages::EPngErrorNotCompatible);
    fKeyword = other->fKeyword;
    fText = other->fText;
}

bool TChunktEXt::LoadFromStream(Platform::TStream& stream, const TChunkName& chunkName, std::uint32_t size)
{
    const bool result = TChunk::LoadFromStream(stream, chunkName, size);
    if (!result || fDataSize < 3)
        return result;
    const auto begin = fData.begin();
    const auto end = fData.begin() + fDataSize;
    const auto separator = std::find(begin, end, std::uint8_t(0));
    fKeyword.assign(begin, separator);
    fText.clear();
    if (separator != end)
        fText.assign(separator + 1, end);
    return result;
}

namespace {

// The data size of a text chunk: keyword, separator (and method byte), text, counted in 64 bits
// so that no text is too long to be measured.
void CheckTextDataSize(std::uint64_t size)
{
    if (size > MaxChunkLength)
        RaiseError<EPngError>(Messages::EPngErrorChunkTooLarge);
}

} // namespace

void TChunktEXt::CheckDataSize() const
{
    CheckTextDataSize(std::uint64_t(fKeyword.size()) + 1 + fText.size());
}

bool TChunktEXt::SaveToStream(Platform::TStream& stream)
{
    CheckDataSize();
    ResizeData(std::uint32_t(fKeyword.size() + 1 + fText.size()));
    std::copy(fKeyword.begin(), fKeyword.end(), fData.begin());
    fData[fKeyword.size()] = 0;
    std::copy(fText.begin(), fText.end(), fData.begin() + std::ptrdiff_t(fKeyword.size() + 1));
    return TChunk::SaveToStream(stream);
}

// TChunkzTXt --------------------------------------------------------------------------------------

TChunkzTXt::TChunkzTXt(TPngImage& owner) : TChunktEXt(owner)
{
    fName = TChunkName("zTXt");
}

std::unique_ptr<TChunk> TChunkzTXt::CreateSame(TPngImage& owner) const
{
    return std::make_unique<TChunkzTXt>(owner);
}

bool TChunkzTXt::LoadFromStream(Platform::TStream& stream, const TChunkName& chunkName, std::uint32_t size)
{
    const bool result = TChunktEXt::LoadFromStream(stream, chunkName, size);
    if (!result || fDataSize < 4)
        return result;
    const auto begin = fData.begin();
    const auto end = fData.begin() + fDataSize;
    const auto separator = std::find(begin, end, std::uint8_t(0));
    fKeyword.assign(begin, separator);
    fText.clear();
    // The method byte follows the separator; compressed data follow the method byte.
    if (separator == end || separator + 1 == end)
        return result;
    const auto method = separator + 1;
    if (*method != 0 || method + 1 == end)
        return result;
    const std::size_t offset = std::size_t(method + 1 - begin);
    std::vector<std::uint8_t> inflated;
    std::string error;
    const bool inflatedWhole =
        DecompressZLIB(fData.data() + offset, fDataSize - offset, inflated, error, Owner().TextAllowance());
    // Every byte inflated is charged, kept or not: a text refused for going over what is left
    // cost that work all the same, and the next one must not start afresh.
    Owner().UseTextAllowance(inflated.size());
    if (inflatedWhole)
        fText.assign(inflated.begin(), inflated.end());
    return result;
}

void TChunkzTXt::CheckDataSize() const
{
    const std::uint64_t fixed = std::uint64_t(fKeyword.size()) + 2;
    // Most texts fit whatever they compress to; only a text of about 2 GiB is compressed here
    // to find out.
    if (fixed + compressBound(uLong(std::max<std::size_t>(fText.size(), 1))) <= MaxChunkLength)
        return;
    std::vector<std::uint8_t> compressed;
    std::string error;
    const std::string text = fText.empty() ? std::string(" ") : std::string();
    const std::string& source = fText.empty() ? text : fText;
    if (CompressZLIB(reinterpret_cast<const std::uint8_t*>(source.data()), source.size(), Owner().CompressionLevel(),
                     compressed, error))
        CheckTextDataSize(fixed + compressed.size());
}

bool TChunkzTXt::SaveToStream(Platform::TStream& stream)
{
    if (fText.empty())
        fText.assign(1, ' ');
    std::vector<std::uint8_t> compressed;
    std::string error;
    if (!CompressZLIB(reinterpret_cast<const std::uint8_t*>(fText.data()), fText.size(), Owner().CompressionLevel(),
                      compressed, error))
        return false;
    CheckTextDataSize(std::uint64_t(fKeyword.size()) + 2 + compressed.size());
    ResizeData(std::uint32_t(fKeyword.size() + 2 + compressed.size()));
    std::copy(fKeyword.begin(), fKeyword.end(), fData.begin());
    fData[fKeyword.size()] = 0;
    fData[fKeyword.size() + 1] = 0;
    std::copy(compressed.begin(), compressed.end(), fData.begin() + std::ptrdiff_t(fKeyword.size() + 2));
    return TChunk::SaveToStream(stream);
}

// TChunktIME --------------------------------------------------------------------------------------

TChunktIME::TChunktIME(TPngImage& owner) : TChunk(owner)
{
    fName = TChunkName("tIME");
}

std::unique_ptr<TChunk> TChunktIME::CreateSame(TPngImage& owner) const
{
    return std::make_unique<TChunktIME>(owner);
}

void TChunktIME::Assign(const TChunk& source)
{
    const auto* other = dynamic_cast<const TChunktIME*>(&source);
    if (!other)
        RaiseError<EPngError>(Messages::EPngErrorNotCompatible);
    fYear = other->fYear;
    fMonth = other->fMonth;
    fDay = other->fDay;
    fHour = other->fHour;
    fMinute = other->fMinute;
    fSecond = other->fSecond;
}

bool TChunktIME::LoadFromStream(Platform::TStream& stream, const TChunkName& chunkName, std::uint32_t size)
{
    const bool result = TChunk::LoadFromStream(stream, chunkName, size);
    if (result && fDataSize == 7) {
        fYear = ReadU16BE(fData.data());
        fMonth = fData[2];
        fDay = fData[3];
        fHour = fData[4];
        fMinute = fData[5];
        fSecond = fData[6];
    }
    return result;
}

bool TChunktIME::SaveToStream(Platform::TStream& stream)
{
    ResizeData(7);
    WriteU16BE(fData.data(), fYear);
    fData[2] = fMonth;
    fData[3] = fDay;
    fData[4] = fHour;
    fData[5] = fMinute;
    fData[6] = fSecond;
    return TChunk::SaveToStream(stream);
}

// TChunkpHYs --------------------------------------------------------------------------------------

TChunkpHYs::TChunkpHYs(TPngImage& owner) : TChunk(owner)
{
    fName = TChunkName("pHYs");
}

std::unique_ptr<TChunk> TChunkpHYs::CreateSame(TPngImage& owner) const
{
    return std::make_unique<TChunkpHYs>(owner);
}

void TChunkpHYs::Assign(const TChunk& source)
{
    const auto* other = dynamic_cast<const TChunkpHYs*>(&source);
    if (!other)
        RaiseError<EPngError>(Messages::EPngErrorNotCompatible);
    fPPUnitX = other->fPPUnitX;
    fPPUnitY = other->fPPUnitY;
    fUnit = other->fUnit;
}

bool TChunkpHYs::LoadFromStream(Platform::TStream& stream, const TChunkName& chunkName, std::uint32_t size)
{
    const bool result = TChunk::LoadFromStream(stream, chunkName, size);
    if (result && fDataSize == 9) {
        fPPUnitX = ReadU32BE(fData.data());
        fPPUnitY = ReadU32BE(fData.data() + 4);
        fUnit = TUnitType(fData[8]);
    }
    return result;
}

bool TChunkpHYs::SaveToStream(Platform::TStream& stream)
{
    ResizeData(9);
    WriteU32BE(fData.data(), fPPUnitX);
    WriteU32BE(fData.data() + 4, fPPUnitY);
    fData[8] = std::uint8_t(fUnit);
    return TChunk::SaveToStream(stream);
}

} // namespace Imaging
