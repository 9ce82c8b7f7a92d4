// The chunk objects an image is made of, the image's chunk list with its insertion rules and
// the registry that turns a type code read from a stream into a chunk object.
#pragma once

#include "Platform/Classes.h"

#include <array>
#include <compare>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Imaging {

class TPngImage;
class TChunkIHDR;

// The largest data length of a chunk: PNG lengths stop below 2 GiB.
inline constexpr std::uint32_t MaxChunkLength = 0x7FFFFFFFu;

// The four bytes of a chunk type code as stored in the stream.
struct TChunkName {
    std::array<std::uint8_t, 4> Bytes{};

    constexpr TChunkName() = default;
    constexpr TChunkName(const char (&code)[5])
        : Bytes{std::uint8_t(code[0]), std::uint8_t(code[1]), std::uint8_t(code[2]), std::uint8_t(code[3])}
    {
    }
    static TChunkName FromBytes(const std::uint8_t* bytes)
    {
        TChunkName name;
        for (int i = 0; i < 4; ++i)
            name.Bytes[std::size_t(i)] = bytes[i];
        return name;
    }
    // Upper-case first letter (bit 5 of the first byte clear): a reader must understand it.
    constexpr bool IsCritical() const { return (Bytes[0] & 0x20) == 0 && Bytes[0] != 0; }
    // The code as text; a zero byte ends the text early.
    std::string Text() const;
    constexpr auto operator<=>(const TChunkName&) const = default;
};

// Base of every chunk class. A chunk of a type without a class of its own is held as a plain
// TChunk with its raw data and written back unchanged.
class TChunk {
public:
    static constexpr std::string_view ClassChunkName{};   // the type code the class stands for

    explicit TChunk(TPngImage& owner);
    virtual ~TChunk() = default;
    TChunk(const TChunk&) = delete;
    TChunk& operator=(const TChunk&) = delete;

    // The type code this object's class stands for (empty for TChunk itself).
    virtual std::string_view GetName() const { return ClassChunkName; }
    // Makes this chunk a copy of source.
    virtual void Assign(const TChunk& source);
    // A new, empty chunk of the same class owned by owner (the class's virtual constructor).
    virtual std::unique_ptr<TChunk> CreateSame(TPngImage& owner) const;
    // Reads the data and CRC of a chunk whose length and type were read already. Raises
    // EPngInvalidCRC on a mismatch; gives true otherwise.
    virtual bool LoadFromStream(Platform::TStream& stream, const TChunkName& chunkName, std::uint32_t size);
    // Writes the whole chunk (length, type, data, CRC).
    virtual bool SaveToStream(Platform::TStream& stream);

    int Index() const;                 // position in the owner's list, -1 when absent
    TChunkIHDR& Header() const;        // the owner's first chunk; EConvertError when it is another class
    std::uint8_t* Data() { return fData.data(); }
    const std::uint8_t* Data() const { return fData.data(); }
    std::uint32_t DataSize() const { return fDataSize; }
    TPngImage& Owner() const { return *fOwner; }
    const TChunkName& ChunkName() const { return fName; }
    void SetChunkName(const TChunkName& name) { fName = name; }
    std::string Name() const { return fName.Text(); }

    // Sets the data size, keeping the leading bytes; the buffer holds one byte more.
    void ResizeData(std::uint32_t newSize);
    // Writes length, type code, data and CRC.
    bool SaveData(Platform::TStream& stream);

protected:
    std::vector<std::uint8_t> fData;
    std::uint32_t fDataSize = 0;
    TPngImage* fOwner;
    TChunkName fName;
};

// The end chunk: no data.
class TChunkIEND : public TChunk {
public:
    static constexpr std::string_view ClassChunkName{"IEND"};
    explicit TChunkIEND(TPngImage& owner);
    std::string_view GetName() const override { return ClassChunkName; }
    std::unique_ptr<TChunk> CreateSame(TPngImage& owner) const override;
};

