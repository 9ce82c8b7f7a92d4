// The whole cut: files and numbering, cutting again, workers, progress, and the faults of the
// output folder (not writable, full, taken by a file), each ending with a clear French message.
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

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace TileCutter;
using TestSupport::ExpectThrowWithMessage;
using TestSupport::TempDir;

namespace {

std::filesystem::path TileFile(const std::filesystem::path& folder, int k)
{
    return folder / (std::to_string(k) + ".png");
}

// A grey image whose pixel (x, y) is 16 y + x, so every tile's first pixel says where it lies.
std::vector<std::uint8_t> CountingGrey(int width, int height)
{
    std::vector<std::uint8_t> rows;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            rows.push_back(std::uint8_t(16 * y + x));
    return TileTests::MakePng(width, height, 8, 0, rows);
}

// RGB noise: tiles that do not compress, to fill a small disk quickly.
std::vector<std::uint8_t> Noise(int width, int height)
{
    std::mt19937 random(1234);
    std::vector<std::uint8_t> rows(std::size_t(width) * std::size_t(height) * 3);
    for (auto& byte : rows)
        byte = std::uint8_t(random());
    return TileTests::MakePng(width, height, 8, 2, rows);
}

std::vector<std::uint8_t> FileBytes(const std::filesystem::path& file)
{
    return TestSupport::ReadFileBytes(file);
}

// A small file system mounted for one test (root only: permissions do not stop root).
class TMount {
public:
    TMount(const std::filesystem::path& where, const std::string& options, unsigned long flags)
        : fWhere(where)
    {
        std::filesystem::create_directories(where);
        fMounted = ::mount("tmpfs", where.c_str(), "tmpfs", flags, options.c_str()) == 0;
    }
    ~TMount()
    {
        if (fMounted)
            ::umount2(fWhere.c_str(), MNT_DETACH);
    }
    TMount(const TMount&) = delete;
    TMount& operator=(const TMount&) = delete;
    bool Mounted() const { return fMounted; }

private:
    std::filesystem::path fWhere;
    bool fMounted = false;
};

std::string Reason(int error)
{
    return Platform::SystemErrorText(error);
}

} // namespace

TEST(CutIntoTiles, NumbersFilesDownEachColumnFirst)
{
    TempDir folder;
    Imaging::TPngImage image;
    TileTests::LoadImage(image, CountingGrey(6, 4));
    TCutOptions options;
    options.Folder = folder / "out";
    CutIntoTiles(image, 3, 2, options, {});

    EXPECT_EQ(TileTests::FolderEntries(options.Folder),
              (std::vector<std::string>{"1.png", "2.png", "3.png", "4.png", "5.png", "6.png"}));
    // Tile k's top-left pixel is source pixel (2 column, 2 row), i.e. 32 row + 2 column.
    const int firstPixel[] = {0x00, 0x20, 0x02, 0x22, 0x04, 0x24};
    for (int k = 1; k <= 6; ++k) {
        const auto tile = TileTests::ReadRaw(TileFile(options.Folder, k));
        EXPECT_EQ(tile.At(0, 0, 0), firstPixel[k - 1]) << "tile " << k;
        EXPECT_EQ(tile.At(1, 1, 0), firstPixel[k - 1] + 0x11) << "tile " << k;
    }
}

TEST(CutIntoTiles, ReportsProgressInTileOrderOnTheCallingThread)
{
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
    const auto oldThird = FileBytes(TileFile(options.Folder, 3));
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
    const auto before = TileTests::StoreSnapshot(image);
    TCutOptions one;
    one.Folder = folder / "one";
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
    ExpectThrowWithMessage<EEmptyImage>([&] { CutIntoTiles(image, 10, 8, options, {}); }, Messages::EmptyImage);
    EXPECT_FALSE(std::filesystem::exists(options.Folder));
}

// Opens whose header is refused leave a header and no pixel store: nothing to cut.
TEST(CutIntoTiles, RaisesEmptyImageForAHeaderWhoseLoadWasRefused)
{
    const struct {
        const char* Name;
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
        TileTests::LoadImage(image, CountingGrey(4, 2));
        EXPECT_ANY_THROW(TileTests::LoadImage(image, TestSupport::PngBuilder().Chunk("IHDR", row.Header).IEND().Bytes()));
        ASSERT_TRUE(image.HeaderPresent());
        TCutOptions options;
        options.Folder = folder / "out";
        ExpectThrowWithMessage<EEmptyImage>([&] { CutIntoTiles(image, 2, 2, options, {}); }, Messages::EmptyImage);
        EXPECT_FALSE(std::filesystem::exists(options.Folder));
    }
}

