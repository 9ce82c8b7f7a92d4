/*
 * Gives chunks their common behaviour and keeps the image's chunk list and the registry of chunk
 * classes. A TChunk holds a four-byte type name and a data buffer. It reads that data from a
 * stream and checks the CRC, and writes length, name, data and CRC back out. TPNGPointerList is a
 * vector of untyped pointers with its own count. TPNGList owns the TChunk objects its slots point
 * to and places each added chunk by its type relative to IHDR, PLTE, IDAT and IEND. A process-wide
 * registry, guarded by a shared mutex, maps type names to constructors, and CreateClassChunk uses
 * it to build a chunk for a name read from a file.
 */
#include "Imaging/PNGImage/Chunks/ChunkBase.h"

#include "Imaging/PNGImage/ByteOrder.h"
#include "Imaging/PNGImage/Crc.h"
#include "Imaging/PNGImage/PngImage.h"
#include "Imaging/PNGImage/i18n/fr/PngMessages.h"
#include "Platform/SysUtils.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <typeinfo>

namespace Imaging {

// Takes the name bytes up to the first zero byte, or all of them when none is zero.
std::string_view TChunkName::View() const
{
    const auto end = std::find(Bytes.begin(), Bytes.end(), std::uint8_t(0));
    return {reinterpret_cast<const char*>(Bytes.data()), std::size_t(end - Bytes.begin())};
}

// TChunk ----------------------------------------------------------------------------------------

TChunk::TChunk(TPngImage& owner) : fData(1, 0), fOwner(&owner)
{
}

TChunk::TChunk(TPngImage& owner, std::string_view classChunkName)
    : fData(1, 0), fOwner(&owner), fName(TChunkName::FromText(classChunkName))
{
}

// The buffer is always one byte longer than fDataSize, for example 14 bytes for 13 bytes of data,
// so that data() points at a byte even for empty data.
void TChunk::ResizeData(std::uint32_t newSize)
{
    fData.resize(std::size_t(newSize) + 1);
    fDataSize = newSize;
}

void RaiseNotCompatible()
{
    RaiseError<EPngError>(Messages::EPngErrorNotCompatible);
}

// Only the name and the data are copied; the chunk keeps its own owner image.
void TChunk::Assign(const TChunk& source)
{
    fName = source.fName;
    ResizeData(source.fDataSize);
    std::copy_n(source.fData.begin(), source.fDataSize, fData.begin());
}

// The base version makes a plain TChunk with the same name and no data; TChunkIEND overrides it to
// keep its own class.
std::unique_ptr<TChunk> TChunk::CreateSame(TPngImage& owner) const
{
    auto chunk = std::make_unique<TChunk>(owner);
    chunk->fName = fName;
    return chunk;
}

std::unique_ptr<TChunk> TChunk::CreateEmptyCopy(TPngImage& owner) const
{
    std::unique_ptr<TChunk> chunk = CreateSame(owner);
    chunk->fName = fName;
    return chunk;
}

// Finds the chunk by a linear search of the owner's list; -1 when it is not there.
int TChunk::Index() const
{
    const TPNGList& list = fOwner->Chunks();
    for (std::uint32_t i = 0; i < list.Count(); ++i)
        if (list.Item(i) == this)
            return int(i);
    return -1;
}

// Expects the header to be the first chunk and throws a conversion error when item 0 is of another
// class.
TChunkIHDR& TChunk::Header() const
{
    auto* header = dynamic_cast<TChunkIHDR*>(fOwner->Chunks().Item(0));
    if (!header)
        throw Platform::EConvertError("Transtypage de classe incorrect");
    return *header;
}

// The output is the big-endian length, the name, the data, then a CRC over name and data. An empty
// chunk writes 12 bytes.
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
    // Example: a length of 3 MiB is read in three 1 MiB blocks. If the stream ends after 1.5 MiB,
    // the buffer shrinks to 1.5 MiB, the CRC read returns fewer than 4 bytes, and EPngInvalidCRC
    // follows.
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
    // The CRC is computed with the name passed in, not with fName.
    if (got != 4 || ReadU32BE(crcBytes) != ChunkCrc(chunkName.Bytes.data(), fData.data(), fDataSize))
        RaiseError<EPngInvalidCRC>(Messages::EPngInvalidCRC);
    return true;
}

