// Ancillary chunks parsed into fields: text, compressed text, time and physical pixel size.
#pragma once

#include "Imaging/PNGImage/Chunks/ChunkBase.h"

#include <string>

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
    void SetKeyword(const std::string& value) { fKeyword = value; }
    const std::string& Text() const { return fText; }
    void SetText(const std::string& value) { fText = value; }

protected:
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
};

class TChunktIME : public TChunk {
public:
    static constexpr std::string_view ClassChunkName{"tIME"};
    explicit TChunktIME(TPngImage& owner);
    std::string_view GetName() const override { return ClassChunkName; }
    std::unique_ptr<TChunk> CreateSame(TPngImage& owner) const override;

    void Assign(const TChunk& source) override;
    bool LoadFromStream(Platform::TStream& stream, const TChunkName& chunkName, std::uint32_t size) override;
    bool SaveToStream(Platform::TStream& stream) override;

    std::uint16_t Year() const { return fYear; }
    std::uint8_t Month() const { return fMonth; }
    std::uint8_t Day() const { return fDay; }
    std::uint8_t Hour() const { return fHour; }
    std::uint8_t Minute() const { return fMinute; }
    std::uint8_t Second() const { return fSecond; }
    void SetYear(std::uint16_t value) { fYear = value; }
    void SetMonth(std::uint8_t value) { fMonth = value; }
    void SetDay(std::uint8_t value) { fDay = value; }
    void SetHour(std::uint8_t value) { fHour = value; }
    void SetMinute(std::uint8_t value) { fMinute = value; }
    void SetSecond(std::uint8_t value) { fSecond = value; }

private:
    std::uint16_t fYear = 0;
    std::uint8_t fMonth = 0, fDay = 0, fHour = 0, fMinute = 0, fSecond = 0;
};

// The unit of the physical pixel size. Held in one byte: a file's other values (2 .. 255)
// are kept as they are and written back unchanged.
enum class TUnitType : std::uint8_t { utUnknown = 0, utMeter = 1 };

class TChunkpHYs : public TChunk {
public:
    static constexpr std::string_view ClassChunkName{"pHYs"};
    explicit TChunkpHYs(TPngImage& owner);
    std::string_view GetName() const override { return ClassChunkName; }
    std::unique_ptr<TChunk> CreateSame(TPngImage& owner) const override;

    void Assign(const TChunk& source) override;
    bool LoadFromStream(Platform::TStream& stream, const TChunkName& chunkName, std::uint32_t size) override;
    bool SaveToStream(Platform::TStream& stream) override;

    std::uint32_t PPUnitX() const { return fPPUnitX; }
    std::uint32_t PPUnitY() const { return fPPUnitY; }
    // The unit as read (utUnknown, utMeter, or any other byte value kept as it is).
    TUnitType UnitType() const { return fUnit; }
    void SetPPUnitX(std::uint32_t value) { fPPUnitX = value; }
    void SetPPUnitY(std::uint32_t value) { fPPUnitY = value; }
    void SetUnitType(TUnitType value) { fUnit = value; }
    void SetUnitType(std::uint8_t value) { fUnit = TUnitType(value); }

private:
    std::uint32_t fPPUnitX = 0;
    std::uint32_t fPPUnitY = 0;
    TUnitType fUnit = TUnitType::utUnknown;
};

} // namespace Imaging
