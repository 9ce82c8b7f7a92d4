// Ancillary chunks parsed into fields: text, compressed text, time and physical pixel size.
#pragma once

#include "Imaging/PNGImage/Chunks/ChunkBase.h"

#include <string>
#include <utility>

namespace Imaging {

class TChunktEXt : public TChunk {
public:
    static constexpr std::string_view ClassChunkName{"tEXt"};
    explicit TChunktEXt(TPngImage& owner);
    std::string_view GetName() const override { return ClassChunkName; }
    std::unique_ptr<TChunk> CreateSame(TPngImage& owner) const override;

    void Assign(const TChunk& source) override;
    bool LoadFromStream(Platform::TStream& stream, const TChunkName& chunkName, std::uint32_t size) override;
    bool SaveToStream(Platform::TStream& stream) override;

    // Byte strings, stored and written as they are.
    const std::string& Keyword() const { return fKeyword; }
    void SetKeyword(std::string value) { fKeyword = std::move(value); }
    const std::string& Text() const { return fText; }
    void SetText(std::string value) { fText = std::move(value); }
    // Raises EPngError when the data the next save builds would pass the largest chunk length.
    virtual void CheckDataSize() const;

protected:
    TChunktEXt(TPngImage& owner, std::string_view classChunkName) : TChunk(owner, classChunkName) {}
    // The data up to the first zero byte (all of them without one) as the keyword, and an empty
    // text; gives where that byte is (the end of the data without one).
    const std::uint8_t* ReadKeyword();

    std::string fKeyword;
    std::string fText;
};

class TChunkzTXt : public TChunktEXt {
public:
    static constexpr std::string_view ClassChunkName{"zTXt"};
    explicit TChunkzTXt(TPngImage& owner);
    std::string_view GetName() const override { return ClassChunkName; }
    std::unique_ptr<TChunk> CreateSame(TPngImage& owner) const override;

    bool LoadFromStream(Platform::TStream& stream, const TChunkName& chunkName, std::uint32_t size) override;
    bool SaveToStream(Platform::TStream& stream) override;
    void CheckDataSize() const override;
};

// A chunk whose data are a fixed number of bytes of fields (Fields::Size; Fields::Read and
// Write decode and encode them). Data of another size are kept as they are and leave the
// fields alone; a save writes the fields. A copy copies the fields.
template <class Fields>
class TFieldsChunk : public TChunk {
public:
    void Assign(const TChunk& source) override { fFields = AssignedFrom<TFieldsChunk>(source).fFields; }
    bool LoadFromStream(Platform::TStream& stream, const TChunkName& chunkName, std::uint32_t size) override
    {
        const bool result = TChunk::LoadFromStream(stream, chunkName, size);
        if (result && fDataSize == Fields::Size)
            fFields = Fields::Read(fData.data());
        return result;
    }
    bool SaveToStream(Platform::TStream& stream) override
    {
        ResizeData(Fields::Size);
        fFields.Write(fData.data());
        return TChunk::SaveToStream(stream);
    }

protected:
    using TChunk::TChunk;
    Fields fFields;
};

// The time of the last change: year (2 bytes), month, day, hour, minute, second.
struct TTimeFields {
    static constexpr std::uint32_t Size = 7;
    std::uint16_t fYear = 0;
    std::uint8_t fMonth = 0, fDay = 0, fHour = 0, fMinute = 0, fSecond = 0;
    static TTimeFields Read(const std::uint8_t* data);
    void Write(std::uint8_t* data) const;
};

class TChunktIME : public TFieldsChunk<TTimeFields> {
public:
    static constexpr std::string_view ClassChunkName{"tIME"};
    explicit TChunktIME(TPngImage& owner);
    std::string_view GetName() const override { return ClassChunkName; }
    std::unique_ptr<TChunk> CreateSame(TPngImage& owner) const override;

    std::uint16_t Year() const { return fFields.fYear; }
    std::uint8_t Month() const { return fFields.fMonth; }
    std::uint8_t Day() const { return fFields.fDay; }
    std::uint8_t Hour() const { return fFields.fHour; }
    std::uint8_t Minute() const { return fFields.fMinute; }
    std::uint8_t Second() const { return fFields.fSecond; }
    void SetYear(std::uint16_t value) { fFields.fYear = value; }
    void SetMonth(std::uint8_t value) { fFields.fMonth = value; }
    void SetDay(std::uint8_t value) { fFields.fDay = value; }
    void SetHour(std::uint8_t value) { fFields.fHour = value; }
    void SetMinute(std::uint8_t value) { fFields.fMinute = value; }
    void SetSecond(std::uint8_t value) { fFields.fSecond = value; }
};

// The unit of the physical pixel size. Held in one byte: a file's other values (2 .. 255)
// are kept as they are and written back unchanged.
enum class TUnitType : std::uint8_t { utUnknown = 0, utMeter = 1 };

// The physical pixel size: pixels per unit across (4 bytes), down (4 bytes), the unit.
struct TPhysicalSizeFields {
    static constexpr std::uint32_t Size = 9;
    std::uint32_t fPPUnitX = 0;
    std::uint32_t fPPUnitY = 0;
    TUnitType fUnit = TUnitType::utUnknown;
    static TPhysicalSizeFields Read(const std::uint8_t* data);
    void Write(std::uint8_t* data) const;
};

class TChunkpHYs : public TFieldsChunk<TPhysicalSizeFields> {
public:
    static constexpr std::string_view ClassChunkName{"pHYs"};
    explicit TChunkpHYs(TPngImage& owner);
    std::string_view GetName() const override { return ClassChunkName; }
    std::unique_ptr<TChunk> CreateSame(TPngImage& owner) const override;

    std::uint32_t PPUnitX() const { return fFields.fPPUnitX; }
    std::uint32_t PPUnitY() const { return fFields.fPPUnitY; }
    // The unit as read (utUnknown, utMeter, or any other byte value kept as it is).
    TUnitType UnitType() const { return fFields.fUnit; }
    void SetPPUnitX(std::uint32_t value) { fFields.fPPUnitX = value; }
    void SetPPUnitY(std::uint32_t value) { fFields.fPPUnitY = value; }
    void SetUnitType(TUnitType value) { fFields.fUnit = value; }
    void SetUnitType(std::uint8_t value) { fFields.fUnit = TUnitType(value); }
};

} // namespace Imaging
