// Loads arbitrary bytes as a PNG. A component error is an expected outcome; anything else (a
// crash, a sanitizer report, a hang, a runaway allocation) is a bug. The bytes are loaded twice:
// from memory and from a stream that, like a pipe, knows neither its size nor its position;
// what loads from memory must load from the pipe as well. When the bytes load, text chunks
// made of the input are added, the image is saved, loaded again (from a pipe) and drawn into
// a small bitmap, and the added text must come back unchanged.
#include "Imaging/PNGImage/PngImage.h"
#include "Platform/Graphics.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Saving or drawing a huge image of zeros proves nothing and takes long: stop at 4 megapixels.
constexpr std::int64_t MaxPixelsToReencode = 4'000'000;

// Gives bytes once, in order: no size (0, as the system says for a pipe), no position (-1),
// no seeking.
class TPipeStream : public Platform::TStream {
public:
    TPipeStream(const std::uint8_t* data, std::size_t size) : fData(data), fSize(size) {}
    std::size_t Read(void* buffer, std::size_t count) override
    {
        const std::size_t n = std::min(count, fSize - fAt);
        std::copy_n(fData + fAt, n, static_cast<std::uint8_t*>(buffer));
        fAt += n;
        return n;
    }
    std::size_t Write(const void*, std::size_t) override { return 0; }
    std::int64_t Seek(std::int64_t, Platform::TSeekOrigin) override { return -1; }
    std::int64_t Size() override { return 0; }

private:
    const std::uint8_t* fData;
    std::size_t fSize;
    std::size_t fAt = 0;
};

// The text of the last text chunk (by class, compressed ones too) with the given keyword.
const Imaging::TChunktEXt* LastText(const Imaging::TPngImage& image, const std::string& keyword)
{
    const Imaging::TChunktEXt* found = nullptr;
    for (std::uint32_t i = 0; i < image.Chunks().Count(); ++i)
        if (const auto* text = dynamic_cast<const Imaging::TChunktEXt*>(image.Chunks().Item(i)))
            if (text->Keyword() == keyword && text->GetName() == Imaging::TChunktEXt::ClassChunkName)
                found = text;
    return found;
}

void Exercise(const std::uint8_t* data, std::size_t size)
{
    Platform::TReadOnlyMemoryStream input(data, size);
    Imaging::TPngImage image;
    bool loaded = true;
    try {
        image.LoadFromStream(input);
    } catch (const Platform::Exception&) {
        loaded = false;
    }
    TPipeStream pipe(data, size);
    Imaging::TPngImage piped;
    try {
        piped.LoadFromStream(pipe);
    } catch (const Platform::Exception&) {
        if (loaded)
            std::abort();   // loads from memory, not from a pipe
    }
    if (!loaded)
        return;
    if (piped.Width() != image.Width() || piped.Height() != image.Height() ||
        piped.Chunks().Count() != image.Chunks().Count())
        std::abort();
    if (std::int64_t(image.Width()) * image.Height() > MaxPixelsToReencode)
        return;

    // Texts made of the input: any bytes, zero bytes included, after a keyword without any.
    const std::string text(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 64));
    const std::string tail(reinterpret_cast<const char*>(data) + size - std::min<std::size_t>(size, 48),
                           std::min<std::size_t>(size, 48));
    try {
        image.AddtEXt("FuzzTexte", text);
        image.AddzTXt("FuzzCompresse", tail);
    } catch (const Platform::Exception&) {
        return;   // an image without end chunk takes no new chunk
    }
    // Some images that load cannot be written (a pair of colour type and bit depth that only
    // the reader knows) or drawn (a palette image without palette): the component says so
    // with its own error, which is an expected outcome.
    Platform::TMemoryStream saved;
    try {
        image.SaveToStream(saved);
    } catch (const Platform::Exception&) {
        if (saved.Size() != 0)
            std::abort();   // a refused save writes nothing
        return;
    }
    Imaging::TPngImage again;
    TPipeStream savedPipe(saved.Bytes().data(), saved.Bytes().size());
    again.LoadFromStream(savedPipe);   // what we wrote must load: no catch here
    const Imaging::TChunktEXt* back = LastText(again, "FuzzTexte");
    if (back == nullptr || back->Text() != text)
        std::abort();
    Platform::TBitmap bitmap;
    bitmap.SetPixelFormat(Platform::TPixelFormat::pf32bit);
    bitmap.SetSize(16, 16);
    try {
        again.Draw(bitmap.Canvas(), Platform::Rect(0, 0, 16, 16));
    } catch (const Platform::Exception&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Exercise(data, size);
    return 0;
}
