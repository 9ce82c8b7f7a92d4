// The chunk objects an image is made of, the image's chunk list with its insertion rules and
// the registry that turns a type code read from a stream into a chunk object.
#pragma once

#include "Imaging/PNGImage/PngLimits.h"
#include "Platform/Classes.h"

#include <array>
#include <compare>
#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Imaging {

class TPngImage;
class TChunkIHDR;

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
    // The code of a class value: its 4 letters, or all zero when the text has another length
    // (the class of chunks without a type of their own).
    static constexpr TChunkName FromText(std::string_view text)
    {
        TChunkName name;
        if (text.size() == 4)
            for (std::size_t i = 0; i < 4; ++i)
                name.Bytes[i] = std::uint8_t(text[i]);
        return name;
    }
    // Upper-case first letter (bit 5 of the first byte clear): a reader must understand it.
    constexpr bool IsCritical() const { return (Bytes[0] & 0x20) == 0 && Bytes[0] != 0; }
    // The code as text; a zero byte ends the text early. View() is the same text as a view of
    // this object's own bytes.
    std::string Text() const { return std::string(View()); }
    std::string_view View() const;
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
    // Every registered class declares its own (see TRegistrableChunk).
    virtual std::unique_ptr<TChunk> CreateSame(TPngImage& owner) const;
    // What a copy of this chunk starts as: CreateSame, holding this chunk's type code whatever
    // the class's constructor left there. Assign then copies the rest.
    std::unique_ptr<TChunk> CreateEmptyCopy(TPngImage& owner) const;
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
    int GetIndex() const { return Index(); }
    TChunkIHDR& GetHeader() const { return Header(); }
    std::string GetChunkName() const { return Name(); }

    // Sets the data size, keeping the leading bytes; the buffer holds one byte more.
    void ResizeData(std::uint32_t newSize);
    // Writes length, type code, data and CRC.
    bool SaveData(Platform::TStream& stream);

protected:
    // A chunk of a class that stands for one type code, its ClassChunkName.
    TChunk(TPngImage& owner, std::string_view classChunkName);

    std::vector<std::uint8_t> fData;
    std::uint32_t fDataSize = 0;
    TPngImage* fOwner;
    TChunkName fName;
};

// Raises EPngError: a chunk is assigned from a chunk of another class.
[[noreturn]] void RaiseNotCompatible();

// source as a chunk of class T, for T::Assign: a chunk is assigned only from one of its own
// class; another raises EPngError.
template <class T>
const T& AssignedFrom(const TChunk& source)
{
    const auto* other = dynamic_cast<const T*>(&source);
    if (!other)
        RaiseNotCompatible();
    return *other;
}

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

    std::uint32_t Count() const { return fCount; }
    // Count becomes size; new slots hold nullptr; 0 frees the slots.
    void SetSize(std::uint32_t size);
    // The pointer in slot index; nullptr outside 0 .. Count - 1.
    void* GetItem(std::uint32_t index) const { return index < fCount ? fMemory[index] : nullptr; }
    // Stores value in slot index; ignored outside 0 .. Count - 1.
    void SetItem(std::uint32_t index, void* value);
    // One more slot at the end, holding value.
    void Add(void* value);
    // Position 0..Count inserts (Count appends); any other position changes nothing.
    void Insert(void* value, std::uint32_t position);
    // Removes the last slot holding value and gives it back; nullptr when absent.
    virtual void* Remove(void* value);
    TPngImage* Owner() const { return fOwner; }

protected:
    TPngImage* fOwner;              // the image the list belongs to; none for the registry
    std::uint32_t fCount = 0;       // slots in use
    std::vector<void*> fMemory;     // exactly fCount slots
};

// A chunk class that may stand in the registry and in the chunk list: derived from TChunk, made
// from its owner, with a static ClassChunkName, and copied as itself, which asks that it
// declares CreateSame itself. With an inherited one its copies would be objects of the base
// class, holding the bytes of the last load instead of the fields the program changed.
template <class T>
concept TRegistrableChunk =
    std::derived_from<T, TChunk> && std::constructible_from<T, TPngImage&> &&
    std::convertible_to<decltype(T::ClassChunkName), std::string_view> &&
    std::same_as<decltype(&T::CreateSame), std::unique_ptr<TChunk> (T::*)(TPngImage&) const>;

// A chunk class as a value: the type code it stands for, its virtual constructor and its
// membership test (the class itself or a class derived from it). The value holds its own four
// bytes of the type code: the text it was made from may go at once.
struct TChunkClass {
    using TFactory = std::unique_ptr<TChunk> (*)(TPngImage& owner);
    using TMembership = bool (*)(const TChunk& chunk);

    TChunkName Name;   // all zero for a name of other than 4 letters
    TFactory Create = nullptr;
    TMembership IsClassOf = nullptr;

    constexpr TChunkClass(std::string_view name, TFactory create, TMembership isClassOf)
        : Name(TChunkName::FromText(name)), Create(create), IsClassOf(isClassOf)
    {
    }

    // The class value of chunk class T; a class that cannot be copied as itself does not compile.
    template <TRegistrableChunk T>
    static constexpr TChunkClass Of()
    {
        return {T::ClassChunkName, [](TPngImage& owner) -> std::unique_ptr<TChunk> { return std::make_unique<T>(owner); },
                [](const TChunk& chunk) { return dynamic_cast<const T*>(&chunk) != nullptr; }};
    }
};

