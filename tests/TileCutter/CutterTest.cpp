// The whole cut: files and numbering, cutting again, workers, progress, the empty image and the
// grid too small, and the workers that fit. Its failures, beside the banded cut's, are the table
// of CutFailureTest.cpp.
#include "TileCutter/TileCutter.h"

#include "Imaging/PNGImage/i18n/fr/PngMessages.h"
#include "Support/PngBuilder.h"
#include "Support/TestSupport.h"
#include "TileReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <system_error>
#include <thread>

#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace TileCutter;
using TestSupport::ExpectThrowWithMessage;
using TestSupport::TempDir;

namespace {

// Tile k lives at folder/k.png, so tile 3 is "3.png".
std::filesystem::path TileFile(const std::filesystem::path& folder, int k)
{
    return folder / (std::to_string(k) + ".png");
}

// A grey image whose pixel (x, y) is 16 y + x, so every tile's first pixel says where it lies.
std::vector<std::uint8_t> CountingGrey(int width, int height)
{
    // The value is 16 y + x, kept in a byte, so it wraps past 255. For the small images used here
    // (at most 8 x 4, largest value 16 * 3 + 7 = 55) it does not wrap: the high hex digit is the
    // row and the low one the column.
    std::vector<std::uint8_t> rows;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            rows.push_back(std::uint8_t(16 * y + x));
    // Bit depth 8, colour type 0 (grey): one byte per pixel, exactly the bytes pushed above.
    return TileTests::MakePng(width, height, 8, 0, rows);
}

// RGB noise: tiles that do not compress, to fill a small disk quickly.
std::vector<std::uint8_t> Noise(int width, int height)
{
    // The fixed seed makes every call give the same bytes, so two cuts of Noise images can be
    // compared byte for byte.
    std::mt19937 random(1234);
    std::vector<std::uint8_t> rows(std::size_t(width) * std::size_t(height) * 3);
    for (auto& byte : rows)
        byte = std::uint8_t(random());
    // Colour type 2 is RGB, which is why three bytes per pixel were drawn.
    return TileTests::MakePng(width, height, 8, 2, rows);
}

std::vector<std::uint8_t> FileBytes(const std::filesystem::path& file)
{
    return TestSupport::ReadFileBytes(file);
}

} // namespace

TEST(CutIntoTiles, NumbersFilesDownEachColumnFirst)
{
    TempDir folder;
    Imaging::TPngImage image;
    TileTests::LoadImage(image, CountingGrey(6, 4));
    TCutOptions options;
    options.Folder = folder / "out";
    // A 6 x 4 image in 3 columns and 2 rows gives six tiles of 2 x 2.
    CutIntoTiles(image, 3, 2, options, {});

    // Tile 1 is column 0 row 0, tile 2 is column 0 row 1, tile 3 is column 1 row 0. For example,
    // tile 2 starts at source (0, 2), which holds 16 * 2 + 0 = 0x20.
    EXPECT_EQ(TileTests::FolderEntries(options.Folder),
              (std::vector<std::string>{"1.png", "2.png", "3.png", "4.png", "5.png", "6.png"}));
    // Tile k's top-left pixel is source pixel (2 column, 2 row), i.e. 32 row + 2 column.
    const int firstPixel[] = {0x00, 0x20, 0x02, 0x22, 0x04, 0x24};
    for (int k = 1; k <= 6; ++k) {
        const auto tile = TileTests::ReadRaw(TileFile(options.Folder, k));
        EXPECT_EQ(tile.At(0, 0, 0), firstPixel[k - 1]) << "tile " << k;
        // The pixel one right and one down adds 16 + 1 = 0x11, so the tile is a straight copy, not
        // just a correct corner.
        EXPECT_EQ(tile.At(1, 1, 0), firstPixel[k - 1] + 0x11) << "tile " << k;
    }
}

TEST(CutIntoTiles, ReportsProgressInTileOrderOnTheCallingThread)
{
    // Runs once with a single worker and once with three, so the order and thread checks also hold
    // when tiles finish out of order.
    for (int workers : {1, 3}) {
        SCOPED_TRACE("workers " + std::to_string(workers));
        TempDir folder;
        Imaging::TPngImage image;
        TileTests::LoadImage(image, Noise(40, 30));
        TCutOptions options;
        options.Folder = folder / "out";
        options.Workers = workers;
        std::vector<int> seen;
        const auto caller = std::this_thread::get_id();
        // 5 columns by 3 rows makes 15 tiles, the total passed to every call.
        CutIntoTiles(image, 5, 3, options, [&](int k, int total) {
            EXPECT_EQ(total, 15);
            EXPECT_EQ(std::this_thread::get_id(), caller);
            // Tile k is on disk when it is reported.
            EXPECT_TRUE(std::filesystem::exists(TileFile(options.Folder, k)));
            seen.push_back(k);
        });
        std::vector<int> expected(15);
        for (int k = 1; k <= 15; ++k)
            expected[std::size_t(k - 1)] = k;
        // Reports must arrive as exactly 1..15, with none skipped or repeated, whatever order the
        // workers finished in.
        EXPECT_EQ(seen, expected);
    }
}

