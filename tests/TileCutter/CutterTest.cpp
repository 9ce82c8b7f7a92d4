// The whole cut: files and numbering, cutting again, workers, progress, and the faults of the
// output folder (not writable, full, taken by a file), each ending with a clear French message.
#include "TileCutter/TileCutter.h"

#include "Support/TestSupport.h"
#include "TileReference.h"

#include <gtest/gtest.h>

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
        EXPECT_TRUE(std::filesystem::exists(out / "1.png"));
        EXPECT_TRUE(std::filesystem::exists(out / "2.png"));
        if (workers == 1) {
            EXPECT_EQ(entries, (std::vector<std::string>{"1.png", "2.png", "3.png"}));
        }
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
        if (fault.Workers == 1) {
            EXPECT_EQ(TileTests::FolderEntries(options.Folder).size(), std::size_t(failed - 1));
        }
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
