/*
 * Reads and writes the text chunks (plain and compressed keyword/text pairs) and the fixed-field
 * time and physical-size chunks, all on the base chunk's data buffer. The plain text chunk splits
 * its data at the first zero byte into keyword and text, and rebuilds that layout on save. The
 * compressed chunk first parses like the plain one, then inflates what follows its method byte,
 * charging the inflated bytes to the image's text allowance, and compresses again on save. Sizes
 * are checked against MaxChunkLength in 64 bits before a save resizes the buffer.
 */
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

TChunktEXt::TChunktEXt(TPngImage& owner) : TChunk(owner, ClassChunkName) {}

std::unique_ptr<TChunk> TChunktEXt::CreateSame(TPngImage& owner) const
{
    return std::make_unique<TChunktEXt>(owner);
}

void TChunktEXt::Assign(const TChunk& source)
{
    const TChunktEXt& other = AssignedFrom<TChunktEXt>(source);
    fKeyword = other.fKeyword;
    fText = other.fText;
}

// Data of fewer than 3 bytes are not parsed. For example, the bytes "k", 0, "t" give keyword "k"
// and text "t".
bool TChunktEXt::LoadFromStream(Platform::TStream& stream, const TChunkName& chunkName, std::uint32_t size)
{
    const bool result = TChunk::LoadFromStream(stream, chunkName, size);
    if (!result || fDataSize < 3)
        return result;
    const std::uint8_t* separator = ReadKeyword();
    const std::uint8_t* end = fData.data() + fDataSize;
    // Without a zero byte the whole data is the keyword and the text stays empty.
    if (separator != end)
        fText.assign(separator + 1, end);
    return result;
}

// Both load methods call this. It returns the first zero byte, or end when there is none, and
// clears the text so that a caller starts from an empty text.
const std::uint8_t* TChunktEXt::ReadKeyword()
{
    const std::uint8_t* begin = fData.data();
    const std::uint8_t* end = begin + fDataSize;
    const std::uint8_t* separator = std::find(begin, end, std::uint8_t(0));
    fKeyword.assign(begin, separator);
    fText.clear();
    return separator;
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
    // Checked first: a sum above MaxChunkLength would wrap in the 32-bit cast below.
    CheckDataSize();
    ResizeData(std::uint32_t(fKeyword.size() + 1 + fText.size()));
    std::copy(fKeyword.begin(), fKeyword.end(), fData.begin());
    fData[fKeyword.size()] = 0;
    std::copy(fText.begin(), fText.end(), fData.begin() + std::ptrdiff_t(fKeyword.size() + 1));
    return TChunk::SaveToStream(stream);
}

// TChunkzTXt --------------------------------------------------------------------------------------

TChunkzTXt::TChunkzTXt(TPngImage& owner) : TChunktEXt(owner, ClassChunkName) {}

std::unique_ptr<TChunk> TChunkzTXt::CreateSame(TPngImage& owner) const
{
    return std::make_unique<TChunkzTXt>(owner);
}

bool TChunkzTXt::LoadFromStream(Platform::TStream& stream, const TChunkName& chunkName, std::uint32_t size)
{
    // The plain-text parse runs first. Below 4 bytes, its text stays as it left it.
    const bool result = TChunktEXt::LoadFromStream(stream, chunkName, size);
    if (!result || fDataSize < 4)
        return result;
    // Parsed again only to clear the text the plain parse took from the compressed bytes.
    const std::uint8_t* separator = ReadKeyword();
    const std::uint8_t* end = fData.data() + fDataSize;
    // The method byte follows the separator; compressed data follow the method byte.
    if (separator == end || separator + 1 == end)
        return result;
    const std::uint8_t* method = separator + 1;
    // Only method 0 is inflated; another method byte, or no bytes after it, leaves the text empty.
    // For example, with keyword "ab" the compressed bytes start at offset 4.
    if (*method != 0 || method + 1 == end)
        return result;
    const std::size_t offset = std::size_t(method + 1 - fData.data());
    std::vector<std::uint8_t> inflated;
    std::string error;
    const bool inflatedWhole =
        DecompressZLIB(fData.data() + offset, fDataSize - offset, inflated, error, Owner().TextAllowance());
    // Every byte inflated is charged, kept or not: a text refused for going over what is left
    // cost that work all the same, and the next one must not start afresh.
    Owner().UseTextAllowance(inflated.size());
    // The text is kept only when the whole stream was inflated.
    if (inflatedWhole)
        fText.assign(inflated.begin(), inflated.end());
    return result;
}