TEST(CutIntoTiles, RefusesAFolderNameTakenByAFile)
{
    TempDir folder;
    TestSupport::WriteFileBytes(folder / "out", {'x'});
    Imaging::TPngImage image;
    TileTests::LoadImage(image, CountingGrey(4, 2));
    TCutOptions options;
    options.Folder = folder / "out";
    ExpectThrowWithMessage<EFolderError>(
        [&] { CutIntoTiles(image, 2, 1, options, {}); },
        "Impossible de créer le dossier " + options.Folder.string() + " : un fichier de ce nom existe déjà");
    EXPECT_EQ(FileBytes(folder / "out"), std::vector<std::uint8_t>{'x'});
    EXPECT_EQ(TileTests::FolderEntries(folder.Path()), std::vector<std::string>{"out"});
}

// A tile whose name is taken by a folder cannot be written; the tiles before it stay, and
// neither it nor a temporary file is left.
TEST(CutIntoTiles, StopsAtATileThatCannotBeWritten)
{
    for (int workers : {1, 3}) {
        SCOPED_TRACE("workers " + std::to_string(workers));
        TempDir folder;
        const auto out = folder / "out";
        std::filesystem::create_directories(out / "3.png" / "inside");
        Imaging::TPngImage image;
        TileTests::LoadImage(image, CountingGrey(12, 4));
        const auto before = TileTests::StoreSnapshot(image);
        TCutOptions options;
        options.Folder = out;
        options.Workers = workers;
        std::vector<int> reported;
        ExpectThrowWithMessage<ETileWriteError>(
            [&] { CutIntoTiles(image, 6, 1, options, [&](int k, int) { reported.push_back(k); }); },
            Messages::TileWriteFailed(out / "3.png", Reason(EISDIR)));
        EXPECT_EQ(reported, (std::vector<int>{1, 2}));
        const auto entries = TileTests::FolderEntries(out);
        for (const auto& name : entries)
            EXPECT_TRUE(name == "1.png" || name == "2.png" || name == "3.png" || name == "4.png" ||
                        name == "5.png" || name == "6.png")
                << "left behind: " << name;
        EXPECT_TRUE(std::filesystem::is_directory(out / "3.png" / "inside"));
        // Tiles after the failing one that workers had finished are not kept: no holes.
        EXPECT_EQ(entries, (std::vector<std::string>{"1.png", "2.png", "3.png"}));
        EXPECT_EQ(TileTests::StoreSnapshot(image), before);
    }
}

struct TDiskFault {
    const char* Name;
    std::string MountOptions;
    unsigned long Flags;
    int Workers;
    int Error;               // the system's reason expected in the message
    bool FolderInside;       // the output folder must be created inside the mount
};

std::string FaultName(const testing::TestParamInfo<TDiskFault>& fault)
{
    return fault.param.Name;
}

class CutFaults : public testing::TestWithParam<TDiskFault> {};

