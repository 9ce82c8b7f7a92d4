// Files found broken by fuzzing or review: each loads or fails exactly as expected, and what
// loads can be saved, read back and drawn without anything but the component's own errors.
#include "Imaging/PNGImage/PngImage.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace Imaging;

namespace {

void DrawSmall(const TPngImage& image)
{
    Platform::TBitmap bitmap;
    bitmap.SetPixelFormat(Platform::TPixelFormat::pf32bit);
    bitmap.SetSize(16, 16);
    image.Draw(bitmap.Canvas(), Platform::Rect(0, 0, 16, 16));
}

} // namespace

// A 2-bit palette image whose palette chunk is missing, with partial transparency: it loads
// (the format does not forbid reading it), it is written back as it is, and drawing it needs
// palette entries that do not exist.
TEST(BrokenFiles, PaletteWithoutPaletteChunkLoadsButCannotBeDrawn)
{
    TPngImage image;
    TestSupport::Load(image, TestSupport::ReadFileBytes(
                                 TestSupport::FixturePath("broken", "palette-without-plte-with-trns.png")));
    EXPECT_EQ(image.Header().ColorType(), COLOR_PALETTE);
    EXPECT_EQ(image.TransparencyMode(), TPNGTransparencyMode::ptmPartial);
    EXPECT_THROW(DrawSmall(image), EPngError);
    EXPECT_THROW(image.Pixels(0, 0), EPngError);

    TPngImage again;
    TestSupport::Load(again, TestSupport::Save(image));
    EXPECT_EQ(again.Width(), 32);
    EXPECT_THROW(DrawSmall(again), EPngError);
}