// TChunkIEND ------------------------------------------------------------------------------------

TChunkIEND::TChunkIEND(TPngImage& owner) : TChunk(owner, ClassChunkName) {}

std::unique_ptr<TChunk> TChunkIEND::CreateSame(TPngImage& owner) const
{
    return std::make_unique<TChunkIEND>(owner);
}

// TPNGPointerList ---------------------------------------------------------------------------------

void TPNGPointerList::SetSize(std::uint32_t size)
{
    // A size of zero swaps in an empty vector so the memory is released. Growing fills new slots
    // with null.
    if (size == 0) {
        std::vector<void*>().swap(fMemory);
    } else {
        fMemory.resize(size, nullptr);
        fMemory.shrink_to_fit();
    }
    fCount = size;
}

void TPNGPointerList::SetItem(std::uint32_t index, void* value)
{
    // An index at or past the count is ignored.
    if (index < fCount)
        fMemory[index] = value;
}

void TPNGPointerList::Add(void* value)
{
    fMemory.push_back(value);
    ++fCount;
}

void TPNGPointerList::Insert(void* value, std::uint32_t position)
{
    // A position equal to the count appends; any position beyond it is ignored.
    if (position > fCount)
        return;
    fMemory.insert(fMemory.begin() + std::ptrdiff_t(position), value);
    ++fCount;
}

void* TPNGPointerList::Remove(void* value)
{
    // Searches from the end, so of two equal pointers the later one goes. Returns null when the
    // value is absent.
    for (std::uint32_t i = fCount; i-- > 0;) {
        if (fMemory[i] == value) {
            fMemory.erase(fMemory.begin() + std::ptrdiff_t(i));
            --fCount;
            return value;
        }
    }
    return nullptr;
}

// TPNGList ----------------------------------------------------------------------------------------

std::uint32_t TPNGList::IndexOfName(std::string_view className) const
{
    for (std::uint32_t i = 0; i < fCount; ++i)
        if (Item(i)->GetName() == className)
            return i;
    // uint32_t(-1) means not found; callers compare against it.
    return std::uint32_t(-1);
}

TChunk* TPNGList::ItemFromClass(const TChunkClass& chunkClass) const
{
    for (std::uint32_t i = 0; i < fCount; ++i)
        if (chunkClass.IsClassOf(*Item(i)))
            return Item(i);
    return nullptr;
}

TChunk& TPNGList::Add(const TChunkClass& chunkClass)
{
    const std::string_view className = chunkClass.Name.View();
    // Critical types may be added only while the image is being created. gAMA, tRNS and pHYs are
    // refused when already present, and outside creation the list must already hold both IHDR and
    // IEND.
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

    std::unique_ptr<TChunk> chunk = chunkClass.Create(*fOwner);
    // A class of a program's own may leave its type code to the class value.
    if (chunk->ChunkName() == TChunkName())
        chunk->SetChunkName(chunkClass.Name);
    const std::uint32_t header = IndexOfName("IHDR");
    std::uint32_t position = fCount;
    // Example: in the list IHDR, IDAT, IEND, a tEXt goes before IEND at position 2, a gAMA goes
    // right after IHDR at 1, and a tRNS with no PLTE goes in place of IDAT at 1.
    if (className == "gAMA" || className == "pHYs" || className == "PLTE") {
        position = header == std::uint32_t(-1) ? 0 : header + 1;
    } else if (className == "IEND") {
        position = fCount;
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
        position = end == std::uint32_t(-1) ? fCount : end;
    }
    return *Insert(std::move(chunk), position);
}

