/*
 * Checks each valid PngSuite file against a reference decoder and then its corrupted files against
 * the errors they must raise. SuiteFiles splits the fixture folder by a leading 'x', which marks
 * corrupted files. For a valid file, ExpectedPixel turns the decoded samples into the bytes the
 * store should hold, and these are compared pixel by pixel together with the colour table.
 * Interlaced files are also loaded next to their non-interlaced twins, and the two stores must be
 * equal. Each corrupted file must raise its own exception type and leave the header present or
 * absent as its table row says.
 */
#include "Imaging/PNGImage/PngImage.h"
#include "Support/ReferenceDecoder.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace Imaging;
using TestSupport::FixturePath;
using TestSupport::ReferenceImage;
using TestSupport::StoredPixel;
using TestSupport::StoredPixels;
using TBytes = std::vector<std::uint8_t>;

namespace {

// Lists the .png files whose name starts with 'x' exactly when corrupted is true. Sorting keeps
// the order and the test names the same on every run.
std::vector<std::string> SuiteFiles(bool corrupted)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(FixturePath("pngsuite", "")))
        if (entry.path().extension() == ".png") {
            const std::string name = entry.path().filename().string();
            if ((name[0] == 'x') == corrupted)
                names.push_back(name);
        }
    std::sort(names.begin(), names.end());
    return names;
}

// What the store must hold for a pixel the reference decoder read: the file's samples through
// the store's layout (docs/pixel-store.md: blue, green, red; colour samples, high and low bytes, through the
// gamma table; grey, indices and alpha raw; 2-bit grey widened by bit replication).
TBytes ExpectedPixel(const ReferenceImage& reference, std::uint32_t x, std::uint32_t y,
                     const std::array<std::uint8_t, 256>& gamma)
{
    // s reads one decoded channel of this pixel. hi and lo split a 16-bit sample into its high and
    // low byte.
    const auto s = [&](int channel) { return reference.Sample(x, y, channel); };
    const auto hi = [](std::uint16_t v) { return std::uint8_t(v >> 8); };
    const auto lo = [](std::uint16_t v) { return std::uint8_t(v & 0xFF); };
    const bool wide = reference.BitDepth == 16;
    switch (reference.ColorType) {
    case 0:
        if (wide)
            return {hi(s(0)), lo(s(0))};
        // Grey at 2 bits is multiplied by 5, so levels 0 to 3 become 0, 5, 10 and 15. For example,
        // binary 10 becomes 1010, the two bits repeated.
        return {std::uint8_t(reference.BitDepth == 2 ? s(0) * 5 : s(0))};
    case 3:
        return {std::uint8_t(s(0))};
    case 2:
        // Sixteen-bit RGB takes six bytes: the high bytes in blue, green, red order, then the low
        // bytes in the same order. Each byte goes through the gamma table on its own.
        if (wide)
            return {gamma[hi(s(2))], gamma[hi(s(1))], gamma[hi(s(0))],
                    gamma[lo(s(2))], gamma[lo(s(1))], gamma[lo(s(0))]};
        return {gamma[s(2)], gamma[s(1)], gamma[s(0)]};
    case 4:
        if (wide)
            return {hi(s(0)), hi(s(1)), lo(s(0))};
        return {std::uint8_t(s(0)), std::uint8_t(s(1))};
    case 6:
        if (wide)
            return {gamma[hi(s(2))], gamma[hi(s(1))], gamma[hi(s(0))], hi(s(3)),
                    gamma[lo(s(2))], gamma[lo(s(1))], gamma[lo(s(0))]};
        return {gamma[s(2)], gamma[s(1)], gamma[s(0)], std::uint8_t(s(3))};
    default:
        // Any other colour type expects an empty pixel.
        return {};
    }
}

class PngSuite : public testing::TestWithParam<std::string> {};