// Disk full and read-only file systems, on a tmpfs mounted for the test. Every tile on disk
// afterwards is byte for byte the tile of an undisturbed cut; the failing tile and the
// temporary files are gone; the source is unchanged.
TEST_P(CutFaults, EndWithAClearMessageAndKeepFinishedTiles)
{
    const TDiskFault& fault = GetParam();
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    TempDir folder;
    const auto disk = folder / "disk";
    TMount mount(disk, fault.MountOptions, fault.Flags);
    if (!mount.Mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here: " << Reason(errno);

    Imaging::TPngImage image;
    TileTests::LoadImage(image, Noise(192, 192));
    const auto before = TileTests::StoreSnapshot(image);
    TCutOptions reference;
    reference.Folder = folder / "reference";
    CutIntoTiles(image, 4, 4, reference, {});

    TCutOptions options;
    options.Folder = fault.FolderInside ? disk / "out" : disk;
    options.Workers = fault.Workers;
    int failed = 0;
    try {
        CutIntoTiles(image, 4, 4, options, {});
        ADD_FAILURE() << "no exception raised";
    } catch (const ETileWriteError& error) {
        const std::string message = error.Message();
        const std::string head = "Impossible d'écrire la case ";
        ASSERT_EQ(message.rfind(head, 0), 0u) << message;
        failed = std::stoi(message.substr(head.size()));
        EXPECT_EQ(message, Messages::TileWriteFailed(TileFile(options.Folder, failed), Reason(fault.Error)));
    } catch (const EFolderError& error) {
        EXPECT_TRUE(fault.FolderInside);
        EXPECT_EQ(error.Message(), Messages::FolderFailed(options.Folder, Reason(fault.Error)));
        EXPECT_FALSE(std::filesystem::exists(options.Folder));
    }
    if (failed > 0) {
        for (int k = 1; k < failed; ++k)
            EXPECT_TRUE(std::filesystem::exists(TileFile(options.Folder, k))) << "tile " << k;
        EXPECT_FALSE(std::filesystem::exists(TileFile(options.Folder, failed)));
        for (const auto& name : TileTests::FolderEntries(options.Folder)) {
            ASSERT_TRUE(std::filesystem::exists(reference.Folder / name)) << "left behind: " << name;
            EXPECT_EQ(FileBytes(options.Folder / name), FileBytes(reference.Folder / name)) << name;
        }
        EXPECT_EQ(TileTests::FolderEntries(options.Folder).size(), std::size_t(failed - 1));
    }
    EXPECT_EQ(TileTests::StoreSnapshot(image), before);
}

INSTANTIATE_TEST_SUITE_P(
    SmallDisks, CutFaults,
    testing::Values(TDiskFault{"Full", "size=32k", 0, 1, ENOSPC, false},
                    TDiskFault{"FullWithWorkers", "size=32k", 0, 3, ENOSPC, false},
                    TDiskFault{"ReadOnly", "size=32k", MS_RDONLY, 1, EROFS, false},
                    TDiskFault{"ReadOnlyWithWorkers", "size=32k", MS_RDONLY, 2, EROFS, false},
                    TDiskFault{"ReadOnlyNewFolder", "size=32k", MS_RDONLY, 1, EROFS, true}),
    FaultName);

// Not root: the same fault through permissions.
TEST(CutIntoTiles, ReportsAFolderWithoutWritePermission)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders; the tmpfs cases cover this";
    TempDir folder;
    const auto out = folder / "out";
    std::filesystem::create_directory(out);
    std::filesystem::permissions(out, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    Imaging::TPngImage image;
    TileTests::LoadImage(image, CountingGrey(4, 2));
    TCutOptions options;
    options.Folder = out;
    ExpectThrowWithMessage<ETileWriteError>([&] { CutIntoTiles(image, 2, 1, options, {}); },
                                            Messages::TileWriteFailed(out / "1.png", Reason(EACCES)));
    EXPECT_TRUE(TileTests::FolderEntries(out).empty());
}

// --- Reading and cutting at once ------------------------------------------------------------

namespace {

std::filesystem::path WriteSource(const std::filesystem::path& folder, const std::vector<std::uint8_t>& bytes)
{
    const auto file = folder / "source.png";
    TestSupport::WriteFileBytes(file, bytes);
    return file;
}

// Grey 8-bit scanlines (filter None) of an image whose pixel (x, y) is x + 3 y, deflated and
// cut into IDAT chunks of 300 bytes; the CRC of the IDAT chunk badChunk (if any) is wrong.
std::vector<std::uint8_t> ManyIdatGrey(int width, int height, int badChunk)
{
    TestSupport::TBytes raw;
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        for (int x = 0; x < width; ++x)
            raw.push_back(std::uint8_t(x + 3 * y));
    }
    const TestSupport::TBytes zlib = TestSupport::Deflate(raw, 0);
    TestSupport::PngBuilder builder;
    builder.IHDR(std::uint32_t(width), std::uint32_t(height), 8, 0);
    int n = 0;
    for (std::size_t at = 0; at < zlib.size(); at += 300, ++n) {
        const TestSupport::TBytes piece(zlib.begin() + std::ptrdiff_t(at),
                                        zlib.begin() + std::ptrdiff_t(std::min(at + 300, zlib.size())));
        builder.Chunk("IDAT", piece, n == badChunk ? 1u : 0u);
    }
    return builder.IEND().Bytes();
}

} // namespace

