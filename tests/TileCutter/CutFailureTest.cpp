// One table of the ways a cut fails, each run through both feeds of the cut (the picture loaded
// whole then cut, as the window does; the file cut in bands as it is read, as the command line
// does) with one and three workers: a failure of the reading (a file cut short, an input that
// cannot be opened), of the inflating (damaged image data, a wrong zlib checksum), of a chunk
// after the image data (a wrong CRC), of the output folder, of a tile's writing (a full or
// read-only disk, a folder without permission) and of a tile's publication (its name taken by a
// folder). Afterwards the message is the rule's, once, and the files are exactly those the rule
// keeps: nothing when the picture could not be read (no tile, no hidden temporary, no folder the
// cut made), the tiles before the first failure in tile order otherwise, byte for byte those of
// an undisturbed cut.
#include "TileCutter/TileCutter.h"

#include "Imaging/PNGImage/i18n/fr/PngMessages.h"
#include "Platform/SysUtils.h"
#include "Support/PngBuilder.h"
#include "Support/TestSupport.h"
#include "TileReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <sys/mount.h>
#include <unistd.h>

using namespace TileCutter;
using TestSupport::ExpectThrowWithMessage;
using TestSupport::TBytes;
using TestSupport::TempDir;

namespace {

std::string Reason(int error)
{
    return Platform::SystemErrorText(error);
}

// A small file system mounted for one test (root only: permissions do not stop root).
class TMount {
public:
    TMount(const std::filesystem::path& where, const std::string& options, unsigned long flags) : fWhere(where)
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

// RGB noise: tiles that do not compress, to fill a small disk quickly.
TBytes Noise(int width, int height)
{
    std::mt19937 random(1234);
    std::vector<std::uint8_t> rows(std::size_t(width) * std::size_t(height) * 3);
    for (auto& byte : rows)
        byte = std::uint8_t(random());
    return TileTests::MakePng(width, height, 8, 2, rows);
}

// 300 x 240 grey, pixel (x, y) = x + 3 y, stored (deflate level 0: two stored blocks, the second
// from row 217 on) in IDAT chunks of 300 bytes. change damages the zlib stream or the chunks:
// a cut into 3 x 8 tiles has made its first rows of tiles before meeting the damage.
enum class TDamage { None, SecondBlockType, Adler, CrcOfChunk200 };

TBytes Grey(TDamage damage, const std::vector<std::pair<std::string, TBytes>>& after = {}, std::uint32_t afterCrc = 0)
{
    constexpr int width = 300, height = 240;
    TBytes raw;
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        for (int x = 0; x < width; ++x)
            raw.push_back(std::uint8_t(x + 3 * y));
    }
    TBytes zlib = TestSupport::Deflate(raw, 0);
    if (damage == TDamage::Adler)
        zlib.back() ^= 1;
    if (damage == TDamage::SecondBlockType)
        zlib[2 + 5 + 65535] = 0x07;   // the second block's header: final, type 3 (reserved)
    TestSupport::PngBuilder builder;
    builder.IHDR(width, height, 8, 0);
    int n = 0;
    for (std::size_t at = 0; at < zlib.size(); at += 300, ++n) {
        const TBytes piece(zlib.begin() + std::ptrdiff_t(at), zlib.begin() + std::ptrdiff_t(std::min(at + 300, zlib.size())));
        builder.Chunk("IDAT", piece, damage == TDamage::CrcOfChunk200 && n == 200 ? 1u : 0u);
    }
    for (const auto& [type, data] : after)
        builder.Chunk(type, data, afterCrc);
    return builder.IEND().Bytes();
}

TBytes CutShort(TBytes bytes, std::size_t keep)
{
    bytes.resize(keep);
    return bytes;
}

enum class TFeed { Whole, Bands };
enum class TStage { Read, Inflate, Folder, Save, Publish };

// Where the tiles go, and what is there before the cut.
enum class TOutput {
    NewFolder,              // folder/new/deeper, made by the cut
    OldFolder,              // a folder holding an old 1.png and a hidden file of someone else's
    TileTaken,              // 3.png is a folder (holding a file)
    TakenByAFile,           // the folder's name is a file's
    FullDisk,               // a tmpfs of 32 KiB
    FullDiskNewFolder,      // a tmpfs of 4 KiB, the folder made inside
    ReadOnlyDisk,           // a read-only tmpfs
    ReadOnlyDiskNewFolder,  // the folder to be made inside it
    NoPermission,           // a folder that cannot be written (not root)
};

struct TFailure {
    const char* Name;
    TStage Stage;
    TBytes (*Source)();
    int Columns, Rows;
    TOutput Output;
    // Read, Inflate, Folder: the whole message. Save, Publish: the system's reason for the tile.
    std::string Message;
    int Error = 0;
};

// No bytes: the input is a folder, which the cut cannot open.
TBytes NoBytes()
{
    return {};
}

const TFailure Failures[] = {
    {"CutShortInTheImageData", TStage::Read, [] { return CutShort(Grey(TDamage::None), 60000); }, 3, 8,
     TOutput::NewFolder, std::string(Imaging::Messages::EPngInvalidCRC)},
    {"CutShortAfterTheImageData", TStage::Read,
     [] {
         const TBytes whole = Grey(TDamage::None);
         return CutShort(whole, whole.size() - 12);   // no IEND
     },
     3, 8, TOutput::OldFolder, std::string(Imaging::Messages::EPngUnexpectedEnd)},
    {"InputIsAFolder", TStage::Read, NoBytes, 3, 8, TOutput::OldFolder, {}, EISDIR},
    {"InterlacedCutShort", TStage::Read, [] { return CutShort(TestSupport::ReadFileBytes(TileTests::SuiteFile("basi6a16.png")), 3000); },
     2, 2, TOutput::NewFolder, std::string(Imaging::Messages::EPngInvalidCRC)},
    {"ChunkCrc", TStage::Read, [] { return Grey(TDamage::CrcOfChunk200); }, 3, 8, TOutput::NewFolder,
     std::string(Imaging::Messages::EPngInvalidCRC)},
    {"LateChunkCrc", TStage::Read, [] { return Grey(TDamage::None, {{"tEXt", {'C', 0, 'x'}}}, 1); }, 3, 8,
     TOutput::OldFolder, std::string(Imaging::Messages::EPngInvalidCRC)},
    {"DamagedImageData", TStage::Inflate, [] { return Grey(TDamage::SecondBlockType); }, 3, 8, TOutput::NewFolder,
     std::string(Imaging::Messages::EPNGZLIBError) + "data error (-3)"},
    {"WrongAdler", TStage::Inflate, [] { return Grey(TDamage::Adler); }, 3, 8, TOutput::OldFolder,
     std::string(Imaging::Messages::EPNGZLIBError) + "data error (-3)"},
    {"FolderTakenByAFile", TStage::Folder, [] { return Noise(40, 30); }, 2, 2, TOutput::TakenByAFile, {}},
    {"FullDisk", TStage::Save, [] { return Noise(192, 192); }, 4, 4, TOutput::FullDisk, {}, ENOSPC},
    {"FullDiskNewFolder", TStage::Save, [] { return Noise(192, 192); }, 4, 4, TOutput::FullDiskNewFolder, {}, ENOSPC},
    {"ReadOnlyDisk", TStage::Save, [] { return Noise(192, 192); }, 4, 4, TOutput::ReadOnlyDisk, {}, EROFS},
    {"ReadOnlyDiskNewFolder", TStage::Save, [] { return Noise(192, 192); }, 4, 4, TOutput::ReadOnlyDiskNewFolder, {},
     EROFS},
    {"FolderWithoutPermission", TStage::Save, [] { return Noise(40, 30); }, 2, 1, TOutput::NoPermission, {}, EACCES},
    {"TileNameTakenByAFolder", TStage::Publish, [] { return Noise(60, 40); }, 3, 2, TOutput::TileTaken, {}, EISDIR},
};

void PrintTo(const TFailure& failure, std::ostream* out)
{
    *out << failure.Name;
}

using TCase = std::tuple<TFailure, TFeed, int>;

std::string CaseName(const testing::TestParamInfo<TCase>& info)
{
    const auto& [failure, feed, workers] = info.param;
    return std::string(failure.Name) + (feed == TFeed::Whole ? "_Whole_" : "_Bands_") + std::to_string(workers);
}

// Every file and folder below root (hidden ones included), with the bytes of the files.
std::map<std::string, TBytes> Tree(const std::filesystem::path& root)
{
    std::map<std::string, TBytes> tree;
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(root, error)))
        return tree;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(root, error))) {
        tree[""] = TestSupport::ReadFileBytes(root);
        return tree;
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string name = std::filesystem::relative(entry.path(), root).string();
        tree[name] = entry.is_directory() ? TBytes{'/'} : TestSupport::ReadFileBytes(entry.path());
    }
    return tree;
}

