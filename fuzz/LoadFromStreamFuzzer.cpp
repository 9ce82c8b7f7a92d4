// Loads arbitrary bytes as a PNG. A component error is an expected outcome; anything else (a
// crash, a sanitizer report, a hang, a runaway allocation) is a bug. When the bytes load, the
// image is saved, loaded again and drawn into a small bitmap.
#include "Imaging/PNGImage/PngImage.h"
#include "Platform/Graphics.h"

#include <cstddef>
#include <cstdint>

namespace {

// Saving or drawing a huge image of zeros proves nothing and takes long: stop at 4 megapixels.
constexpr std::int64_t MaxPixelsToReencode = 4'000'000;

void Exercise(const std::uint8_t* data, std::size_t size)
{
    Platform::TReadOnlyMemoryStream input(data, size);
    Imaging::TPngImage image;
    try {
        image.LoadFromStream(input);
    } catch (const Platform::Exception&) {
        return;
    }
    if (std::int64_t(image.Width()) * image.Height() > MaxPixelsToReencode)
        return;
    // Some images that load cannot be written (a pair of colour type and bit depth that only
    // the reader knows) or drawn (a palette image without palette): the component says so
    // with its own error, which is an expected outcome.
    Platform::TMemoryStream saved;
    try {
        image.SaveToStream(saved);
    } catch (const Platform::Exception&) {
        return;
    }
    saved.SetPosition(0);
    Imaging::TPngImage again;
    again.LoadFromStream(saved);   // what we wrote must load: no catch here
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