// A growable array of borrowed pointers; destroying it frees only the slots.
class TPNGPointerList {
public:
    explicit TPNGPointerList(TPngImage* owner) : fOwner(owner) {}
    virtual ~TPNGPointerList() = default;

    std::uint32_t Count() const { return std::uint32_t(fMemory.size()); }
    void SetSize(std::uint32_t size) { fMemory.resize(size, nullptr); }
    void* GetItem(std::uint32_t index) const { return index < fMemory.size() ? fMemory[index] : nullptr; }
    void SetItem(std::uint32_t index, void* value)
    {
        if (index < fMemory.size())
            fMemory[index] = value;
    }
    void Add(void* value) { fMemory.push_back(value); }
    // Position 0..Count inserts (Count appends); any other position changes nothing.
    void Insert(void* value, std::uint32_t position);
    // Removes the last slot holding value and gives it back; nullptr when absent.
    virtual void* Remove(void* value);
    TPngImage* Owner() const { return fOwner; }

protected:
    TPngImage* fOwner;
    std::vector<void*> fMemory;
};

// How a class is created from the registry.
struct TChunkClass {
    std::string_view Name;
    std::unique_ptr<TChunk> (*Create)(TPngImage& owner);
};

// The chunks of an image, in file order. The list owns its chunks.
class TPNGList {
public:
    explicit TPNGList(TPngImage& owner) : fOwner(&owner) {}
    ~TPNGList() { Clear(); }
    TPNGList(const TPNGList&) = delete;
    TPNGList& operator=(const TPNGList&) = delete;

    std::uint32_t Count() const { return std::uint32_t(fItems.size()); }
    TChunk* Item(std::uint32_t index) const { return index < fItems.size() ? fItems[index].get() : nullptr; }
    TChunk* GetItem(std::uint32_t index) const { return Item(index); }

    // The first chunk of class T or of a class derived from it; nullptr when none.
    template <class T>
    T* ItemFromClass() const
    {
        for (const auto& chunk : fItems)
            if (auto* found = dynamic_cast<T*>(chunk.get()))
                return found;
        return nullptr;
    }
    template <class T>
    T* FindChunk() const { return ItemFromClass<T>(); }

    // Creates a chunk of class T, inserts it where its type belongs and gives it back;
    // raises EPngError where the insertion rules refuse it.
    template <class T>
    T& Add()
    {
        return static_cast<T&>(AddChunk(T::ClassChunkName, [](TPngImage& owner) -> std::unique_ptr<TChunk> {
            return std::make_unique<T>(owner);
        }));
    }

    // Removes chunk from the list and frees it.
    void RemoveChunk(TChunk* chunk);
    // Appends a chunk as it is (the stream reader, copies and bitmap imports).
    TChunk& Append(std::unique_ptr<TChunk> chunk);
    // Stores a chunk at index directly, growing the list as needed (copies).
    void SetItem(std::uint32_t index, std::unique_ptr<TChunk> chunk);
    void Reserve(std::uint32_t count) { fItems.reserve(count); }
    void Clear();

private:
    // The insertion rules, by the type code the class stands for; create runs after the checks.
    TChunk& AddChunk(std::string_view className, std::unique_ptr<TChunk> (*create)(TPngImage& owner));
    std::uint32_t IndexOfName(std::string_view className) const;

    TPngImage* fOwner;
    std::vector<std::unique_ptr<TChunk>> fItems;
};

// The registry: type codes to chunk classes, filled once at start-up, read-only afterwards.
class TChunkRegistry {
public:
    TChunkRegistry();
    // The class registered for a type code (compared exactly, case matters); nullptr when none.
    const TChunkClass* Find(const std::string& name) const;
    const std::vector<TChunkClass>& Classes() const { return fClasses; }

private:
    std::vector<TChunkClass> fClasses;
};
const TChunkRegistry& ChunkClasses();

// Creates the chunk object for a type code read from a stream: the registered class, or a
// plain TChunk keeping the code.
std::unique_ptr<TChunk> CreateClassChunk(TPngImage& owner, const TChunkName& name);

} // namespace Imaging
