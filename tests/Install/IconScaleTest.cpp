// carrelix-icon-scale, which writes the theme's smaller icons: block averages with colours
// weighted by opacity, checked against hand-computed pixels read back with libpng.
#include "Support/PngBuilder.h"
#include "Support/ReferenceDecoder.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace TestSupport;

namespace {

int RunScale(const std::vector<std::string>& arguments)
{
    std::string command = CARRELIX_ICON_SCALE;
    for (const std::string& argument : arguments)
        command += " '" + argument + "'";
    command += " 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A 4 x 4 RGBA picture from its rows of red, green, blue, alpha samples.
TBytes Rgba4x4(const std::vector<std::vector<std::uint8_t>>& rows)
{
    TBytes raw;
    for (const auto& row : rows) {
        raw.push_back(0);
        raw.insert(raw.end(), row.begin(), row.end());
    }
    return PngBuilder().IHDR(4, 4, 8, 6).IDAT(raw).IEND().Bytes();
}

} // namespace

TEST(IconScale, AveragesBlocksWeightingColoursByOpacity)
{
    TempDir folder;
    // Top left block: opaque red, opaque blue, two clear pixels of white: purple at half opacity.
    // Top right: four opaque greys 10, 20, 30, 41: grey 25 (25.25 rounds down), opaque.
    // Bottom left: all clear: black, clear. Bottom right: one opaque white, three clear blacks.
    const TBytes source = Rgba4x4({
        {255, 0, 0, 255, 0, 0, 255, 255, 10, 10, 10, 255, 20, 20, 20, 255},
        {255, 255, 255, 0, 255, 255, 255, 0, 30, 30, 30, 255, 41, 41, 41, 255},
        {9, 9, 9, 0, 9, 9, 9, 0, 255, 255, 255, 255, 0, 0, 0, 0},
        {9, 9, 9, 0, 9, 9, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    });
    WriteFileBytes(folder / "source.png", source);
    ASSERT_EQ(RunScale({(folder / "source.png").string(), "2", (folder / "small.png").string()}), 0);

    const ReferenceImage small = ReferenceDecodeFile(folder / "small.png");
    ASSERT_EQ(small.Width, 2u);
    ASSERT_EQ(small.Height, 2u);
    ASSERT_EQ(small.ColorType, 6);
    ASSERT_EQ(small.BitDepth, 8);
    const std::uint16_t expected[2][2][4] = {
        {{128, 0, 128, 128}, {25, 25, 25, 255}},
        {{0, 0, 0, 0}, {255, 255, 255, 64}},
    };
    for (std::uint32_t y = 0; y < 2; ++y)
        for (std::uint32_t x = 0; x < 2; ++x)
            for (int channel = 0; channel < 4; ++channel)
                EXPECT_EQ(small.Sample(x, y, channel), expected[y][x][channel]) << x << ',' << y << ':' << channel;
}

TEST(IconScale, OpaqueSourcesAndTheProgramsOwnIcon)
{
    TempDir folder;
    // An RGB source without alpha: every pixel counts fully, the result is opaque.
    TBytes raw;
    for (int y = 0; y < 2; ++y) {
        raw.push_back(0);
        for (int x = 0; x < 2; ++x)
            raw.insert(raw.end(), {std::uint8_t(100 * y), std::uint8_t(50 * x), 200});
    }
    WriteFileBytes(folder / "rgb.png", PngBuilder().IHDR(2, 2, 8, 2).IDAT(raw).IEND().Bytes());
    ASSERT_EQ(RunScale({(folder / "rgb.png").string(), "1", (folder / "one.png").string()}), 0);
    const ReferenceImage one = ReferenceDecodeFile(folder / "one.png");
    ASSERT_EQ(one.Width, 1u);
    EXPECT_EQ(one.Sample(0, 0, 0), 50);
    EXPECT_EQ(one.Sample(0, 0, 1), 25);
    EXPECT_EQ(one.Sample(0, 0, 2), 200);
    EXPECT_EQ(one.Sample(0, 0, 3), 255);

    // The window's icon at half size: corners clear as in the icon, size 16.
    const std::string icon = std::string(CARRELIX_SOURCE_DIR) + "/src/Carrelix/CarrelixIcon.png";
    ASSERT_EQ(RunScale({icon, "16", (folder / "16.png").string()}), 0);
    const ReferenceImage big = ReferenceDecodeFile(icon);
    const ReferenceImage half = ReferenceDecodeFile(folder / "16.png");
    ASSERT_EQ(half.Width, 16u);
    ASSERT_EQ(half.Height, 16u);
    ASSERT_EQ(big.ColorType, 6);
    // A block the icon fills with one opaque colour keeps it.
    for (std::uint32_t y = 0; y < 16; ++y)
        for (std::uint32_t x = 0; x < 16; ++x) {
            bool uniform = true;
            for (int channel = 0; channel < 4; ++channel)
                for (std::uint32_t k = 1; k < 4; ++k)
                    uniform = uniform && big.Sample(2 * x + k % 2, 2 * y + k / 2, channel) == big.Sample(2 * x, 2 * y, channel);
            if (uniform && big.Sample(2 * x, 2 * y, 3) == 255) {
                for (int channel = 0; channel < 4; ++channel)
                    EXPECT_EQ(half.Sample(x, y, channel), big.Sample(2 * x, 2 * y, channel)) << x << ',' << y;
            }
            if (uniform && big.Sample(2 * x, 2 * y, 3) == 0) {
                EXPECT_EQ(half.Sample(x, y, 3), 0) << x << ',' << y;
            }
        }
}

TEST(IconScale, RefusesWhatItCannotScale)
{
    TempDir folder;
    WriteFileBytes(folder / "wide.png", PngBuilder().IHDR(4, 2, 8, 2).IDAT(TBytes(2 * 13, 0)).IEND().Bytes());
    WriteFileBytes(folder / "square.png", PngBuilder().IHDR(4, 4, 8, 2).IDAT(TBytes(4 * 13, 0)).IEND().Bytes());
    WriteFileBytes(folder / "text.png", TBytes{'n', 'o', 'n'});
    EXPECT_EQ(RunScale({(folder / "wide.png").string(), "2", (folder / "out.png").string()}), 1);
    EXPECT_EQ(RunScale({(folder / "square.png").string(), "3", (folder / "out.png").string()}), 1);
    EXPECT_EQ(RunScale({(folder / "square.png").string(), "0", (folder / "out.png").string()}), 1);
    EXPECT_EQ(RunScale({(folder / "square.png").string(), "deux", (folder / "out.png").string()}), 1);
    EXPECT_EQ(RunScale({(folder / "text.png").string(), "2", (folder / "out.png").string()}), 1);
    EXPECT_EQ(RunScale({(folder / "square.png").string(), "2"}), 1);
    EXPECT_FALSE(std::filesystem::exists(folder / "out.png"));
}
