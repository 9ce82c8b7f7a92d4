// Cutting a file band by band (CutFileInBands): the same files as a whole-picture cut with one
// worker, whatever the colour type, the grid, the workers and the chunks after the image data;
// faults known from the header reported before the image data; the grid with edges; and a
// picture far larger than the memory the cut may use. Its failures, beside the whole-picture
// cut's, are the table of CutFailureTest.cpp.
#include "TileCutter/TileCutter.h"

#include "Imaging/PNGImage/i18n/fr/PngMessages.h"
#include "Platform/SysUtils.h"
#include "Support/PngBuilder.h"
#include "Support/TallPicture.h"
#include "Support/TestSupport.h"
#include "TileReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace TileCutter;
using TestSupport::ExpectThrowWithMessage;
using TestSupport::TBytes;
using TestSupport::TempDir;

namespace {

std::vector<std::uint8_t> FileBytes(const std::filesystem::path& file)
{
    return TestSupport::ReadFileBytes(file);
}

std::filesystem::path WriteSource(const std::filesystem::path& folder, const std::vector<std::uint8_t>& bytes)
{
    const auto file = folder / "source.png";
    TestSupport::WriteFileBytes(file, bytes);
    return file;
}

// The files of the reference cut: the file loaded whole, then cut by one thread.
void ReferenceCut(const std::filesystem::path& file, int columns, int rows, const std::filesystem::path& folder,
                  bool edges = false)
{
    Imaging::TPngImage whole;
    whole.LoadFromFile(file.string());
    TCutOptions options;
    options.Folder = folder;
    options.Edges = edges;
    CutIntoTiles(whole, columns, rows, options, {});
}

void ExpectSameFolders(const std::filesystem::path& folder, const std::filesystem::path& reference)
{
    SCOPED_TRACE(folder.filename().string());
    const auto names = TileTests::FolderEntries(reference);
    ASSERT_FALSE(names.empty());
    ASSERT_EQ(TileTests::FolderEntries(folder), names);
    for (const auto& entry : names)
        EXPECT_EQ(FileBytes(folder / entry), FileBytes(reference / entry)) << entry;
}

// The tiles a cut published, as its status said: each once, in order, on the calling thread,
// never more than were made.
void Published(const std::string& file, int columns, int rows, const TCutOptions& options, std::vector<int>& reported)
{
    const auto caller = std::this_thread::get_id();
    CutFileInBands(file, columns, rows, options, [&](const TCutStatus& status) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        EXPECT_LE(status.Published, status.Made);
        if (status.Published > int(reported.size())) {
            EXPECT_EQ(status.Published, int(reported.size()) + 1);
            reported.push_back(status.Published);
        }
    });
}

std::vector<int> CutInBands(const std::filesystem::path& file, int columns, int rows, const TCutOptions& options)
{
    std::vector<int> reported;
    Published(file.string(), columns, rows, options, reported);
    return reported;
}