TEST_P(PngSuite, StoreMatchesTheReferenceDecoder)
{
    const std::string file = GetParam();
    TPngImage image;
    image.LoadFromFile(FixturePath("pngsuite", file).string());
    const ReferenceImage reference = TestSupport::ReferenceDecodeFile(FixturePath("pngsuite", file));
    const TChunkIHDR& header = image.Header();
    ASSERT_EQ(header.Width(), reference.Width);
    ASSERT_EQ(header.Height(), reference.Height);
    ASSERT_EQ(header.ColorType(), reference.ColorType);

    // Checking stops after three mismatches so that a badly broken file does not flood the output.
    // Each mismatch reports its coordinates and both byte vectors.
    int mismatches = 0;
    for (std::uint32_t y = 0; y < reference.Height && mismatches < 3; ++y)
        for (std::uint32_t x = 0; x < reference.Width && mismatches < 3; ++x) {
            const TBytes expected = ExpectedPixel(reference, x, y, image.GammaTable);
            const TBytes stored = StoredPixel(image, x, y);
            if (stored != expected) {
                ++mismatches;
                ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
                EXPECT_EQ(stored, expected);
            }
        }

    // Colour table: the palette through the gamma table, or the grey ramp through it.
    const auto& colours = header.BitmapInfo().bmiColors;
    // Each palette entry's red, green and blue must equal the file's values looked up in the gamma
    // table.
    if (reference.ColorType == 3) {
        for (std::size_t i = 0; i < reference.Palette.size(); ++i) {
            SCOPED_TRACE("palette entry " + std::to_string(i));
            EXPECT_EQ(colours[i].rgbRed, image.GammaTable[reference.Palette[i][0]]);
            EXPECT_EQ(colours[i].rgbGreen, image.GammaTable[reference.Palette[i][1]]);
            EXPECT_EQ(colours[i].rgbBlue, image.GammaTable[reference.Palette[i][2]]);
        }
    } else if (reference.ColorType == 0 || reference.ColorType == 4) {
        // Grey ramps have 2^StorageDepth entries, and entry j is the gamma of j * 255 / (count -
        // 1). At storage depth 4 that is 16 entries, and entry 5 looks up index 85.
        const int count = 1 << header.StorageDepth();
        EXPECT_EQ(header.BitmapInfo().bmiHeader.biClrUsed, std::uint32_t(count));
        for (int j = 0; j < count; ++j) {
            SCOPED_TRACE("grey ramp entry " + std::to_string(j));
            const std::uint8_t level = image.GammaTable[std::size_t(j * 255 / (count - 1))];
            EXPECT_EQ(colours[std::size_t(j)].rgbRed, level);
            EXPECT_EQ(colours[std::size_t(j)].rgbGreen, level);
            EXPECT_EQ(colours[std::size_t(j)].rgbBlue, level);
        }
    }
}

// The test name is the file name up to its first dot, with every character other than a letter or
// digit turned into an underscore, because gtest parameter names may hold only those.
std::string CaseName(const testing::TestParamInfo<std::string>& info)
{
    std::string name = info.param.substr(0, info.param.find('.'));
    std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Files, PngSuite, testing::ValuesIn(SuiteFiles(false)), CaseName);

