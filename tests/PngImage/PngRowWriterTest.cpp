// Writing a picture band by band: the file is byte for byte the one the whole-image save
// writes, whatever the bands' heights and the compressor, for every valid PngSuite file.
#include "Imaging/PNGImage/PngImage.h"
#include "Imaging/PNGImage/PngRowWriter.h"
#include "Support/ReferenceDecoder.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace Imaging;

namespace {

// A band holding rows [top, top + count) of the image's store, copied plane by plane.
std::unique_ptr<TPngImage> BandOf(const TPngImage& image, int top, int count)
{
    const TChunkIHDR& from = image.Header();
    auto band = TPngImage::CreateBlank(from.ColorType(), from.BitDepth(), int(from.Width()), count);
    const TChunkIHDR& to = band->Header();
    EXPECT_EQ(to.BytesPerRow(), from.BytesPerRow());
    for (int y = 0; y < count; ++y) {
        std::memcpy(to.ScanlineOf(y), from.ScanlineOf(top + y), std::size_t(from.BytesPerRow()));
        if (from.ImageAlpha() && to.ImageAlpha())
            std::memcpy(to.AlphaScanlineOf(y), from.AlphaScanlineOf(top + y), from.Width());
        if (from.ExtraImageData() && to.ExtraImageData())
            std::memcpy(to.ExtraScanlineOf(y), from.ExtraScanlineOf(top + y), std::size_t(from.BytesPerRow()));
    }
    return band;
}

std::vector<std::uint8_t> WriteInBands(TPngImage& image, int bandRows)
{
    Platform::TMemoryStream stream;
    TPngRowWriter writer(stream, image, std::uint32_t(image.Height()));
    for (int top = 0; top < image.Height(); top += bandRows) {
        const int count = std::min(bandRows, image.Height() - top);
        const auto band = BandOf(image, top, count);
        writer.WriteRows(*band, count);
    }
    writer.Finish();
    return stream.Bytes();
}

} // namespace

TEST(PngRowWriter, WritesTheSameFileAsTheWholeImageSave)
{
    for (const std::string& file : TestSupport::ValidPngSuiteFiles()) {
        for (const TDeflateEngine engine : {TDeflateEngine::deZlib, TDeflateEngine::deLibdeflate}) {
            SCOPED_TRACE(file + (engine == TDeflateEngine::deZlib ? " zlib" : " libdeflate"));
            TPngImage image;
            image.LoadFromFile(TestSupport::FixturePath("pngsuite", file));
            image.SetInterlaceMethod(TInterlaceMethod::imNone);
            image.SetDeflateEngine(engine);
            image.SetFilters({TFilter::pfNone, TFilter::pfSub, TFilter::pfUp, TFilter::pfAverage, TFilter::pfPaeth});
            const auto whole = TestSupport::Save(image);
            for (const int bandRows : {1, 3, 7, 1000}) {
                SCOPED_TRACE("bands of " + std::to_string(bandRows));
                EXPECT_EQ(WriteInBands(image, bandRows), whole);
            }
            // And libpng reads the same samples as from the original.
            TestSupport::ReferenceImage written, original;
            std::string error;
            ASSERT_TRUE(TestSupport::ReferenceDecode(WriteInBands(image, 5), written, error)) << error;
            ASSERT_TRUE(TestSupport::ReferenceDecode(whole, original, error)) << error;
            EXPECT_EQ(written.Samples, original.Samples);
        }
    }
}

TEST(PngRowWriter, StreamsAPictureLargerThanItsBudgetThroughZlib)
{
    // A picture taller than its model: the header says the picture's height, the model's own
    // height is kept, and beyond the libdeflate budget the rows stream through zlib.
    auto model = TPngImage::CreateBlank(COLOR_RGB, 8, 300, 1);
    model->SetDeflateEngine(TDeflateEngine::deLibdeflate);
    model->SetDeflateMemoryBudget(4096);
    auto band = TPngImage::CreateBlank(COLOR_RGB, 8, 300, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 300; ++x)
            band->SetPixels(x, y, Platform::TColor(((x * 7 + y) & 0xFF) | ((x + y * 3) & 0xFF) << 8));
    Platform::TMemoryStream stream;
    {
        TPngRowWriter writer(stream, *model, 200);
        for (int n = 0; n < 20; ++n)
            writer.WriteRows(*band, 10);
        writer.Finish();
    }
    EXPECT_EQ(model->Height(), 1);
    TestSupport::ReferenceImage read;
    std::string error;
    ASSERT_TRUE(TestSupport::ReferenceDecode(stream.Bytes(), read, error)) << error;
    EXPECT_EQ(read.Width, 300u);
    EXPECT_EQ(read.Height, 200u);
    for (std::uint32_t y : {0u, 9u, 10u, 199u})
        for (std::uint32_t x : {0u, 1u, 299u}) {
            const std::uint32_t by = y % 10;
            EXPECT_EQ(read.Sample(x, y, 0), (x * 7 + by) & 0xFF) << x << "," << y;
            EXPECT_EQ(read.Sample(x, y, 1), (x + by * 3) & 0xFF) << x << "," << y;
            EXPECT_EQ(read.Sample(x, y, 2), 0) << x << "," << y;
        }
}