// The same cut of the file's bytes read through a FIFO, written by another thread as it is read.
std::vector<int> CutThroughAPipe(const std::filesystem::path& file, int columns, int rows, const TCutOptions& options)
{
    const auto fifo = file.parent_path() / "pipe.png";
    std::filesystem::remove(fifo);
    if (::mkfifo(fifo.c_str(), 0600) != 0)
        throw std::runtime_error("mkfifo");
    const std::vector<std::uint8_t> bytes = FileBytes(file);
    std::thread writer([&] {
        if (std::FILE* out = std::fopen(fifo.c_str(), "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), out);
            std::fclose(out);
        }
    });
    std::vector<int> reported;
    try {
        Published(fifo.string(), columns, rows, options, reported);
    } catch (...) {
        writer.join();
        throw;
    }
    writer.join();
    return reported;
}

std::vector<int> OneTo(int n)
{
    std::vector<int> numbers;
    for (int k = 1; k <= n; ++k)
        numbers.push_back(k);
    return numbers;
}

// Grey 8-bit scanlines (filter None) of an image whose pixel (x, y) is x + 3 y, deflated and
// cut into IDAT chunks of 300 bytes; the CRC of the IDAT chunk badChunk (if any) is wrong.
std::vector<std::uint8_t> ManyIdatGrey(int width, int height, int badChunk)
{
    TBytes raw;
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        for (int x = 0; x < width; ++x)
            raw.push_back(std::uint8_t(x + 3 * y));
    }
    const TBytes zlib = TestSupport::Deflate(raw, 0);
    TestSupport::PngBuilder builder;
    builder.IHDR(std::uint32_t(width), std::uint32_t(height), 8, 0);
    int n = 0;
    for (std::size_t at = 0; at < zlib.size(); at += 300, ++n) {
        const TBytes piece(zlib.begin() + std::ptrdiff_t(at), zlib.begin() + std::ptrdiff_t(std::min(at + 300, zlib.size())));
        builder.Chunk("IDAT", piece, n == badChunk ? 1u : 0u);
    }
    return builder.IEND().Bytes();
}

} // namespace

// Every colour type and bit depth, straight; grids whose tile height does not divide the
// picture's (bands of 6 rows over 32, the last 2 rows in no tile), one row of tiles, one tile
// per band; one and several workers; interlaced files (cut whole) among them.
TEST(CutFileInBands, WritesTheFilesOfAWholePictureCut)
{
    const char* const files[] = {"basn0g01.png", "basn0g02.png", "basn0g04.png", "basn0g08.png", "basn0g16.png",
                                 "basn2c08.png", "basn2c16.png", "basn3p01.png", "basn3p02.png", "basn3p04.png",
                                 "basn3p08.png", "basn4a08.png", "basn4a16.png", "basn6a08.png", "basn6a16.png",
                                 "tbrn2c08.png", "tbbn0g04.png", "tbwn3p08.png", "tp1n3p08.png", "g03n2c08.png",
                                 "g10n3p04.png", "basi2c08.png", "basi3p02.png", "basi6a16.png"};
    struct TGridCase {
        int Columns, Rows;
    };
    const TGridCase grids[] = {{7, 5}, {3, 1}, {1, 32}};
    for (const char* name : files)
        for (const TGridCase& grid : grids) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(grid.Columns) + "x" + std::to_string(grid.Rows));
            TempDir folder;
            const auto file = TileTests::SuiteFile(name);
            ReferenceCut(file, grid.Columns, grid.Rows, folder / "reference");
            const int total = int(TileTests::FolderEntries(folder / "reference").size());
            for (const int workers : {1, 3}) {
                TCutOptions options;
                options.Folder = folder / ("bands" + std::to_string(workers));
                options.Workers = workers;
                EXPECT_EQ(CutInBands(file, grid.Columns, grid.Rows, options), OneTo(total));
                ExpectSameFolders(options.Folder, folder / "reference");
            }
            // Through a pipe: the same files.
            const auto copy = folder / "source.png";
            std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing);
            TCutOptions options;
            options.Folder = folder / "piped";
            options.Workers = 3;
            EXPECT_EQ(CutThroughAPipe(copy, grid.Columns, grid.Rows, options), OneTo(total));
            ExpectSameFolders(options.Folder, folder / "reference");
        }
}

TEST(CutFileInBands, WritesTheFilesOfAWholePictureCutOfAPhotograph)
{
    TempDir folder;
    const auto file = TestSupport::FixturePath("photos", "kodim23.png");
    ReferenceCut(file, 10, 7, folder / "reference");   // 76 x 73 tiles, bands of 73 rows
    for (const int workers : {1, 2}) {
        TCutOptions options;
        options.Folder = folder / ("bands" + std::to_string(workers));
        options.Workers = workers;
        EXPECT_EQ(CutInBands(file, 10, 7, options), OneTo(70));
        ExpectSameFolders(options.Folder, folder / "reference");
    }
}

