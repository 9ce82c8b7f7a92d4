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
#include <sys/resource.h>
#include <sys/wait.h>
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
            Messages::TileWriteFailed(out / "3.png", Reason(EISDIR)) +
                " Les cases 1 à 2 sont écrites ; les suivantes ne le sont pas.");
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

// Disk full and read-only file systems, on a tmpfs mounted for the test, for both feeds of the
// cut: the picture loaded whole, and the file read in bands (whose tiles are made band after
// band, not in tile order). Every tile before the first failure in tile order is on disk, byte
// for byte the tile of an undisturbed cut, and nothing else: no gap, no temporary file; the
// message names that tile and says which were kept; the source is unchanged.
TEST_P(CutFaults, EndWithAClearMessageAndKeepFinishedTiles)
{
    const TDiskFault& fault = GetParam();
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    for (const bool bands : {false, true}) {
        SCOPED_TRACE(bands ? "bands" : "whole picture");
        TempDir folder;
        const auto disk = folder / "disk";
        TMount mount(disk, fault.MountOptions, fault.Flags);
        if (!mount.Mounted())
            GTEST_SKIP() << "cannot mount a tmpfs here: " << Reason(errno);

        const auto sourceFile = folder / "source.png";
        TestSupport::WriteFileBytes(sourceFile, Noise(192, 192));
        Imaging::TPngImage image;
        image.LoadFromFile(sourceFile.string());
        const auto before = TileTests::StoreSnapshot(image);
        TCutOptions reference;
        reference.Folder = folder / "reference";
        CutIntoTiles(image, 4, 4, reference, {});

        TCutOptions options;
        options.Folder = fault.FolderInside ? disk / "out" : disk;
        options.Workers = fault.Workers;
        int failed = 0;
        try {
            if (bands)
                CutFileInBands(sourceFile.string(), 4, 4, options, {});
            else
                CutIntoTiles(image, 4, 4, options, {});
            ADD_FAILURE() << "no exception raised";
        } catch (const ETileWriteError& error) {
            const std::string message = error.Message();
            const std::string head = "Impossible d'écrire la case ";
            ASSERT_EQ(message.rfind(head, 0), 0u) << message;
            failed = std::stoi(message.substr(head.size()));
            std::string expected = Messages::TileWriteFailed(TileFile(options.Folder, failed), Reason(fault.Error));
            if (failed == 2)
                expected += " La case 1 est écrite ; les suivantes ne le sont pas.";
            else if (failed > 2)
                expected += " Les cases 1 à " + std::to_string(failed - 1) + " sont écrites ; les suivantes ne le sont pas.";
            EXPECT_EQ(message, expected);
        } catch (const EFolderError& error) {
            EXPECT_TRUE(fault.FolderInside);
            EXPECT_EQ(error.Message(), Messages::FolderFailed(options.Folder, Reason(fault.Error)));
            EXPECT_FALSE(std::filesystem::exists(options.Folder));
        }
        if (failed == 1 && fault.FolderInside) {
            // Nothing kept: the folder the cut made is gone again.
            EXPECT_FALSE(std::filesystem::exists(options.Folder));
            failed = 0;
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
}

INSTANTIATE_TEST_SUITE_P(
    SmallDisks, CutFaults,
    testing::Values(TDiskFault{"Full", "size=32k", 0, 1, ENOSPC, false},
                    TDiskFault{"FullWithWorkers", "size=32k", 0, 3, ENOSPC, false},
                    TDiskFault{"ReadOnly", "size=32k", MS_RDONLY, 1, EROFS, false},
                    TDiskFault{"ReadOnlyWithWorkers", "size=32k", MS_RDONLY, 2, EROFS, false},
                    TDiskFault{"ReadOnlyNewFolder", "size=32k", MS_RDONLY, 1, EROFS, true},
                    TDiskFault{"FullNewFolder", "size=4k", 0, 2, ENOSPC, true}),
    FaultName);

// Every tile fails (a read-only file system), whichever worker meets a failure first: the error
// always names tile 1, for both feeds.
TEST(CutIntoTiles, NamesTheFirstFailureInTileOrder)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    TempDir folder;
    const auto disk = folder / "disk";
    TMount mount(disk, "size=32k", MS_RDONLY);
    if (!mount.Mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here: " << Reason(errno);
    const auto sourceFile = folder / "source.png";
    TestSupport::WriteFileBytes(sourceFile, Noise(120, 90));
    Imaging::TPngImage image;
    image.LoadFromFile(sourceFile.string());
    for (int run = 0; run < 12; ++run)
        for (const int workers : {2, 3})
            for (const bool bands : {false, true}) {
                SCOPED_TRACE(std::string(bands ? "bands" : "whole picture") + ", workers " + std::to_string(workers));
                TCutOptions options;
                options.Folder = disk;
                options.Workers = workers;
                ExpectThrowWithMessage<ETileWriteError>(
                    [&] {
                        if (bands)
                            CutFileInBands(sourceFile.string(), 3, 3, options, {});
                        else
                            CutIntoTiles(image, 3, 3, options, {});
                    },
                    Messages::TileWriteFailed(disk / "1.png", Reason(EROFS)));
            }
}

// More workers than the memory the process may have can hold (here 64 under an address space
// of 384 MiB, where each thread's stack and allocator arena count): the cut runs with those
// that fit, says so in French naming --taches, and writes every tile.
TEST(CutIntoTiles, CutsWithTheWorkersThatFit)
{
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
        std::fflush(nullptr);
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
        EXPECT_NE(text.find("au lieu de 24"), std::string::npos) << text;
        EXPECT_NE(text.find("--taches"), std::string::npos) << text;
        const auto names = TileTests::FolderEntries(reference.Folder);
        ASSERT_EQ(TileTests::FolderEntries(out), names);
        for (const auto& name : names)
            EXPECT_EQ(FileBytes(out / name), FileBytes(reference.Folder / name)) << name;
    }
}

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
