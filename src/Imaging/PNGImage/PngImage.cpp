#include "Imaging/PNGImage/PngImage.h"

#include "Imaging/PNGImage/ByteOrder.h"
#include "Imaging/PNGImage/ImageDataReader.h"
#include "Imaging/PNGImage/ImageDataWriter.h"
#include "Imaging/PNGImage/IsalInflate.h"
#include "Imaging/PNGImage/PngLimits.h"
#include "Imaging/PNGImage/StoreLayout.h"
#include "Imaging/PNGImage/WholeBufferDeflate.h"
#include "Imaging/PNGImage/i18n/fr/PngMessages.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <typeinfo>

namespace Imaging {

TPngImage::TPngImage() = default;

TPngImage::TPngImage(unsigned colorType, unsigned bitDepth, int cx, int cy)
{
    MakeBlank(colorType, bitDepth, cx, cy);
}

std::unique_ptr<TPngImage> TPngImage::CreateBlank(unsigned colorType, unsigned bitDepth, int cx, int cy)
{
    return std::make_unique<TPngImage>(colorType, bitDepth, cx, cy);
}

TPngImage::~TPngImage()
{
    ClearChunks();
}

void TPngImage::MakeBlank(unsigned colorType, unsigned bitDepth, int cx, int cy)
{
    bool valid = false;
    switch (colorType) {
    case COLOR_GRAYSCALE: valid = bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8 || bitDepth == 16; break;
    case COLOR_RGB:
    case COLOR_GRAYSCALEALPHA:
    case COLOR_RGBALPHA: valid = bitDepth == 8 || bitDepth == 16; break;
    case COLOR_PALETTE: valid = bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8; break;
    default: break;
    }
    // An image of no pixels could be neither drawn nor written: refused like a bad pair.
    if (!valid || cx < 1 || cy < 1 || cx > int(MaxImageSide) || cy > int(MaxImageSide))
        RaiseError<EPNGInvalidSpec>(Messages::EPNGInvalidSpec);
    if (bitDepth == 2)
        bitDepth = 4;
    InitializeGamma();
    BeingCreated = true;
    try {
        fChunkList.Add<TChunkIEND>();
        TChunkIHDR& header = fChunkList.Add<TChunkIHDR>();
        header.IHDRData = TIHDRData{};
        header.IHDRData.ColorType = std::uint8_t(colorType);
        header.IHDRData.BitDepth = std::uint8_t(bitDepth);
        header.IHDRData.Width = std::uint32_t(cx);
        header.IHDRData.Height = std::uint32_t(cy);
        header.PrepareImageData();
        if (colorType == COLOR_PALETTE)
            fChunkList.Add<TChunkPLTE>().SetCount(1 << bitDepth);
        fChunkList.Add<TChunkIDAT>();
    } catch (...) {
        BeingCreated = false;
        ClearChunks();
        throw;
    }
    BeingCreated = false;
}

void TPngImage::InitializeGamma()
{
    for (int i = 0; i < 256; ++i) {
        GammaTable[std::size_t(i)] = std::uint8_t(i);
        InverseGamma[std::size_t(i)] = std::uint8_t(i);
    }
}

void TPngImage::ClearChunks()
{
    InitializeGamma();
    fChunkList.Clear();
}

bool TPngImage::GetEmpty() const
{
    return fChunkList.Count() == 0;
}

bool TPngImage::HeaderPresent() const
{
    return fChunkList.Count() > 0 && dynamic_cast<TChunkIHDR*>(fChunkList.Item(0)) != nullptr;
}

TChunkIHDR& TPngImage::Header() const
{
    auto* header = fChunkList.Count() > 0 ? dynamic_cast<TChunkIHDR*>(fChunkList.Item(0)) : nullptr;
    if (!header)
        RaiseError<EPNGHeaderNotPresent>(Messages::EPNGHeaderNotPresent);
    return *header;
}

int TPngImage::GetWidth() const
{
    return HeaderPresent() ? int(Header().Width()) : 0;
}

int TPngImage::GetHeight() const
{
    return HeaderPresent() ? int(Header().Height()) : 0;
}

void TPngImage::SetWidth(int value)
{
    Resize(value, GetHeight());
}

void TPngImage::SetHeight(int value)
{
    Resize(GetWidth(), value);
}

bool TPngImage::DeflateEngineAvailable(TDeflateEngine engine)
{
    return engine == TDeflateEngine::deZlib || LibdeflateAvailable();
}

namespace {
// Made on first use: images made while the program starts take it too.
std::atomic<TInflateEngine>& DefaultInflater()
{
    static std::atomic<TInflateEngine> engine{IsalAvailable() ? TInflateEngine::ieIsal : TInflateEngine::ieZlib};
    return engine;
}
} // namespace

bool TPngImage::InflateEngineAvailable(TInflateEngine engine)
{
    return engine == TInflateEngine::ieZlib || IsalAvailable();
}

TInflateEngine TPngImage::DefaultInflateEngine()
{
    return DefaultInflater().load(std::memory_order_relaxed);
}

void TPngImage::SetDefaultInflateEngine(TInflateEngine engine)
{
    DefaultInflater().store(engine, std::memory_order_relaxed);
}

void TPngImage::SetMaxIdatSize(std::int32_t value)
{
    fMaxIdatSize = value < MinIdatSize ? MinIdatSize : value;
}

Platform::HPALETTE TPngImage::GetPalette() const
{
    return HeaderPresent() ? Header().ImagePalette() : nullptr;
}

void TPngImage::SetPalette(Platform::HPALETTE value)
{
    DoSetPalette(value, true);
}

void TPngImage::DoSetPalette(Platform::HPALETTE value, bool updateColors)
{
    TChunkIHDR& header = Header();
    if (!header.HasPalette())
        return;
    // No palette at all is no change: the store keeps the one it has.
    if (!value)
        return;
    // The palette the store already holds: nothing to replace, and nothing may be deleted.
    if (value == header.ImagePalette()) {
        if (updateColors && value)
            header.PaletteToDIB(value);
        return;
    }
    if (updateColors)
        header.PaletteToDIB(value);
    if (header.ImageDC()) {
        Platform::SelectPalette(header.ImageDC(), value, false);
        Platform::RealizePalette(header.ImageDC());
    }
    if (header.ImagePalette())
        Platform::DeleteObject(header.ImagePalette());
    header.ReplacePalette(value);
}

void TPngImage::GetPixelInfo(std::uint32_t& lineSize, std::uint32_t& offset) const
{
    lineSize = 0;
    offset = 0;
    if (!HeaderPresent())
        return;
    const TChunkIHDR& header = Header();
    lineSize = std::uint32_t(BytesForPixels(std::int32_t(header.Width()), header.ColorType(), header.BitDepth()));
    if (const StoreLayout::TStoreLayout* layout = StoreLayout::Find(header.ColorType(), header.BitDepth()))
        offset = layout->FilterUnit;
}

bool TPngImage::CanLoadFromStream(Platform::TStream& stream)
{
    const std::int64_t position = stream.Position();
    std::array<std::uint8_t, 8> signature{};
    bool result = false;
    try {
        result = stream.Read(signature.data(), 8) == 8 && signature == PngSignature;
    } catch (...) {
        stream.SetPosition(position);
        throw;
    }
    stream.SetPosition(position);
    return result;
}

std::optional<Platform::TGraphicHeader> TPngImage::ReadHeader(Platform::TStream& stream) const
{
    const std::int64_t position = stream.Position();
    // The signature, the header chunk's length and name, its 13 bytes of values.
    std::array<std::uint8_t, 8 + 8 + 13> head{};
    std::size_t read = 0;
    try {
        read = stream.Read(head.data(), head.size());
    } catch (...) {
        stream.SetPosition(position);
        throw;
    }
    stream.SetPosition(position);
    if (read != head.size() || !std::equal(PngSignature.begin(), PngSignature.end(), head.begin()) ||
        ReadU32BE(head.data() + 8) != 13 || TChunkName::FromBytes(head.data() + 12).Text() != TChunkIHDR::ClassChunkName)
        return std::nullopt;
    const TIHDRData values = DecodeIHDR(head.data() + 16);
    if (values.Width == 0 || values.Height == 0 || values.Width > MaxPngNumber || values.Height > MaxPngNumber)
        return std::nullopt;
    return Platform::TGraphicHeader{int(values.Width), int(values.Height), int(values.BitDepth)};
}

void TPngImage::LoadFromStream(Platform::TStream& stream)
{
    const std::int64_t start = fInflateEngine == TInflateEngine::ieIsal ? stream.Position() : -1;
    try {
        LoadOnce(stream);
    } catch (const Platform::EOutOfMemory&) {
        throw;
    } catch (const Platform::Exception&) {
        // ISA-L reads some broken streams further than zlib does (it takes code sets that zlib
        // calls invalid, and stops where its output is full): a load that fails is made again
        // with zlib where the stream can go back, so that a broken file fails the same way, with
        // the same rows stored, whichever engine reads it. Files that load are read once.
        if (start < 0 || !IsalAvailable() || stream.Seek(start, Platform::TSeekOrigin::soBeginning) != start)
            throw;
        fInflateEngine = TInflateEngine::ieZlib;
        try {
            LoadOnce(stream);
        } catch (...) {
            fInflateEngine = TInflateEngine::ieIsal;
            throw;
        }
        fInflateEngine = TInflateEngine::ieIsal;
    }
}

void TPngImage::LoadOnce(Platform::TStream& stream)
{
    try {
        try {
            TPngRowReader reader(*this, stream);
            reader.ReadImage();
            reader.Finish();
        } catch (...) {
            // A load that fails after the header leaves the header with its store (zero where
            // nothing was decoded), whether or not the image data were reached; a header that
            // was refused has no layout, and gets no store.
            if (HeaderPresent() && Header().ImageDC() != nullptr) {
                try {
                    Header().BuildPlanes();
                } catch (...) {
                }
            }
            throw;
        }
    } catch (const std::bad_alloc&) {
        // The chunks read so far stay, as after any other error.
        RaiseError<Platform::EOutOfMemory>(Messages::OutOfMemoryChunkData);
    }
}

void TPngImage::SaveToStream(Platform::TStream& stream)
{
    try {
        CheckWritable();
        stream.WriteBuffer(PngSignature.data(), PngSignature.size());
        for (std::uint32_t i = 0; i < fChunkList.Count(); ++i)
            if (!IsIgnoredDescription(*fChunkList.Item(i)))
                fChunkList.Item(i)->SaveToStream(stream);
    } catch (const std::bad_alloc&) {
        RaiseError<Platform::EOutOfMemory>(Messages::OutOfMemoryChunkData);
    }
}

// Whatever would refuse the image half way is asked before the first byte is written: the
// image data's colour type and bit depth, and the data size of every chunk.
void TPngImage::CheckWritable() const
{
    for (std::uint32_t i = 0; i < fChunkList.Count(); ++i) {
        const TChunk& chunk = *fChunkList.Item(i);
        if (dynamic_cast<const TChunkIDAT*>(&chunk))
            CheckImageDataWritable(chunk.Header());
        else if (const auto* text = dynamic_cast<const TChunktEXt*>(&chunk))
            text->CheckDataSize();
        else if (chunk.DataSize() > MaxChunkLength)
            RaiseError<EPngError>(Messages::EPngErrorChunkTooLarge);
    }
}

void TPngImage::AddtEXt(std::string keyword, std::string text)
{
    TChunktEXt& chunk = fChunkList.Add<TChunktEXt>();
    chunk.SetKeyword(std::move(keyword));
    chunk.SetText(std::move(text));
}

void TPngImage::AddzTXt(std::string keyword, std::string text)
{
    TChunkzTXt& chunk = fChunkList.Add<TChunkzTXt>();
    chunk.SetKeyword(std::move(keyword));
    chunk.SetText(std::move(text));
}

bool TPngImage::HasPixelInformation() const
{
    return fChunkList.FindChunk<TChunkpHYs>() != nullptr;
}

TChunkpHYs& TPngImage::PixelInformation()
{
    if (auto* chunk = fChunkList.FindChunk<TChunkpHYs>())
        return *chunk;
    TChunkpHYs& chunk = fChunkList.Add<TChunkpHYs>();
    chunk.SetUnitType(TUnitType::utMeter);
    return chunk;
}

// Start-up and shutdown -------------------------------------------------------------------------

namespace {
std::mutex ComponentMutex;
int ComponentUsers = 0;
} // namespace

TPngComponent::TPngComponent()
{
    std::lock_guard lock(ComponentMutex);
    if (ComponentUsers++ == 0) {
        Platform::TPicture::RegisterFileFormat("png", "Portable Network Graphics",
                                               [] { return std::make_unique<TPngImage>(); });
    }
}

TPngComponent::~TPngComponent()
{
    std::lock_guard lock(ComponentMutex);
    if (--ComponentUsers == 0)
        Platform::TPicture::UnregisterFileFormat("png");
}

} // namespace Imaging