// Straight files start their tiles while they are read, interlaced ones after; either way the
// files are those of a load followed by a one-thread cut, reported in order.
TEST(LoadAndCutIntoTiles, WritesTheFilesOfALoadFollowedByACut)
{
    for (const char* name : {"basn6a16.png", "basn3p04.png", "basn0g01.png", "tbrn2c08.png", "basi2c08.png"}) {
        SCOPED_TRACE(name);
        TempDir folder;
        Imaging::TPngImage loaded;
        loaded.LoadFromFile(TileTests::SuiteFile(name).string());
        TCutOptions reference;
        reference.Folder = folder / "reference";
        CutIntoTiles(loaded, 7, 5, reference, {});

        TCutOptions options;
        options.Folder = folder / "cut";
        options.Workers = 3;
        Imaging::TPngImage image;
        std::vector<int> reported;
        const auto caller = std::this_thread::get_id();
        LoadAndCutIntoTiles(image, TileTests::SuiteFile(name).string(), 7, 5, options, [&](int k, int total) {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            EXPECT_EQ(total, 40);
            reported.push_back(k);
        });
        ASSERT_EQ(reported.size(), 40u);
        for (int k = 1; k <= 40; ++k)
            EXPECT_EQ(reported[std::size_t(k - 1)], k);
        const auto names = TileTests::FolderEntries(reference.Folder);
        ASSERT_EQ(TileTests::FolderEntries(options.Folder), names);
        for (const auto& entry : names)
            EXPECT_EQ(FileBytes(options.Folder / entry), FileBytes(reference.Folder / entry)) << entry;
        EXPECT_EQ(TileTests::StoreSnapshot(image), TileTests::StoreSnapshot(loaded));
    }
}

TEST(LoadAndCutIntoTiles, CutsABigStraightFileWithManyChunksLikeOneThread)
{
    TempDir folder;
    const auto file = WriteSource(folder.Path(), ManyIdatGrey(300, 240, -1));
    TCutOptions reference;
    reference.Folder = folder / "reference";
    reference.Workers = 1;
    Imaging::TPngImage one;
    LoadAndCutIntoTiles(one, file.string(), 3, 8, reference, {});
    TCutOptions options;
    options.Folder = folder / "cut";
    options.Workers = 2;
    Imaging::TPngImage two;
    LoadAndCutIntoTiles(two, file.string(), 3, 8, options, {});
    const auto names = TileTests::FolderEntries(reference.Folder);
    ASSERT_EQ(names.size(), 24u);
    ASSERT_EQ(TileTests::FolderEntries(options.Folder), names);
    for (const auto& entry : names)
        EXPECT_EQ(FileBytes(options.Folder / entry), FileBytes(reference.Folder / entry)) << entry;
}

// The first rows are fine and tiles have started when a late chunk turns out bad: the reading
// error is raised, and neither tiles, temporary files nor folders made for the cut remain.
// A folder that was there before keeps exactly what it held.
TEST(LoadAndCutIntoTiles, AFileThatFailsLateLeavesNothingOfTheCut)
{
    for (const int workers : {1, 2, 3}) {
        SCOPED_TRACE("workers " + std::to_string(workers));
        TempDir folder;
        const auto file = WriteSource(folder.Path(), ManyIdatGrey(300, 240, 200));
        TCutOptions options;
        options.Workers = workers;

        options.Folder = folder / "new" / "deeper";
        Imaging::TPngImage image;
        std::vector<int> reported;
        ExpectThrowWithMessage<Imaging::EPngInvalidCRC>(
            [&] { LoadAndCutIntoTiles(image, file.string(), 3, 8, options, [&](int k, int) { reported.push_back(k); }); },
            Imaging::Messages::EPngInvalidCRC);
        EXPECT_TRUE(reported.empty());
        EXPECT_FALSE(std::filesystem::exists(folder / "new"));

        options.Folder = folder / "existing";
        std::filesystem::create_directories(options.Folder);
        TestSupport::WriteFileBytes(options.Folder / "1.png", {1, 2, 3});
        Imaging::TPngImage again;
        EXPECT_THROW(LoadAndCutIntoTiles(again, file.string(), 3, 8, options, {}), Imaging::EPngInvalidCRC);
        EXPECT_EQ(TileTests::FolderEntries(options.Folder), std::vector<std::string>{"1.png"});
        EXPECT_EQ(FileBytes(options.Folder / "1.png"), (std::vector<std::uint8_t>{1, 2, 3}));
    }
}

// Faults found when the first row arrives are reported after reading, as a plain cut does.
TEST(LoadAndCutIntoTiles, ReportsGridAndFolderFaultsAsTheCutDoes)
{
    TempDir folder;
    const auto file = WriteSource(folder.Path(), ManyIdatGrey(30, 24, -1));
    TCutOptions options;
    options.Workers = 2;
    options.Folder = folder / "out";
    Imaging::TPngImage image;
    EXPECT_THROW(LoadAndCutIntoTiles(image, file.string(), 31, 2, options, {}), ETileTooSmall);
    EXPECT_FALSE(std::filesystem::exists(options.Folder));

    TestSupport::WriteFileBytes(options.Folder, {0});
    ExpectThrowWithMessage<EFolderError>(
        [&] { LoadAndCutIntoTiles(image, file.string(), 2, 2, options, {}); },
        Messages::FolderFailed(options.Folder, std::string(Messages::FolderIsAFile)));
}