TEST(CutIntoTiles, CuttingAgainReplacesTilesAndKeepsHigherNumbers)
{
    TempDir folder;
    Imaging::TPngImage image;
    TileTests::LoadImage(image, CountingGrey(8, 4));
    TCutOptions options;
    options.Folder = folder / "out";
    CutIntoTiles(image, 4, 1, options, {});   // 4 tiles of 2 x 4
    // Tile 3 is saved before the second cut to show that a cut with fewer tiles does not touch
    // higher numbers.
    const auto oldThird = FileBytes(TileFile(options.Folder, 3));
    // An 8-pixel width in 2 columns gives tiles 4 wide, against 2 wide in the first cut. Tiles 1
    // and 2 are replaced, and 3 and 4 stay from before.
    CutIntoTiles(image, 2, 1, options, {});   // 2 tiles of 4 x 4

    EXPECT_EQ(TileTests::FolderEntries(options.Folder), (std::vector<std::string>{"1.png", "2.png", "3.png", "4.png"}));
    EXPECT_EQ(TileTests::ReadRaw(TileFile(options.Folder, 1)).Width, 4);
    EXPECT_EQ(TileTests::ReadRaw(TileFile(options.Folder, 2)).Width, 4);
    EXPECT_EQ(FileBytes(TileFile(options.Folder, 3)), oldThird);
    EXPECT_EQ(TileTests::ReadRaw(TileFile(options.Folder, 4)).Width, 2);
}

TEST(CutIntoTiles, WorkersWriteTheSameBytesAsOneThread)
{
    TempDir folder;
    Imaging::TPngImage image;
    image.LoadFromFile(TileTests::SuiteFile("basn6a16.png"));
    // The snapshot of the pixel store, compared at the end, shows that cutting with workers leaves
    // the source image unchanged.
    const auto before = TileTests::StoreSnapshot(image);
    TCutOptions one;
    one.Folder = folder / "one";
    // The copy is made before the level and filters are set, and those are then set on both, so
    // the two cuts differ only in folder and worker count.
    TCutOptions many = one;
    many.Folder = folder / "many";
    many.Workers = 4;
    many.CompressionLevel = one.CompressionLevel = 9;
    many.Filters = one.Filters = Imaging::TFilters{Imaging::TFilter::pfSub, Imaging::TFilter::pfPaeth};
    CutIntoTiles(image, 7, 5, one, {});
    CutIntoTiles(image, 7, 5, many, {});

    const auto names = TileTests::FolderEntries(one.Folder);
    ASSERT_EQ(names.size(), 8u * 5u);   // tiles of 4 x 6: 8 columns, 5 rows
    EXPECT_EQ(TileTests::FolderEntries(many.Folder), names);
    for (const auto& name : names)
        EXPECT_EQ(FileBytes(one.Folder / name), FileBytes(many.Folder / name)) << name;
    EXPECT_EQ(TileTests::StoreSnapshot(image), before);
}

TEST(CutIntoTiles, FollowsASymbolicLinkToAFolder)
{
    TempDir folder;
    std::filesystem::create_directory(folder / "real");
    std::filesystem::create_directory_symlink(folder / "real", folder / "link");
    Imaging::TPngImage image;
    TileTests::LoadImage(image, CountingGrey(4, 2));
    TCutOptions options;
    options.Folder = folder / "link";
    // Writing through the link must land in the real folder, not replace the link.
    CutIntoTiles(image, 2, 1, options, {});
    EXPECT_EQ(TileTests::FolderEntries(folder / "real"), (std::vector<std::string>{"1.png", "2.png"}));
}

TEST(CutIntoTiles, RaisesTooSmallBeforeCreatingTheFolder)
{
    TempDir folder;
    Imaging::TPngImage image;
    TileTests::LoadImage(image, CountingGrey(5, 8));
    TCutOptions options;
    options.Folder = folder / "out";
    // Width 5 in 10 columns leaves tiles 0 pixels wide. The error comes before any folder is made,
    // as the check below shows.
    ExpectThrowWithMessage<ETileTooSmall>([&] { CutIntoTiles(image, 10, 8, options, {}); },
                                          Messages::TileTooSmall(5, 8, 10, 8));
    EXPECT_FALSE(std::filesystem::exists(options.Folder));
}

TEST(CutIntoTiles, RaisesEmptyImageForAnImageWithoutHeader)
{
    TempDir folder;
    Imaging::TPngImage image;
    TCutOptions options;
    options.Folder = folder / "out";
    // A fresh image has no header at all, and the cut refuses it before touching the folder.
    ExpectThrowWithMessage<EEmptyImage>([&] { CutIntoTiles(image, 10, 8, options, {}); }, Messages::EmptyImage);
    EXPECT_FALSE(std::filesystem::exists(options.Folder));
}

