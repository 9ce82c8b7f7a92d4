// Load and save round trips of the PngSuite, read back by libpng: same samples as the original
// apart from the component's documented changes, same chunk order.
#include "FileChunks.h"
#include "Imaging/PNGImage/PngImage.h"
#include "Support/ReferenceDecoder.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace Imaging;

namespace {

using TBytes = std::vector<std::uint8_t>;

// The image as libpng reads it; an image libpng refuses has an error text.
struct TReference {
    TestSupport::ReferenceImage Image;
    std::string Error;
};

// A refusal that gives no text still gets one. This is needed because callers treat an empty
// Error, and only that, as success.
TReference ReadWithLibpng(const TBytes& file)
{
    TReference ref;
    if (!TestSupport::ReferenceDecode(file, ref.Image, ref.Error) && ref.Error.empty())
        ref.Error = "libpng refused the file";
    return ref;
}

// The chunk types of a file, cHRM left out (the reader drops it) and runs of IDAT as one.
std::vector<std::string> ChunkOrder(const TBytes& file)
{
    // Runs of IDAT count as one, so IHDR IDAT IDAT IEND becomes IHDR IDAT IEND. This lets files
    // that split their data differently still compare equal.
    std::vector<std::string> types;
    for (const std::string& type : FileChunks::Types(file))
        if (type != "cHRM" && !(type == "IDAT" && !types.empty() && types.back() == "IDAT"))
            types.push_back(type);
    return types;
}

// The file without its chunks of the given type.
TBytes WithoutChunk(const TBytes& file, const std::string& dropped)
{
    // Keeps the 8 signature bytes, then copies each whole framed chunk whose type is not the one
    // dropped.
    TBytes out(file.begin(), file.begin() + 8);
    for (const FileChunks::TFileChunk& chunk : FileChunks::Chunks(file))
        if (chunk.Type != dropped)
            out.insert(out.end(), chunk.Framed.begin(), chunk.Framed.end());
    return out;
}

std::filesystem::path PngSuiteFolder()
{
    // The folder is found as the parent of a known fixture's path.
    return TestSupport::FixturePath("pngsuite", "basn0g01.png").parent_path();
}

std::vector<std::string> ValidPngSuiteFiles()
{
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(PngSuiteFolder())) {
        const std::string name = entry.path().filename().string();
        // Leaves out the corrupted 'x' files and PngSuite.png.
        if (entry.path().extension() == ".png" && name[0] != 'x' && name != "PngSuite.png")
            files.push_back(name);
    }
    std::sort(files.begin(), files.end());
    return files;
}

enum class TSaveSettings { Defaults, AllFilters, Adam7 };

// Defaults changes only the deflate engine. AllFilters sets all five filters, and Adam7 sets
// interlacing. The image stays loaded afterwards, so the caller can use its gamma tables.
TBytes LoadAndSave(TPngImage& image, const TBytes& original, TSaveSettings settings,
                   TDeflateEngine engine = TDeflateEngine::deZlib)
{
    Platform::TMemoryStream input(original);
    image.LoadFromStream(input);
    image.SetDeflateEngine(engine);
    if (settings == TSaveSettings::AllFilters)
        image.SetFilters({TFilter::pfNone, TFilter::pfSub, TFilter::pfUp, TFilter::pfAverage, TFilter::pfPaeth});
    if (settings == TSaveSettings::Adam7)
        image.SetInterlaceMethod(TInterlaceMethod::imAdam7);
    Platform::TMemoryStream output;
    image.SaveToStream(output);
    return output.Bytes();
}

// What a sample of the original becomes after a load and a save.
unsigned ExpectedSample(const TPngImage& image, const TestSupport::ReferenceImage& original, unsigned value, int channel)
{
    // A colour byte after a load and a save is the byte looked up in GammaTable and then in
    // InverseGamma.
    const auto throughTables = [&](unsigned byte) { return unsigned(image.InverseGamma[image.GammaTable[byte]]); };
    const bool colour = original.ColorType == COLOR_RGB || original.ColorType == COLOR_RGBALPHA;
    // Alpha is the last channel, and only colour types with bit 4 set have it (grey with alpha,
    // and RGBA).
    const bool alpha = (original.ColorType & 4) != 0 && channel == original.Channels - 1;
    if (original.ColorType == COLOR_GRAYSCALE && original.BitDepth == 2)
        return value * 5;   // stored and written with 4 bits, the levels spread over 0..15
    if (alpha)
        return original.BitDepth == 16 ? (value >> 8) * 257 : value;   // the store keeps the high byte
    if (colour && original.BitDepth == 16)
        return throughTables(value >> 8) << 8 | throughTables(value & 0xFF);
    if (colour)
        return throughTables(value);
    // Grey samples of 1, 4, 8 or 16 bits, and palette indices, come back unchanged.
    return value;
}