// The chunks of an image, in file order, on the pointer list's slots: Count, GetItem, SetItem,
// Insert and Remove follow the pointer list's rules. The list owns its chunks, which is why
// the untyped operations of the pointer list are not offered to callers: every slot holds a
// chunk that the list frees.
class TPNGList : protected TPNGPointerList {
public:
    explicit TPNGList(TPngImage& owner) : TPNGPointerList(&owner) {}
    ~TPNGList() override { Clear(); }
    TPNGList(const TPNGList&) = delete;
    TPNGList& operator=(const TPNGList&) = delete;

    using TPNGPointerList::Count;

    // The chunk at index (property Item); nullptr outside 0 .. Count - 1.
    TChunk* Item(std::uint32_t index) const { return static_cast<TChunk*>(TPNGPointerList::GetItem(index)); }
    TChunk* GetItem(std::uint32_t index) const { return Item(index); }

    // The first chunk of class T or of a class derived from it; nullptr when none.
    template <class T>
    T* ItemFromClass() const
    {
        for (std::uint32_t i = 0; i < fCount; ++i)
            if (auto* found = dynamic_cast<T*>(Item(i)))
                return found;
        return nullptr;
    }
    template <class T>
    T* FindChunk() const { return ItemFromClass<T>(); }
    // The same search for a class value, a registered class for instance.
    TChunk* ItemFromClass(const TChunkClass& chunkClass) const;
    TChunk* FindChunk(const TChunkClass& chunkClass) const { return ItemFromClass(chunkClass); }

    // Creates a chunk of class T, inserts it where its type belongs and gives it back;
    // raises EPngError where the insertion rules refuse it.
    template <TRegistrableChunk T>
    T& Add()
    {
        return static_cast<T&>(Add(TChunkClass::Of<T>()));
    }
    TChunk& Add(const TChunkClass& chunkClass);

    // Stores chunk at index in place of the chunk there, which is freed. Outside
    // 0 .. Count - 1 nothing changes (chunk is freed): the list never holds an empty slot.
    void SetItem(std::uint32_t index, std::unique_ptr<TChunk> chunk);
    // Inserts chunk at position 0 .. Count (Count appends) without the insertion rules of Add
    // and gives it back; any other position changes nothing (chunk is freed) and gives nullptr.
    TChunk* Insert(std::unique_ptr<TChunk> chunk, std::uint32_t position);
    // Takes the last slot holding chunk out of the list and gives the chunk back to the
    // caller; nullptr, and nothing changed, when the list does not hold it.
    // (It hides the pointer list's untyped Remove on purpose: clang says so, and is told not to.)
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Woverloaded-virtual"
#endif
    std::unique_ptr<TChunk> Remove(const TChunk* chunk);
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
    // Removes chunk from the list and frees it.
    void RemoveChunk(TChunk* chunk);
    // Appends a chunk as it is (the stream reader, copies and bitmap imports).
    TChunk& Append(std::unique_ptr<TChunk> chunk);
    void Reserve(std::uint32_t count) { fMemory.reserve(count); }
    // Frees every chunk, from the first to the last, and empties the list.
    void Clear();

private:
    std::uint32_t IndexOfName(std::string_view className) const;
};

// The chunk class registry, ChunkClasses: a pointer list without owner whose slots point to
// cells (TChunkClassInfo) that the registry owns. The component's start-up fills it once
// with the ten common classes (RegisterCommonChunks) before main runs; the program's end
// frees it (FreeChunkClassList). Lookups walk it in registration order and compare type
// codes exactly (case matters); the first match wins.
//
// Threads: the registry has a lock of its own. Any number of threads may look up classes at
// once (every load does, and the cut's workers load concurrently) while another registers or
// frees the list; a load that has found its class goes on with it. Only ChunkClasses() is
// not guarded: it is a view for the thread that fills the registry.
struct TChunkClassInfo {
    TChunkClass ClassType;
};
using pChunkClassInfo = TChunkClassInfo*;

// The registry list, nullptr after FreeChunkClassList until the next registration.
const TPNGPointerList* ChunkClasses();
// Appends a cell for chunkClass, creating the list first when there is none. There is no
// duplicate check: a class registered again for a type code already known is never found.
// Raises EPngError, and registers nothing, for a class whose objects are not copied as
// objects of their own class (their CreateSame makes another class); RegisterChunk<T> refuses
// such a class when it is compiled.
void RegisterChunk(const TChunkClass& chunkClass);
template <TRegistrableChunk T>
void RegisterChunk()
{
    RegisterChunk(TChunkClass::Of<T>());
}
// Registers TChunkIEND, TChunkIHDR, TChunkIDAT, TChunkPLTE, TChunkgAMA, TChunktRNS, TChunkpHYs,
// TChunktIME, TChunktEXt and TChunkzTXt, in this order.
void RegisterCommonChunks();
// Frees every cell and then the list.
void FreeChunkClassList();
// The class registered first for a type code (a copy: the registry may change meanwhile);
// nothing when none.
std::optional<TChunkClass> FindChunkClass(std::string_view name);

// Raises EPngError when an image that already holds chunksHeld chunks is given one more from
// a stream (MaxChunkCount).
void CheckChunkCount(std::uint32_t chunksHeld);

// Creates the chunk object for a type code read from a stream: the registered class, or a
// plain TChunk keeping the code.
std::unique_ptr<TChunk> CreateClassChunk(TPngImage& owner, const TChunkName& name);

} // namespace Imaging
