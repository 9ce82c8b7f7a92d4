#include "Imaging/PNGImage/Chunks/ChunkBase.h"

#include "Imaging/PNGImage/ByteOrder.h"
#include "Imaging/PNGImage/Crc.h"
#include "Imaging/PNGImage/PngImage.h"
#include "Imaging/PNGImage/i18n/fr/PngMessages.h"
#include "Platform/SysUtils.h"

#include <algorithm>

namespace Imaging {

std::string TChunkName::Text() const
{
    std::string text;
    for (std::uint8_t byte : Bytes) {
        if (byte == 0)
            break;
        text.push_back(char(byte));
    }
    return text;
}

// TChunk ----------------------------------------------------------------------------------------

TChunk::TChunk(TPngImage& owner) : fData(1, 0), fOwner(&owner)
{
}

void TChunk::ResizeData(std::uint32_t newSize)
{
    fData.resize(std::size_t(newSize) + 1);
    fDataSize = newSize;
}

void TChunk::Assign(const TChunk& source)
{
    fName = source.fName;
    ResizeData(source.fDataSize);
    std::copy_n(source.fData.begin(), source.fDataSize, fData.begin());
}

std::unique_ptr<TChunk> TChunk::CreateSame(TPngImage& owner) const
{
    auto chunk = std::make_unique<TChunk>(owner);
    chunk->fName = fName;
    return chunk;
}

int TChunk::Index() const
{
    const TPNGList& list = fOwner->Chunks();
    for (std::uint32_t i = 0; i < list.Count(); ++i)
        if (list.Item(i) == this)
            return int(i);
    return -1;
}

TChunkIHDR& TChunk::Header() const
{
    auto* header = dynamic_cast<TChunkIHDR*>(fOwner->Chunks().Item(0));
    if (!header)
        throw Platform::EConvertError("Transtypage de classe incorrect");
    return *header;
}

bool TChunk::SaveData(Platform::TStream& stream)
{
    std::uint8_t head[8];
    WriteU32BE(head, fDataSize);
    std::copy(fName.Bytes.begin(), fName.Bytes.end(), head + 4);
    std::uint8_t crcBytes[4];
    WriteU32BE(crcBytes, ChunkCrc(fName.Bytes.data(), fData.data(), fDataSize));
    stream.WriteBuffer(head, 8);
    if (fDataSize > 0)
        stream.WriteBuffer(fData.data(), fDataSize);
    stream.WriteBuffer(crcBytes, 4);
    return true;
}

bool TChunk::SaveToStream(Platform::TStream& stream)
{
    return SaveData(stream);
}

bool TChunk::LoadFromStream(Platform::TStream& stream, const TChunkName& chunkName, std::uint32_t size)
{
    // A short read is not an error of its own here: the CRC test below catches it. Long data
    // come in blocks, the buffer growing with what arrives: on a stream of unknown size a
    // length that lies costs no memory up front.
    constexpr std::uint32_t BlockSize = std::uint32_t(1) << 20;
    if (size <= BlockSize) {
        ResizeData(size);
        if (size > 0)
            stream.Read(fData.data(), size);
    } else {
        std::uint32_t got = 0;
        while (got < size) {
            const std::uint32_t wanted = std::min(size - got, BlockSize);
            ResizeData(got + wanted);
            const std::size_t read = stream.Read(fData.data() + got, wanted);
            got += std::uint32_t(read);
            if (read < wanted) {
                ResizeData(got);
                break;
            }
        }
    }
    std::uint8_t crcBytes[4] = {};
    const std::size_t got = stream.Read(crcBytes, 4);
    if (got != 4 || ReadU32BE(crcBytes) != ChunkCrc(chunkName.Bytes.data(), fData.data(), fDataSize))
        RaiseError<EPngInvalidCRC>(Messages::EPngInvalidCRC);
    return true;
}

// TChunkIEND ------------------------------------------------------------------------------------

TChunkIEND::TChunkIEND(TPngImage& owner) : TChunk(owner)
{
    fName = TChunkName("IEND");
}

std::unique_ptr<TChunk> TChunkIEND::CreateSame(TPngImage& owner) const
{
    return std::make_unique<TChunkIEND>(owner);
}

// TPNGPointerList ---------------------------------------------------------------------------------

void TPNGPointerList::Insert(void* value, std::uint32_t position)
{
    if (position > fMemory.size())
        return;
    fMemory.insert(fMemory.begin() + std::ptrdiff_t(position), value);
}

void* TPNGPointerList::Remove(void* value)
{
    for (std::size_t i = fMemory.size(); i-- > 0;) {
        if (fMemory[i] == value) {
            fMemory.erase(fMemory.begin() + std::ptrdiff_t(i));
            return value;
        }
    }
    return nullptr;
}

// TPNGList ----------------------------------------------------------------------------------------

std::uint32_t TPNGList::IndexOfName(std::string_view className) const
{
    for (std::size_t i = 0; i < fItems.size(); ++i)
        if (fItems[i]->GetName() == className)
            return std::uint32_t(i);
    return std::uint32_t(-1);
}

TChunk& TPNGList::AddChunk(std::string_view className, std::unique_ptr<TChunk> (*create)(TPngImage& owner))
{
    const bool critical = className == "IHDR" || className == "IDAT" || className == "PLTE" || className == "IEND";
    const bool single = className == "gAMA" || className == "tRNS" || className == "pHYs";
    // Critical chunks are only ever added while a blank image builds itself.
    if (critical && !fOwner->BeingCreated)
        RaiseError<EPngError>(Messages::EPngErrorCritical);
    if (single && IndexOfName(className) != std::uint32_t(-1))
        RaiseError<EPngError>(Messages::EPngErrorCritical);
    const bool hasHeader = IndexOfName("IHDR") != std::uint32_t(-1);
    const bool hasEnd = IndexOfName("IEND") != std::uint32_t(-1);
    if ((!hasHeader || !hasEnd) && !fOwner->BeingCreated)
        RaiseError<EPngError>(Messages::EPngErrorInvalidImage);

    std::unique_ptr<TChunk> chunk = create(*fOwner);
    TChunk& added = *chunk;
    const std::uint32_t header = IndexOfName("IHDR");
    std::uint32_t position = Count();
    if (className == "gAMA" || className == "pHYs" || className == "PLTE") {
        position = header == std::uint32_t(-1) ? 0 : header + 1;
    } else if (className == "IEND") {
        position = Count();
    } else if (className == "IHDR") {
        position = 0;
    } else if (className == "tRNS") {
        const std::uint32_t palette = IndexOfName("PLTE");
        const std::uint32_t data = IndexOfName("IDAT");
        if (palette != std::uint32_t(-1))
            position = palette + 1;
        else if (data != std::uint32_t(-1))
            position = data;
        else
            position = header == std::uint32_t(-1) ? 0 : header + 1;
    } else {
        const std::uint32_t end = IndexOfName("IEND");
        position = end == std::uint32_t(-1) ? Count() : end;
    }
    fItems.insert(fItems.begin() + std::ptrdiff_t(position), std::move(chunk));
    return added;
}

void TPNGList::RemoveChunk(TChunk* chunk)
{
    for (std::size_t i = fItems.size(); i-- > 0;) {
        if (fItems[i].get() == chunk) {
            fItems.erase(fItems.begin() + std::ptrdiff_t(i));
            return;
        }
    }
}

TChunk& TPNGList::Append(std::unique_ptr<TChunk> chunk)
{
    fItems.push_back(std::move(chunk));
    return *fItems.back();
}

void TPNGList::SetItem(std::uint32_t index, std::unique_ptr<TChunk> chunk)
{
    if (index >= fItems.size())
        fItems.resize(std::size_t(index) + 1);
    fItems[index] = std::move(chunk);
}

void TPNGList::Clear()
{
    // Chunks go from the first to the last: the header frees the store with it.
    for (auto& chunk : fItems)
        chunk.reset();
    fItems.clear();
}

// Registry ----------------------------------------------------------------------------------------

namespace {
template <class T>
std::unique_ptr<TChunk> MakeChunk(TPngImage& owner)
{
    return std::make_unique<T>(owner);
}
} // namespace

TChunkRegistry::TChunkRegistry()
    : fClasses{{TChunkIEND::ClassChunkName, &MakeChunk<TChunkIEND>}, {TChunkIHDR::ClassChunkName, &MakeChunk<TChunkIHDR>},
               {TChunkIDAT::ClassChunkName, &MakeChunk<TChunkIDAT>}, {TChunkPLTE::ClassChunkName, &MakeChunk<TChunkPLTE>},
               {TChunkgAMA::ClassChunkName, &MakeChunk<TChunkgAMA>}, {TChunktRNS::ClassChunkName, &MakeChunk<TChunktRNS>},
               {TChunkpHYs::ClassChunkName, &MakeChunk<TChunkpHYs>}, {TChunktIME::ClassChunkName, &MakeChunk<TChunktIME>},
               {TChunktEXt::ClassChunkName, &MakeChunk<TChunktEXt>}, {TChunkzTXt::ClassChunkName, &MakeChunk<TChunkzTXt>}}
{
}

const TChunkClass* TChunkRegistry::Find(const std::string& name) const
{
    for (const TChunkClass& chunkClass : fClasses)
        if (chunkClass.Name == name)
            return &chunkClass;
    return nullptr;
}

const TChunkRegistry& ChunkClasses()
{
    static const TChunkRegistry registry;
    return registry;
}

std::unique_ptr<TChunk> CreateClassChunk(TPngImage& owner, const TChunkName& name)
{
    const TChunkClass* chunkClass = ChunkClasses().Find(name.Text());
    std::unique_ptr<TChunk> chunk = chunkClass ? chunkClass->Create(owner) : std::make_unique<TChunk>(owner);
    chunk->SetChunkName(name);
    return chunk;
}

} // namespace Imaging