void ExpectSameImage(const TPngImage& image, const TestSupport::ReferenceImage& original, const TReference& readBack)
{
    ASSERT_TRUE(readBack.Error.empty()) << "libpng: " << readBack.Error;
    const TestSupport::ReferenceImage& saved = readBack.Image;
    ASSERT_EQ(saved.Width, original.Width);
    ASSERT_EQ(saved.Height, original.Height);
    ASSERT_EQ(saved.ColorType, original.ColorType);
    // Grey at 2 bits is written back at 4 bits, which is why ExpectedSample multiplies it by 5.
    ASSERT_EQ(saved.BitDepth, original.BitDepth == 2 ? 4 : original.BitDepth);
    int mismatches = 0;
    for (std::uint32_t y = 0; y < original.Height; ++y)
        for (std::uint32_t x = 0; x < original.Width; ++x)
            for (int c = 0; c < original.Channels; ++c) {
                const unsigned expected = ExpectedSample(image, original, original.Sample(x, y, c), c);
                // Every mismatch is counted, but only the first five are reported.
                if (saved.Sample(x, y, c) != expected && ++mismatches <= 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << c << ": " << saved.Sample(x, y, c)
                                  << " instead of " << expected;
            }
    EXPECT_EQ(mismatches, 0);
    if (original.ColorType == COLOR_PALETTE) {
        // The saved palette may be longer than the original. Only the original's entries are
        // compared, each through both tables.
        ASSERT_GE(saved.Palette.size(), original.Palette.size());
        for (std::size_t i = 0; i < original.Palette.size(); ++i)
            for (std::size_t c = 0; c < 3; ++c)
                EXPECT_EQ(saved.Palette[i][c], image.InverseGamma[image.GammaTable[original.Palette[i][c]]])
                    << "palette entry " << i << " component " << c;
    }
}

class RoundTrip : public testing::TestWithParam<std::string> {};

TEST_P(RoundTrip, KeepsSamplesAndChunkOrderWithEverySaveSetting)
{
    const TBytes original = TestSupport::ReadFileBytes(PngSuiteFolder() / GetParam());
    const TReference reference = ReadWithLibpng(original);
    ASSERT_TRUE(reference.Error.empty()) << reference.Error;
    for (TDeflateEngine engine : {TDeflateEngine::deZlib, TDeflateEngine::deLibdeflate})
        for (TSaveSettings settings : {TSaveSettings::Defaults, TSaveSettings::AllFilters, TSaveSettings::Adam7}) {
            SCOPED_TRACE(engine == TDeflateEngine::deZlib ? "zlib" : "libdeflate");
            SCOPED_TRACE(settings == TSaveSettings::Defaults     ? "defaults"
                         : settings == TSaveSettings::AllFilters ? "all filters"
                                                                 : "Adam7");
            TPngImage image;
            const TBytes saved = LoadAndSave(image, original, settings, engine);
            const TReference readBack = ReadWithLibpng(saved);
            ExpectSameImage(image, reference.Image, readBack);
            EXPECT_EQ(ChunkOrder(saved), ChunkOrder(original));
            // A save writes Adam7 when asked to. Otherwise the file is expected to keep the
            // original's interlace method.
            const bool interlaced = settings == TSaveSettings::Adam7 || reference.Image.Interlaced;
            EXPECT_EQ(readBack.Image.Interlaced, interlaced);
        }
}

// The test name is the file name without its 4-character ".png" extension.
INSTANTIATE_TEST_SUITE_P(PngSuite, RoundTrip, testing::ValuesIn(ValidPngSuiteFiles()), [](const auto& caseInfo) {
    return caseInfo.param.substr(0, caseInfo.param.size() - 4);
});

// Without a gamma chunk nothing goes through the tables: every 16-bit grey and colour sample
// comes back exactly, and alpha keeps its high byte (written as a x 257).
TEST(RoundTripSixteenBit, KeepsEveryBitOfGreyAndColourSamples)
{
    for (const char* file : {"basn0g16.png", "basn2c16.png", "basn4a16.png", "basn6a16.png", "basi0g16.png",
                             "basi2c16.png", "basi4a16.png", "basi6a16.png"}) {
        SCOPED_TRACE(file);
        // The reference is decoded from the same file with gAMA removed, so both sides describe
        // the samples as they are in the file.
        const TBytes original = WithoutChunk(TestSupport::ReadFileBytes(PngSuiteFolder() / file), "gAMA");
        const TReference reference = ReadWithLibpng(original);
        ASSERT_TRUE(reference.Error.empty()) << reference.Error;
        TPngImage image;
        const TReference saved = ReadWithLibpng(LoadAndSave(image, original, TSaveSettings::Defaults));
        ASSERT_TRUE(saved.Error.empty()) << saved.Error;
        ASSERT_EQ(saved.Image.BitDepth, 16);
        const auto& in = reference.Image;
        const bool hasAlpha = (in.ColorType & 4) != 0;
        int mismatches = 0;
        for (std::uint32_t y = 0; y < in.Height; ++y)
            for (std::uint32_t x = 0; x < in.Width; ++x)
                for (int c = 0; c < in.Channels; ++c) {
                    const unsigned value = in.Sample(x, y, c);
                    // Grey and colour samples must match exactly. For example, alpha 0x12AB must
                    // come back as 0x1212.
                    const unsigned expected = hasAlpha && c == in.Channels - 1 ? (value >> 8) * 257 : value;
                    mismatches += saved.Image.Sample(x, y, c) != expected;
                }
        EXPECT_EQ(mismatches, 0);
    }
}

} // namespace