TChunk* TPNGList::Insert(std::unique_ptr<TChunk> chunk, std::uint32_t position)
{
    // On refusal the unique_ptr still owns the chunk and deletes it; on success the list takes it
    // over through release.
    if (!chunk || position > fCount)
        return nullptr;
    TPNGPointerList::Insert(chunk.get(), position);
    return chunk.release();
}

void TPNGList::SetItem(std::uint32_t index, std::unique_ptr<TChunk> chunk)
{
    if (!chunk || index >= fCount)
        return;
    // The replaced chunk is owned by `previous` and deleted when this method returns.
    std::unique_ptr<TChunk> previous(Item(index));
    TPNGPointerList::SetItem(index, chunk.release());
}

std::unique_ptr<TChunk> TPNGList::Remove(const TChunk* chunk)
{
    // Ownership returns to the caller; the result is null when the chunk is not in the list.
    return std::unique_ptr<TChunk>(static_cast<TChunk*>(TPNGPointerList::Remove(const_cast<TChunk*>(chunk))));
}

void TPNGList::RemoveChunk(TChunk* chunk)
{
    // The returned pointer is dropped at once, so the chunk is deleted.
    Remove(chunk);
}

TChunk& TPNGList::Append(std::unique_ptr<TChunk> chunk)
{
    return *Insert(std::move(chunk), fCount);
}

void TPNGList::Clear()
{
    // Chunks go from the first to the last: the header frees the store with it. Each slot is
    // emptied before its chunk goes, so a chunk's destructor never sees itself in the list.
    for (std::uint32_t i = 0; i < fCount; ++i) {
        std::unique_ptr<TChunk> chunk(Item(i));
        fMemory[i] = nullptr;
    }
    SetSize(0);
}

// Registry ----------------------------------------------------------------------------------------

namespace {

// The registry's list and the cells its slots point to. The cells belong to the registry; the
// pointer list only borrows them, as pointer lists do.
struct TChunkClassList {
    TPNGPointerList List{nullptr};
    std::vector<std::unique_ptr<TChunkClassInfo>> Cells;

    // If adding to the list throws, the cell just pushed is popped, so Cells and List stay the
    // same length.
    void Append(const TChunkClass& chunkClass)
    {
        Cells.push_back(std::make_unique<TChunkClassInfo>(TChunkClassInfo{chunkClass}));
        try {
            List.Add(Cells.back().get());
        } catch (...) {
            Cells.pop_back();
            throw;
        }
    }
};

// The same table serves both the start-up registration and RegisterCommonChunks.
constexpr TChunkClass CommonChunks[] = {
    TChunkClass::Of<TChunkIEND>(), TChunkClass::Of<TChunkIHDR>(), TChunkClass::Of<TChunkIDAT>(),
    TChunkClass::Of<TChunkPLTE>(), TChunkClass::Of<TChunkgAMA>(), TChunkClass::Of<TChunktRNS>(),
    TChunkClass::Of<TChunkpHYs>(), TChunkClass::Of<TChunktIME>(), TChunkClass::Of<TChunktEXt>(),
    TChunkClass::Of<TChunkzTXt>(),
};

// The component's start-up of the registry: built, with the common classes, on first use,
// which the definition below makes happen while the program starts, before any thread of
// ours exists. The list goes when the program ends. Lookups hold the lock shared, changes
// hold it alone.
struct TChunkRegistryUnit {
    std::shared_mutex Lock;
    std::unique_ptr<TChunkClassList> Classes;