TEST(PngSuiteTwins, InterlacedAndStraightTwinsGiveTheSameStore)
{
    int pairs = 0;
    // A twin is the file with character 3 changed from 'i' to 'n', so basi0g01.png pairs with
    // basn0g01.png. Files matching neither pattern are skipped.
    for (const std::string& file : SuiteFiles(false)) {
        std::string twin = file;
        if (file.rfind("basi", 0) == 0)
            twin[3] = 'n';
        else if (file[0] == 's' && file[3] == 'i')
            twin[3] = 'n';
        else
            continue;
        SCOPED_TRACE(file + " / " + twin);
        TPngImage interlaced, straight;
        interlaced.LoadFromFile(FixturePath("pngsuite", file).string());
        straight.LoadFromFile(FixturePath("pngsuite", twin).string());
        // Both the whole store and every colour table entry must match, whatever the interlacing.
        EXPECT_EQ(StoredPixels(interlaced), StoredPixels(straight));
        const auto& a = interlaced.Header().BitmapInfo();
        const auto& b = straight.Header().BitmapInfo();
        ASSERT_EQ(a.bmiHeader.biClrUsed, b.bmiHeader.biClrUsed);
        for (std::uint32_t i = 0; i < a.bmiHeader.biClrUsed; ++i) {
            EXPECT_EQ(a.bmiColors[i].rgbRed, b.bmiColors[i].rgbRed);
            EXPECT_EQ(a.bmiColors[i].rgbGreen, b.bmiColors[i].rgbGreen);
            EXPECT_EQ(a.bmiColors[i].rgbBlue, b.bmiColors[i].rgbBlue);
        }
        ++pairs;
    }
    EXPECT_EQ(pairs, 15 + 18);   // basi*: 15 files; s01i..s09i and s32i..s40i: 18
}

// Each corrupted file with the error kind its fault calls for, and whether the header chunk is
// still there afterwards (it is not after a bad signature: nothing was read).
struct CorruptedFile {
    // ExpectLoadThrows runs the load on the given path and checks the exception type.
    // HeaderAfterwards is the expected HeaderPresent() value once the load has failed.
    const char* File;
    std::function<void(TPngImage&, const std::string&)> ExpectLoadThrows;
    bool HeaderAfterwards;
};

// Wraps one exception type in a callable, so that each row of the table can carry its own type.
template <class E>
std::function<void(TPngImage&, const std::string&)> Throws()
{
    return [](TPngImage& image, const std::string& path) { EXPECT_THROW(image.LoadFromFile(path), E); };
}

TEST(PngSuiteCorrupted, EveryCorruptedFileRaisesTheErrorOfItsFault)
{
    const CorruptedFile cases[] = {
        {"xc1n0g08.png", Throws<EPNGUnknownColorType>(), true},   // colour type 1
        {"xc9n2c08.png", Throws<EPNGUnknownColorType>(), true},   // colour type 9
        {"xcrn0g04.png", Throws<EPNGInvalidFileHeader>(), false}, // signature: LF became CR LF
        {"xlfn0g04.png", Throws<EPNGInvalidFileHeader>(), false}, // signature: CR LF became LF
        {"xs1n0g01.png", Throws<EPNGInvalidFileHeader>(), false}, // signature byte 0
        {"xs2n0g01.png", Throws<EPNGInvalidFileHeader>(), false}, // signature byte 1
        {"xs4n0g01.png", Throws<EPNGInvalidFileHeader>(), false}, // signature byte 3
        {"xs7n0g01.png", Throws<EPNGInvalidFileHeader>(), false}, // signature byte 6
        {"xcsn0g01.png", Throws<EPngInvalidCRC>(), true},         // IDAT checksum
        {"xd0n2c08.png", Throws<EPNGInvalidBitDepth>(), true},    // bit depth 0, refused by the header
        {"xd3n2c08.png", Throws<EPNGInvalidBitDepth>(), true},    // RGB with 3 bits, refused by the decoder
        {"xd9n2c08.png", Throws<EPNGInvalidBitDepth>(), true},    // RGB with 99 bits, refused by the decoder
        {"xdtn0g01.png", Throws<EPNGNoImageData>(), true},        // no IDAT chunk
        {"xhdn0g08.png", Throws<EPngInvalidCRC>(), true},         // IHDR checksum
    };
    // The table must have one row for each corrupted file on disk, so an added 'x' file with no
    // row makes this fail.
    ASSERT_EQ(std::size(cases), SuiteFiles(true).size());
    for (const CorruptedFile& c : cases) {
        SCOPED_TRACE(c.File);
        TPngImage image;
        c.ExpectLoadThrows(image, FixturePath("pngsuite", c.File).string());
        EXPECT_EQ(image.HeaderPresent(), c.HeaderAfterwards);
    }
}

} // namespace