// Grid and folder faults are those of the whole-picture cut, reported as soon as the header is
// read: before a damaged file's image data are met, and with no folder left behind.
TEST(CutFileInBands, ReportsGridAndFolderFaultsAsTheCutDoes)
{
    TempDir folder;
    const auto file = WriteSource(folder.Path(), ManyIdatGrey(30, 24, -1));
    TCutOptions options;
    options.Workers = 2;
    options.Folder = folder / "out";
    EXPECT_THROW(CutInBands(file, 31, 2, options), ETileTooSmall);
    EXPECT_FALSE(std::filesystem::exists(options.Folder));

    const auto damaged = folder / "damaged.png";
    TestSupport::WriteFileBytes(damaged, ManyIdatGrey(30, 24, 0));
    EXPECT_THROW(CutInBands(damaged, 31, 2, options), ETileTooSmall);
    options.Folder = folder / "new";
    EXPECT_THROW(CutInBands(damaged, 2, 2, options), Imaging::EPngInvalidCRC);
    EXPECT_FALSE(std::filesystem::exists(options.Folder));
}

// With edges the last column and the last row of tiles reach the picture's edges: every pixel
// of the source is in exactly one tile, at its place (checked with libpng on both sides, on
// sources without gamma, whose tiles hold the file's samples).
TEST(CutFileInBands, EdgesKeepEveryPixel)
{
    std::mt19937 random(18);
    for (const int colorType : {6, 2, 0, 4}) {
        SCOPED_TRACE("colour type " + std::to_string(colorType));
        const int channels = colorType == 6 ? 4 : colorType == 2 ? 3 : colorType == 4 ? 2 : 1;
        std::vector<std::uint8_t> samples(std::size_t(33 * 32 * channels));
        for (auto& sample : samples)
            sample = std::uint8_t(random());
        TempDir folder;
        const auto file = WriteSource(folder.Path(), TileTests::MakePng(33, 32, 8, colorType, samples));
        const TileTests::TRawImage source = TileTests::ReadRaw(file);
        for (const int workers : {1, 2}) {
            SCOPED_TRACE("workers " + std::to_string(workers));
            TCutOptions options;
            options.Folder = folder / ("cut" + std::to_string(workers));
            options.Workers = workers;
            options.Edges = true;
            // 33 / 5 = 6: columns of 6, 6, 6, 6, 9 pixels; 32 / 3 = 10: rows of 10, 10, 12.
            ASSERT_EQ(CutInBands(file, 5, 3, options), OneTo(15));
            const int lefts[] = {0, 6, 12, 18, 24, 33};
            const int tops[] = {0, 10, 20, 32};
            for (int k = 1; k <= 15; ++k) {
                const int column = (k - 1) / 3, row = (k - 1) % 3;
                const TileTests::TRawImage tile = TileTests::ReadRaw(options.Folder / (std::to_string(k) + ".png"));
                ASSERT_EQ(tile.Width, lefts[column + 1] - lefts[column]) << k;
                ASSERT_EQ(tile.Height, tops[row + 1] - tops[row]) << k;
                // Colour samples equal; grey and RGB tiles gain an opaque alpha.
                const bool addedAlpha = colorType == 0 || colorType == 2;
                for (int y = 0; y < tile.Height; ++y)
                    for (int x = 0; x < tile.Width; ++x)
                        for (int c = 0; c < tile.Channels; ++c) {
                            const bool alpha = addedAlpha && c == tile.Channels - 1;
                            const int expected = alpha ? 255 : source.At(lefts[column] + x, tops[row] + y, c);
                            ASSERT_EQ(tile.At(x, y, c), expected) << "tile " << k << " at " << x << "," << y;
                        }
            }
        }
        // The whole-picture cut with edges gives the same files.
        ReferenceCut(file, 5, 3, folder / "reference", true);
        ExpectSameFolders(folder / "cut2", folder / "reference");
    }
    // Palettes, packed and 16-bit samples, interlaced files: the files of the whole-picture cut.
    for (const char* name : {"basn3p04.png", "basn0g02.png", "basn2c16.png", "tbrn2c08.png", "basi4a08.png"}) {
        SCOPED_TRACE(name);
        TempDir folder;
        const auto file = TileTests::SuiteFile(name);
        ReferenceCut(file, 5, 3, folder / "reference", true);
        TCutOptions options;
        options.Folder = folder / "cut";
        options.Workers = 2;
        options.Edges = true;
        ASSERT_EQ(CutInBands(file, 5, 3, options), OneTo(15));
        ExpectSameFolders(options.Folder, folder / "reference");
    }
}