    TChunkRegistryUnit() : Classes(std::make_unique<TChunkClassList>())
    {
        for (const TChunkClass& chunkClass : CommonChunks)
            Classes->Append(chunkClass);
    }
};

TChunkRegistryUnit& RegistryUnit()
{
    static TChunkRegistryUnit unit;
    return unit;
}

// Binding a global reference to the unit makes the unit's constructor run during static
// initialization.
[[maybe_unused]] const TChunkRegistryUnit& RegistryStartUp = RegistryUnit();

// A class value whose objects' CreateSame makes objects of another class would have every copy
// of its chunks lose what its own class holds: refused before it is registered. A class
// compiled through TChunkClass::Of passes by construction; a value built by hand is tried on
// a scratch image.
void CheckCopiedAsItself(const TChunkClass& chunkClass)
{
    TPngImage scratch;
    // A class with no Create function, or whose copy comes back null, is refused.
    const std::unique_ptr<TChunk> made = chunkClass.Create ? chunkClass.Create(scratch) : nullptr;
    const std::unique_ptr<TChunk> same = made ? made->CreateSame(scratch) : nullptr;
    if (!same)
        RaiseError<EPngError>(Messages::EPngErrorChunkClassNotCopyable);
    const TChunk& original = *made;
    const TChunk& copy = *same;
    // Compares the dynamic types. A subclass that does not override CreateSame gets the base
    // version, which makes a plain TChunk, so it is refused here.
    if (typeid(copy) != typeid(original))
        RaiseError<EPngError>(Messages::EPngErrorChunkClassNotCopyable);
}

} // namespace

const TPNGPointerList* ChunkClasses()
{
    const auto& classes = RegistryUnit().Classes;
    return classes ? &classes->List : nullptr;
}

void RegisterChunk(const TChunkClass& chunkClass)
{
    // The check builds its scratch image before the lock is taken.
    CheckCopiedAsItself(chunkClass);
    TChunkRegistryUnit& unit = RegistryUnit();
    const std::unique_lock lock(unit.Lock);
    // After FreeChunkClassList, the list is rebuilt empty, without the common classes. Registering
    // a name already present adds a second entry.
    if (!unit.Classes)
        unit.Classes = std::make_unique<TChunkClassList>();
    unit.Classes->Append(chunkClass);
}

void RegisterCommonChunks()
{
    for (const TChunkClass& chunkClass : CommonChunks)
        RegisterChunk(chunkClass);
}

void FreeChunkClassList()
{
    TChunkRegistryUnit& unit = RegistryUnit();
    // The list is moved out under the lock and destroyed once the lock is released.
    std::unique_ptr<TChunkClassList> freed;
    {
        const std::unique_lock lock(unit.Lock);
        freed = std::move(unit.Classes);
    }
}

std::optional<TChunkClass> FindChunkClass(std::string_view name)
{
    TChunkRegistryUnit& unit = RegistryUnit();
    const std::shared_lock lock(unit.Lock);
    if (!unit.Classes)
        return std::nullopt;
    const TPNGPointerList& classes = unit.Classes->List;
    // Scans in registration order, so the first entry with that name wins. The class value is
    // returned by copy and stays usable after the lock is released.
    for (std::uint32_t i = 0; i < classes.Count(); ++i) {
        const auto* info = static_cast<const TChunkClassInfo*>(classes.GetItem(i));
        if (info->ClassType.Name.View() == name)
            return info->ClassType;
    }
    return std::nullopt;
}

void CheckChunkCount(std::uint32_t chunksHeld)
{
    // Refuses when the count has already reached MaxChunkCount, so it is called before one more
    // chunk is added.
    if (chunksHeld >= MaxChunkCount)
        RaiseError<EPngError>(Messages::EPngErrorTooManyChunks);
}

std::unique_ptr<TChunk> CreateClassChunk(TPngImage& owner, const TChunkName& name)
{
    const std::optional<TChunkClass> chunkClass = FindChunkClass(name.View());
    // A name that is not registered gets a plain TChunk that keeps the raw data. SetChunkName then
    // gives every chunk the name that was read.
    std::unique_ptr<TChunk> chunk = chunkClass ? chunkClass->Create(owner) : std::make_unique<TChunk>(owner);
    chunk->SetChunkName(name);
    return chunk;
}

} // namespace Imaging
