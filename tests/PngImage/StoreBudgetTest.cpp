// What a pixel store may take: a header that claims more than the process can have fails at
// once with the out-of-memory error, a caller's smaller budget (the open dialog's preview)
// counts every plane of the store, and loads that hand their rows over are not limited.
#include "Imaging/PNGImage/ImageDataReader.h"
#include "Imaging/PNGImage/PngImage.h"
#include "Imaging/PNGImage/StoreBudget.h"
#include "Imaging/PNGImage/i18n/fr/PngMessages.h"
#include "Platform/MemoryBudget.h"
#include "Support/PngBuilder.h"
#include "Support/TallPicture.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

using namespace Imaging;
using TestSupport::ExpectThrowWithMessage;
using TestSupport::Load;
using TestSupport::PngBuilder;
using TestSupport::TBytes;

namespace {

// A whole picture of zero samples (a grey palette for colour type 3).
TBytes Picture(std::uint32_t width, std::uint32_t height, std::uint8_t bitDepth, std::uint8_t colorType)
{
    PngBuilder builder;
    builder.IHDR(width, height, bitDepth, colorType);
    if (colorType == COLOR_PALETTE)
        builder.Chunk("PLTE", TBytes(3u << bitDepth, 0x40));
    const std::size_t rowBytes = 1 + std::size_t(BytesForPixels(std::int32_t(width), colorType, bitDepth));
    return builder.IDAT(TBytes(rowBytes * height, 0)).IEND().Bytes();
}

// A header that claims 65535 x 65535 RGBA with 16-bit samples, in a file of a few dozen bytes.
TBytes HugeHeader()
{
    return PngBuilder().IHDR(65535, 65535, 16, COLOR_RGBALPHA).IDAT({0, 0, 0}).IEND().Bytes();
}
// Its store: main and extra planes of 196608-byte rows (65535 x 3 padded), plus the alpha plane.
constexpr std::uint64_t HugeStore = 196608ull * 65535 * 2 + 65535ull * 65535;

void ExpectOutOfMemory(TPngImage& image, const TBytes& file)
{
    ExpectThrowWithMessage<EPNGOutMemory>([&] { Load(image, file); }, Messages::EPNGOutMemory);
}

TEST(StoreBudget, HeaderClaimingMoreThanTheProcessCanHaveFailsAtOnce)
{
    const TBytes file = HugeHeader();
    EXPECT_LT(file.size(), 80u);
    {
        // A caller's budget refuses it on any machine.
        TStoreBudget budget(std::uint64_t(1) << 30);
        TPngImage image;
        ExpectOutOfMemory(image, file);
    }
    if (Platform::AvailableMemory() > HugeStore)
        GTEST_SKIP() << "this machine can hold a store of " << HugeStore << " bytes";
    TPngImage image;
    ExpectOutOfMemory(image, file);
}

// Every plane counts: the main plane (rows padded to 4 bytes), the low bytes of 16-bit samples
// and the alpha plane. A budget of exactly the store loads it; one byte less refuses it.
TEST(StoreBudget, CallersBudgetCountsEveryPlaneOfTheStore)
{
    const struct {
        const char* Name;
        std::uint32_t Width, Height;
        std::uint8_t BitDepth, ColorType;
        std::uint64_t StoreBytes;
    } cases[] = {
        {"1-bit grey 33 x 2", 33, 2, 1, COLOR_GRAYSCALE, 16},          // rows of 8 bytes
        {"2-bit palette 5 x 1", 5, 1, 2, COLOR_PALETTE, 4},            // stored with 4 bits
        {"16-bit grey 3 x 2", 3, 2, 16, COLOR_GRAYSCALE, 16},          // main 8 + extra 8
        {"8-bit RGB 3 x 5", 3, 5, 8, COLOR_RGB, 60},                   // rows of 12 bytes
        {"8-bit grey and alpha 2 x 3", 2, 3, 8, COLOR_GRAYSCALEALPHA, 18},   // main 12 + alpha 6
        {"16-bit RGBA 10 x 10", 10, 10, 16, COLOR_RGBALPHA, 740},      // 320 + 320 + 100
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TBytes file = Picture(c.Width, c.Height, c.BitDepth, c.ColorType);
        {
            TStoreBudget budget(c.StoreBytes - 1);
            TPngImage image;
            ExpectOutOfMemory(image, file);
        }
        TStoreBudget budget(c.StoreBytes);
        TPngImage image;
        Load(image, file);
        EXPECT_EQ(image.Width(), int(c.Width));
    }
}

TEST(StoreBudget, BudgetsNestAndBelongToTheirThread)
{
    const TBytes file = Picture(3, 5, 8, COLOR_RGB);   // a store of 60 bytes
    TPngImage image;
    {
        TStoreBudget outer(100);
        EXPECT_EQ(TStoreBudget::Current(), 100u);
        {
            TStoreBudget inner(50);
            ExpectOutOfMemory(image, file);
            TStoreBudget wider(1000);   // the smallest in force counts
            EXPECT_EQ(TStoreBudget::Current(), 50u);
            ExpectOutOfMemory(image, file);

            // Another thread loads with the budget it has, none.
            bool loaded = false;
            std::thread other([&] {
                TPngImage mine;
                Load(mine, file);
                loaded = mine.Width() == 3;
            });
            other.join();
            EXPECT_TRUE(loaded);
        }
        Load(image, file);
    }
    EXPECT_EQ(TStoreBudget::Current(), UINT64_MAX);
}

TEST(StoreBudget, BlankImagesAndCopiesAreCountedToo)
{
    TPngImage source(COLOR_RGB, 8, 3, 5);
    TStoreBudget budget(59);
    EXPECT_THROW(TPngImage(COLOR_RGB, 8, 3, 5), EPNGOutMemory);
    TPngImage copy;
    EXPECT_THROW(copy.Assign(&source), EPNGOutMemory);
}

// A load that hands each row over builds no store (the banded cut of the command line): a
// budget of nothing does not stop it.
TEST(StoreBudget, LoadThatHandsItsRowsOverIsNotLimited)
{
    const TBytes file = PngBuilder().IHDR(3, 1, 8, COLOR_RGB).IDAT({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}).IEND().Bytes();
    TStoreBudget budget(0);
    std::vector<std::uint8_t> row(12, 0xEE);
    TPngImage image;
    Platform::TMemoryStream stream(file);
    TPngRowReader reader(image, stream);
    EXPECT_TRUE(reader.ReadRow(TRowPlanes{row.data(), nullptr, nullptr, nullptr}));
    reader.Finish();
    EXPECT_EQ(std::vector<std::uint8_t>(row.begin(), row.begin() + 9), (std::vector<std::uint8_t>{3, 2, 1, 6, 5, 4, 9, 8, 7}));
}

// A real picture the size of the large photographs (8007 x 6005 RGBA, a store of 192 MB, large
// enough to be compared with the system's memory) loads as before.
TEST(StoreBudget, LargePictureThatFitsLoads)
{
    constexpr int Width = 8007;
    constexpr int Height = 6005;
    constexpr std::uint64_t StoreBytes = 24024ull * Height + std::uint64_t(Width) * Height;
    if (Platform::AvailableMemory() < 2 * StoreBytes)
        GTEST_SKIP() << "not enough memory for a store of " << StoreBytes << " bytes";
    TestSupport::TempDir folder;
    const auto path = folder / "grande.png";
    ASSERT_TRUE(TallPicture::Write(path.string(), Width, Height));
    TPngImage image;
    {
        TStoreBudget budget(StoreBytes - 1);
        ExpectThrowWithMessage<EPNGOutMemory>([&] { image.LoadFromFile(path); }, Messages::EPNGOutMemory);
    }
    image.LoadFromFile(path);
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {300, 7}, {Width - 1, 4000}, {4321, Height - 1}}) {
        SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
        const auto pixel = TallPicture::Pixel(x, y);   // red, green, blue, alpha
        const std::uint8_t* stored = image.Scanline(y) + 3 * x;
        EXPECT_EQ((std::vector<int>{stored[2], stored[1], stored[0], image.AlphaScanline(y)[x]}),
                  (std::vector<int>{pixel[0], pixel[1], pixel[2], pixel[3]}));
    }
}

} // namespace