// --- Chunks after the image data --------------------------------------------------------------

namespace {

// A 24 x 20 RGB image of a few colours, (100, 50, 200) among them, with the chunks given before and
// after its image data.
TBytes RgbWithChunks(const std::vector<std::pair<std::string, TBytes>>& before,
                     const std::vector<std::pair<std::string, TBytes>>& after)
{
    TBytes raw;
    for (int y = 0; y < 20; ++y) {
        raw.push_back(0);
        for (int x = 0; x < 24; ++x) {
            const bool keyed = (x + y) % 3 == 0;
            raw.push_back(keyed ? 100 : std::uint8_t(40 + x));
            raw.push_back(keyed ? 50 : std::uint8_t(10 * y));
            raw.push_back(200);
        }
    }
    TestSupport::PngBuilder builder;
    builder.IHDR(24, 20, 8, 2);
    for (const auto& [type, data] : before)
        builder.Chunk(type, data);
    builder.IDAT(raw);
    for (const auto& [type, data] : after)
        builder.Chunk(type, data);
    return builder.IEND().Bytes();
}

// A 24 x 20 palette image of 4 colours, 2 bits, with a tRNS chunk after its image data.
TBytes PaletteWithTableAfterData()
{
    TBytes raw;
    for (int y = 0; y < 20; ++y) {
        raw.push_back(0);
        for (int x = 0; x < 24; x += 4)
            raw.push_back(std::uint8_t((x / 4 + y) % 4 * 0x55 ^ 0x1B));
    }
    return TestSupport::PngBuilder()
        .IHDR(24, 20, 2, 3)
        .Chunk("PLTE", {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255})
        .IDAT(raw)
        .Chunk("tRNS", {0, 128, 255})
        .IEND()
        .Bytes();
}

const TBytes Key{0, 100, 0, 50, 0, 200};
const TBytes GammaOne{0, 0x01, 0x86, 0xA0};   // 1.0: a table far from the identity

} // namespace