void TChunkzTXt::CheckDataSize() const
{
    // Keyword, separator and method byte.
    const std::uint64_t fixed = std::uint64_t(fKeyword.size()) + 2;
    // Most texts fit whatever they compress to; only a text of about 2 GiB is compressed here
    // to find out.
    if (fixed + compressBound(uLong(std::max<std::size_t>(fText.size(), 1))) <= MaxChunkLength)
        return;
    std::vector<std::uint8_t> compressed;
    std::string error;
    const std::string text = fText.empty() ? std::string(" ") : std::string();
    const std::string& source = fText.empty() ? text : fText;
    // When compression fails, nothing is checked here; the save then returns false.
    if (CompressZLIB(reinterpret_cast<const std::uint8_t*>(source.data()), source.size(), Owner().CompressionLevel(),
                     compressed, error))
        CheckTextDataSize(fixed + compressed.size());
}

bool TChunkzTXt::SaveToStream(Platform::TStream& stream)
{
    // The text itself is changed, so it stays a space after the save.
    if (fText.empty())
        fText.assign(1, ' ');
    std::vector<std::uint8_t> compressed;
    std::string error;
    if (!CompressZLIB(reinterpret_cast<const std::uint8_t*>(fText.data()), fText.size(), Owner().CompressionLevel(),
                      compressed, error))
        return false;
    // Checked before ResizeData so the 32-bit cast below cannot wrap.
    CheckTextDataSize(std::uint64_t(fKeyword.size()) + 2 + compressed.size());
    ResizeData(std::uint32_t(fKeyword.size() + 2 + compressed.size()));
    std::copy(fKeyword.begin(), fKeyword.end(), fData.begin());
    fData[fKeyword.size()] = 0;
    fData[fKeyword.size() + 1] = 0;
    std::copy(compressed.begin(), compressed.end(), fData.begin() + std::ptrdiff_t(fKeyword.size() + 2));
    return TChunk::SaveToStream(stream);
}

// TChunktIME --------------------------------------------------------------------------------------

TTimeFields TTimeFields::Read(const std::uint8_t* data)
{
    // The seven bytes are a big-endian 16-bit year, then one byte each for month, day, hour,
    // minute and second.
    return {ReadU16BE(data), data[2], data[3], data[4], data[5], data[6]};
}

void TTimeFields::Write(std::uint8_t* data) const
{
    WriteU16BE(data, fYear);
    data[2] = fMonth;
    data[3] = fDay;
    data[4] = fHour;
    data[5] = fMinute;
    data[6] = fSecond;
}

TChunktIME::TChunktIME(TPngImage& owner) : TFieldsChunk(owner, ClassChunkName) {}

std::unique_ptr<TChunk> TChunktIME::CreateSame(TPngImage& owner) const
{
    return std::make_unique<TChunktIME>(owner);
}

// TChunkpHYs --------------------------------------------------------------------------------------

TPhysicalSizeFields TPhysicalSizeFields::Read(const std::uint8_t* data)
{
    // The nine bytes are two big-endian 32-bit pixels-per-unit values, X then Y, then the unit
    // byte.
    return {ReadU32BE(data), ReadU32BE(data + 4), TUnitType(data[8])};
}

void TPhysicalSizeFields::Write(std::uint8_t* data) const
{
    WriteU32BE(data, fPPUnitX);
    WriteU32BE(data + 4, fPPUnitY);
    data[8] = std::uint8_t(fUnit);
}

TChunkpHYs::TChunkpHYs(TPngImage& owner) : TFieldsChunk(owner, ClassChunkName) {}

std::unique_ptr<TChunk> TChunkpHYs::CreateSame(TPngImage& owner) const
{
    return std::make_unique<TChunkpHYs>(owner);
}

} // namespace Imaging