// Opens whose header is refused leave a header and no pixel store: nothing to cut.
TEST(CutIntoTiles, RaisesEmptyImageForAHeaderWhoseLoadWasRefused)
{
    const struct {
        const char* Name;
        // Thirteen IHDR bytes in PNG order: width and height as big-endian 32-bit values (4 and
        // 2), then bit depth 8, colour type 0, compression, filter and interlace. Each row breaks
        // one field.
        std::vector<std::uint8_t> Header;   // IHDR data
    } refused[] = {
        {"compression 1", {0, 0, 0, 4, 0, 0, 0, 2, 8, 0, 1, 0, 0}},
        {"width 65536", {0, 1, 0, 0, 0, 0, 0, 2, 8, 0, 0, 0, 0}},
        {"interlace 2", {0, 0, 0, 4, 0, 0, 0, 2, 8, 0, 0, 0, 2}},
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.Name);
        TempDir folder;
        Imaging::TPngImage image;
        // A good image is loaded first, so a refused load that kept the old pixels would let the
        // cut run and fail the test.
        TileTests::LoadImage(image, CountingGrey(4, 2));
        EXPECT_ANY_THROW(TileTests::LoadImage(image, TestSupport::PngBuilder().Chunk("IHDR", row.Header).IEND().Bytes()));
        ASSERT_TRUE(image.HeaderPresent());
        TCutOptions options;
        options.Folder = folder / "out";
        ExpectThrowWithMessage<EEmptyImage>([&] { CutIntoTiles(image, 2, 2, options, {}); }, Messages::EmptyImage);
        EXPECT_FALSE(std::filesystem::exists(options.Folder));
    }
}

// More workers than the memory the process may have can hold (here 64 under an address space
// of 384 MiB, where each thread's stack and allocator arena count): the cut runs with those
// that fit, says so in French naming --taches, and writes every tile.
TEST(CutIntoTiles, CutsWithTheWorkersThatFit)
{
    // The test is skipped under a sanitizer, whose own reservations would not fit in the limit.
    if (TestSupport::UnderSanitizer())
        GTEST_SKIP() << "a sanitizer reserves more address space than the limit allows";
    TempDir folder;
    const auto sourceFile = folder / "source.png";
    TestSupport::WriteFileBytes(sourceFile, Noise(600, 400));
    TCutOptions reference;
    reference.Folder = folder / "reference";
    {
        Imaging::TPngImage image;
        image.LoadFromFile(sourceFile.string());
        CutIntoTiles(image, 6, 4, reference, {});
    }
    for (const bool bands : {false, true}) {
        SCOPED_TRACE(bands ? "bands" : "whole picture");
        const auto out = folder / (bands ? "bands" : "whole");
        const auto notes = folder / (bands ? "bands.txt" : "whole.txt");
        // Buffered output is flushed so the child cannot print it a second time.
        std::fflush(nullptr);
        // The limit is set only in a forked child, so the test process keeps its full address
        // space.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const rlimit limit{384ull << 20, 384ull << 20};
            if (::setrlimit(RLIMIT_AS, &limit) != 0)
                ::_exit(77);
            try {
                Imaging::TPngImage image;
                TCutOptions options;
                options.Folder = out;
                options.Workers = 64;
                std::string said;
                // Notes are gathered in the child's memory and written to a file, the only way the
                // parent can see them.
                options.Note = [&](const std::string& note) { said += note + "\n"; };
                if (bands) {
                    CutFileInBands(sourceFile.string(), 6, 4, options, {});
                } else {
                    image.LoadFromFile(sourceFile.string());
                    CutIntoTiles(image, 6, 4, options, {});
                }
                TestSupport::WriteFileBytes(notes, std::vector<std::uint8_t>(said.begin(), said.end()));
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 77)
            GTEST_SKIP() << "the address space cannot be limited here";
        ASSERT_EQ(WEXITSTATUS(status), 0) << "the cut failed";
        const auto said = TestSupport::ReadFileBytes(notes);
        const std::string text(said.begin(), said.end());
        EXPECT_EQ(text.rfind("Remarque : ", 0), 0u) << text;
        // The expected figure is 24, not the 64 asked, and 24 matches the 6 x 4 tiles of the grid.
        EXPECT_NE(text.find("au lieu de 24"), std::string::npos) << text;
        EXPECT_NE(text.find("--taches"), std::string::npos) << text;
        // The reference was cut with one worker and no limit, so a reduced worker count must still
        // give identical tiles.
        const auto names = TileTests::FolderEntries(reference.Folder);
        ASSERT_EQ(TileTests::FolderEntries(out), names);
        for (const auto& name : names)
            EXPECT_EQ(FileBytes(out / name), FileBytes(reference.Folder / name)) << name;
    }
}