// Chunks after the image data never change how the picture is described (a tRNS there is
// ignored for the pixels, as libpng does; a gAMA there leaves the tables alone): the banded cut,
// by name and through a pipe, gives the files of the whole-picture cut of the loaded file, with
// 1 and 3 workers; and the tiles are those of the same picture without the late chunks.
TEST(CutAfterTheImageData, ChunksAfterTheDataChangeNothing)
{
    struct TCase {
        const char* Name;
        TBytes File;
        TBytes Plain;   // the same picture without what follows the image data
    };
    const TCase cases[] = {
        {"key after the data", RgbWithChunks({}, {{"tRNS", Key}}), RgbWithChunks({}, {})},
        {"fixture: key after the data", FileBytes(TestSupport::FixturePath("after-data", "rgb-key-after-idat.png")), {}},
        {"gamma after the data, key before", RgbWithChunks({{"tRNS", Key}}, {{"gAMA", GammaOne}}),
         RgbWithChunks({{"tRNS", Key}}, {})},
        {"gamma and key after the data", RgbWithChunks({}, {{"gAMA", GammaOne}, {"tRNS", Key}}), RgbWithChunks({}, {})},
        {"palette table after the data", PaletteWithTableAfterData(), {}},
        {"nothing after the data", RgbWithChunks({{"gAMA", GammaOne}, {"tRNS", Key}}, {}), {}},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        TempDir folder;
        const auto file = WriteSource(folder.Path(), test.File);
        ReferenceCut(file, 4, 3, folder / "whole");
        ASSERT_EQ(TileTests::FolderEntries(folder / "whole").size(), 12u);
        if (!test.Plain.empty()) {
            const auto plain = folder / "plain.png";
            TestSupport::WriteFileBytes(plain, test.Plain);
            ReferenceCut(plain, 4, 3, folder / "plain");
            ExpectSameFolders(folder / "whole", folder / "plain");
        }
        for (const int workers : {1, 3}) {
            TCutOptions options;
            options.Workers = workers;
            options.Folder = folder / ("bands" + std::to_string(workers));
            EXPECT_EQ(CutInBands(file, 4, 3, options), OneTo(12));
            ExpectSameFolders(options.Folder, folder / "whole");
            options.Folder = folder / ("piped" + std::to_string(workers));
            EXPECT_EQ(CutThroughAPipe(file, 4, 3, options), OneTo(12));
            ExpectSameFolders(options.Folder, folder / "whole");
        }
    }
}

// An interlaced picture is cut from the whole store while the reader still adds the chunks that
// follow the image data to the picture's chunk list: the workers must not read that list (its
// storage moves as it grows). 30,000 text chunks after the data, 1,024 tiles, 3 workers: the
// files of the same picture without them. (Looking the header up in that list from a worker
// crashed now and then, on a pointer read from the list's freed storage.)
TEST(CutAfterTheImageData, WorkersCutAnInterlacedPictureWhileItsLastChunksArrive)
{
    TempDir folder;
    const auto plain = TestSupport::FixturePath("pngsuite", "basi6a08.png");
    TBytes bytes = TestSupport::ReadFileBytes(plain);
    bytes.erase(bytes.end() - 12, bytes.end());   // its IEND
    TestSupport::PngBuilder tail(false);
    for (int n = 0; n < 30000; ++n)
        tail.Chunk("tEXt", {'k', 0, 'v'});
    tail.IEND();
    bytes.insert(bytes.end(), tail.Bytes().begin(), tail.Bytes().end());
    const auto file = WriteSource(folder.Path(), bytes);
    ReferenceCut(plain, 32, 32, folder / "plain");
    TCutOptions options;
    options.Workers = 3;
    options.Folder = folder / "bands";
    EXPECT_EQ(CutInBands(file, 32, 32, options), OneTo(1024));
    ExpectSameFolders(options.Folder, folder / "plain");
}