// Runs one feed of the cut; the tiles it said were published, in order, go to published.
void Cut(TFeed feed, const std::filesystem::path& file, int columns, int rows, const TCutOptions& options,
         std::vector<int>& published)
{
    if (feed == TFeed::Whole) {
        // The window cuts only a picture that loaded.
        Imaging::TPngImage image;
        image.LoadFromFile(file.string());
        CutIntoTiles(image, columns, rows, options, [&](int k, int) { published.push_back(k); });
        return;
    }
    CutFileInBands(file.string(), columns, rows, options, [&](const TCutStatus& status) {
        while (int(published.size()) < status.Published)
            published.push_back(int(published.size()) + 1);
    });
}

std::vector<int> OneTo(int n)
{
    std::vector<int> numbers;
    for (int k = 1; k <= n; ++k)
        numbers.push_back(k);
    return numbers;
}

class CutFailure : public testing::TestWithParam<TCase> {};

} // namespace

TEST_P(CutFailure, LeavesWhatTheRuleSays)
{
    const auto& [failure, feed, workers] = GetParam();
    const bool root = ::geteuid() == 0;
    const bool onDisk = failure.Output == TOutput::FullDisk || failure.Output == TOutput::FullDiskNewFolder ||
                        failure.Output == TOutput::ReadOnlyDisk || failure.Output == TOutput::ReadOnlyDiskNewFolder;
    if (onDisk && !root)
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    if (failure.Output == TOutput::NoPermission && root)
        GTEST_SKIP() << "root writes into folders without permission; the read-only disk cases stand for it";

    TempDir base;
    const auto file = base / "source.png";
    if (failure.Source == NoBytes)
        std::filesystem::create_directory(file);
    else
        TestSupport::WriteFileBytes(file, failure.Source());

    // The output, prepared as the case says.
    std::optional<TMount> mount;
    const auto disk = base / "disk";
    std::filesystem::path folder = base / "out";
    switch (failure.Output) {
    case TOutput::NewFolder: folder = base / "new" / "deeper"; break;
    case TOutput::OldFolder:
        std::filesystem::create_directories(folder);
        TestSupport::WriteFileBytes(folder / "1.png", {1, 2, 3});
        TestSupport::WriteFileBytes(folder / ".someone-else", {4});
        break;
    case TOutput::TileTaken: std::filesystem::create_directories(folder / "3.png" / "inside"); break;
    case TOutput::TakenByAFile: TestSupport::WriteFileBytes(folder, {'x'}); break;
    case TOutput::FullDisk:
    case TOutput::FullDiskNewFolder:
        mount.emplace(disk, failure.Output == TOutput::FullDisk ? "size=32k" : "size=4k", 0);
        folder = failure.Output == TOutput::FullDisk ? disk : disk / "out";
        break;
    case TOutput::ReadOnlyDisk:
    case TOutput::ReadOnlyDiskNewFolder:
        mount.emplace(disk, "size=32k", MS_RDONLY);
        folder = failure.Output == TOutput::ReadOnlyDisk ? disk : disk / "out";
        break;
    case TOutput::NoPermission:
        std::filesystem::create_directories(folder);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        break;
    }
    if (mount && !mount->Mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here: " << Reason(errno);
    const auto watched = failure.Output == TOutput::NewFolder ? base / "new" : folder;
    const auto beforeWatched = Tree(watched);

    TCutOptions options;
    options.Folder = folder;
    options.Workers = workers;
    std::vector<int> published;
    std::string message;
    bool folderFailed = false;
    try {
        Cut(feed, file, failure.Columns, failure.Rows, options, published);
        ADD_FAILURE() << "no exception raised";
    } catch (const EFolderError& error) {
        message = error.Message();
        folderFailed = true;
    } catch (const Platform::Exception& error) {
        message = error.Message();
    }

    switch (failure.Stage) {
    case TStage::Read:
    case TStage::Inflate:
    case TStage::Folder: {
        // Nothing of the cut: what was there before, as it was.
        std::string expected = failure.Message;
        if (failure.Stage == TStage::Folder)
            expected = Messages::FolderFailed(folder, std::string(Messages::FolderIsAFile));
        else if (failure.Source == NoBytes)
            expected = "Impossible d'ouvrir le fichier \"" + file.string() + "\". " + Reason(failure.Error);
        EXPECT_EQ(message, expected);
        EXPECT_EQ(folderFailed, failure.Stage == TStage::Folder);
        EXPECT_TRUE(published.empty());
        EXPECT_EQ(Tree(watched), beforeWatched);
        break;
    }
    case TStage::Save:
    case TStage::Publish: {
        // The tiles before the first failure in tile order, those of an undisturbed cut; the
        // failing one and every later one absent, and no other file.
        const auto reference = base / "reference";
        {
            Imaging::TPngImage image;
            image.LoadFromFile(file.string());
            TCutOptions undisturbed;
            undisturbed.Folder = reference;
            CutIntoTiles(image, failure.Columns, failure.Rows, undisturbed, {});
        }
        if (folderFailed) {
            // The folder itself could not be made inside the disk.
            EXPECT_TRUE(failure.Output == TOutput::ReadOnlyDiskNewFolder || failure.Output == TOutput::FullDiskNewFolder)
                << message;
            EXPECT_EQ(message, Messages::FolderFailed(folder, Reason(failure.Error)));
            EXPECT_FALSE(std::filesystem::exists(folder));
            EXPECT_TRUE(published.empty());
            break;
        }
        const std::string head = "Impossible d'écrire la case ";
        ASSERT_EQ(message.rfind(head, 0), 0u) << message;
        const int failed = std::stoi(message.substr(head.size()));
        if (failure.Stage == TStage::Publish) {
            EXPECT_EQ(failed, 3);
        }
        EXPECT_EQ(message, Messages::TileWriteFailed(folder / (std::to_string(failed) + ".png"), Reason(failure.Error)) +
                               (failed > 1 ? " " + Messages::TilesKept(failed - 1) : std::string()));
        EXPECT_EQ(published, OneTo(failed - 1));
        std::map<std::string, TBytes> expected;
        for (int k = 1; k < failed; ++k) {
            const std::string name = std::to_string(k) + ".png";
            expected[name] = TestSupport::ReadFileBytes(reference / name);
        }
        if (failure.Output == TOutput::TileTaken) {
            expected["3.png"] = {'/'};
            expected["3.png/inside"] = {'/'};
        }
        const bool madeByTheCut = failure.Output == TOutput::FullDiskNewFolder ||
                                  failure.Output == TOutput::ReadOnlyDiskNewFolder;
        if (failed == 1 && madeByTheCut)
            EXPECT_FALSE(std::filesystem::exists(folder)) << "the folder the cut made is left empty";
        else
            EXPECT_EQ(Tree(folder), expected);
        break;
    }
    }
    // Nothing left beside the output either.
    for (const auto& entry : std::filesystem::directory_iterator(base.Path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "source.png" || name == "reference" || name == "disk" || name == "out" ||
                    (name == "new" && failure.Output != TOutput::NewFolder))
            << "left behind: " << name;
    }
}

INSTANTIATE_TEST_SUITE_P(FeedsAndStages, CutFailure,
                         testing::Combine(testing::ValuesIn(Failures), testing::Values(TFeed::Whole, TFeed::Bands),
                                          testing::Values(1, 3)),
                         CaseName);

// Every tile fails (a read-only file system), whichever worker meets a failure first: the error
// always names tile 1, for both feeds, run after run.
TEST(CutFailures, NameTheFirstFailureInTileOrder)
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