// 8-bit RGB under a gamma of 1.0, where file samples 250 and 251 both become 253 in the store,
// with the transparent colour 250: before the image data it keys the pixels of 250 only; after
// them it is ignored (as libpng ignores it): nothing is transparent, in the loaded picture, in
// its drawing's transparency mode, and in the tiles of either feed (checked with libpng).
TEST(CutAfterTheImageData, ALateKeyUnderAGammaKeysNothing)
{
    const auto picture = [](bool keyAfter) {
        TBytes raw;
        for (int y = 0; y < 4; ++y) {
            raw.push_back(0);
            for (int x = 0; x < 8; ++x)
                for (int c = 0; c < 3; ++c)
                    raw.push_back(x % 2 == 0 ? 250 : 251);
        }
        const TBytes key{0, 250, 0, 250, 0, 250};
        TestSupport::PngBuilder builder;
        builder.IHDR(8, 4, 8, 2).Chunk("gAMA", GammaOne);
        if (!keyAfter)
            builder.Chunk("tRNS", key);
        builder.IDAT(raw);
        if (keyAfter)
            builder.Chunk("tRNS", key);
        return builder.IEND().Bytes();
    };
    for (const bool keyAfter : {false, true}) {
        SCOPED_TRACE(keyAfter ? "key after the data" : "key before the data");
        TempDir folder;
        const auto file = WriteSource(folder.Path(), picture(keyAfter));
        Imaging::TPngImage loaded;
        loaded.LoadFromFile(file.string());
        EXPECT_EQ(loaded.TransparencyMode(),
                  keyAfter ? Imaging::TPNGTransparencyMode::ptmNone : Imaging::TPNGTransparencyMode::ptmBit);
        ReferenceCut(file, 2, 1, folder / "whole");
        for (const int workers : {1, 3}) {
            TCutOptions options;
            options.Workers = workers;
            options.Folder = folder / ("bands" + std::to_string(workers));
            EXPECT_EQ(CutInBands(file, 2, 1, options), OneTo(2));
            ExpectSameFolders(options.Folder, folder / "whole");
        }
        for (int k = 1; k <= 2; ++k) {
            const TileTests::TRawImage tile = TileTests::ReadRaw(folder / "whole" / (std::to_string(k) + ".png"));
            ASSERT_EQ(tile.Channels, 4);
            for (int y = 0; y < tile.Height; ++y)
                for (int x = 0; x < tile.Width; ++x)
                    EXPECT_EQ(tile.At(x, y, 3), keyAfter || x % 2 == 1 ? 255 : 0) << k << ": " << x << "," << y;
        }
    }
}

// --- A picture larger than the memory the cut may use -----------------------------------------

namespace {

constexpr int BigWidth = 20000;
constexpr int BigHeight = 30000;

} // namespace

// 20000 x 30000 RGBA (2.4 GB of samples) cut 10 x 100 (bands of 300 rows, 24 MB each) in a
// process whose address space is limited to 512 MiB; every tile is then checked against its
// rectangle of the picture.
TEST(CutFileInBands, CutsAPictureLargerThanTheMemoryItMayUse)
{
    if (TestSupport::UnderSanitizer())
        GTEST_SKIP() << "a sanitizer reserves more address space than the limit allows";
    TempDir folder;
    const auto file = folder / "big.png";
    ASSERT_TRUE(TallPicture::Write(file.string(), BigWidth, BigHeight));
    ASSERT_LT(std::filesystem::file_size(file), 64u << 20);
    const auto out = folder / "cut";

    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit limit{512ull << 20, 512ull << 20};
        if (::setrlimit(RLIMIT_AS, &limit) != 0)
            ::_exit(77);
        try {
            TCutOptions options;
            options.Folder = out;
            options.Workers = 2;
            options.CompressionLevel = 1;
            CutFileInBands(file.string(), 10, 100, options, {});
        } catch (const Platform::Exception& error) {
            std::fprintf(stderr, "%s\n", error.Message().c_str());
            ::_exit(1);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s\n", error.what());
            ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the cut died (signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << ")";
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "the address space cannot be limited here";
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the cut failed under the limit";

    ASSERT_EQ(TileTests::FolderEntries(out).size(), 1000u);
    for (int k = 1; k <= 1000; ++k) {
        const int column = (k - 1) / 100, row = (k - 1) % 100;
        const TileTests::TRawImage tile = TileTests::ReadRaw(out / (std::to_string(k) + ".png"));
        ASSERT_EQ(tile.Width, 2000);
        ASSERT_EQ(tile.Height, 300);
        ASSERT_EQ(tile.Channels, 4);
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 2000; ++x) {
                const auto pixel = TallPicture::Pixel(2000 * column + x, 300 * row + y);
                for (int c = 0; c < 4; ++c)
                    if (tile.At(x, y, c) != pixel[std::size_t(c)])
                        FAIL() << "tile " << k << " differs at " << x << "," << y;
            }
    }
}
