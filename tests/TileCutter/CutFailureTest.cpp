// One table of the ways a cut fails, each run through both feeds of the cut (the picture loaded
// whole then cut, as the window does; the file cut in bands as it is read, as the command line
// does) with one and three workers: a failure of the reading (a file cut short, a failing disk,
// an input that cannot be opened), of the inflating (damaged image data, a wrong zlib checksum), of a chunk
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
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/fuse.h>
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

// A file system in this process (FUSE, root only) holding one file, source.png, whose reads fail
// with an input/output error (EIO) from a given byte on, as a failing disk's would.
class TFailingDisk {
public:
    TFailingDisk(const std::filesystem::path& where, TBytes content, std::size_t failFrom)
        : fWhere(where), fContent(std::move(content)), fFailFrom(failFrom)
    {
        std::filesystem::create_directories(where);
        fDevice = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (fDevice < 0)
            return;
        const std::string options = "fd=" + std::to_string(fDevice) + ",rootmode=40000,user_id=0,group_id=0";
        if (::mount("carrelix-test", where.c_str(), "fuse.carrelix-test", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            ::close(fDevice);
            fDevice = -1;
            return;
        }
        fServer = std::thread([this] { Serve(); });
    }
    ~TFailingDisk()
    {
        if (fDevice < 0)
            return;
        ::umount2(fWhere.c_str(), MNT_DETACH);   // ends the server's reading
        fServer.join();
        ::close(fDevice);
    }
    TFailingDisk(const TFailingDisk&) = delete;
    TFailingDisk& operator=(const TFailingDisk&) = delete;
    bool Mounted() const { return fDevice >= 0; }
    std::filesystem::path File() const { return fWhere / "source.png"; }

private:
    static constexpr std::uint64_t FileNode = 2;

    void Reply(std::uint64_t unique, int error, const void* data = nullptr, std::size_t size = 0)
    {
        fuse_out_header head{};
        head.len = std::uint32_t(sizeof head + size);
        head.error = -error;
        head.unique = unique;
        TBytes reply(sizeof head + size);
        std::memcpy(reply.data(), &head, sizeof head);
        if (size > 0)
            std::memcpy(reply.data() + sizeof head, data, size);
        if (::write(fDevice, reply.data(), reply.size()) < 0)
            return;   // the request was interrupted meanwhile
    }
    void Attributes(fuse_attr& attributes, std::uint64_t node) const
    {
        attributes = {};
        attributes.ino = node;
        attributes.mode = node == FUSE_ROOT_ID ? 040755 : 0100644;
        attributes.nlink = node == FUSE_ROOT_ID ? 2 : 1;
        attributes.size = node == FUSE_ROOT_ID ? 0 : fContent.size();
        attributes.blksize = 4096;
    }
    void Serve()
    {
        TBytes request(std::size_t(1) << 21);
        for (;;) {
            const ssize_t got = ::read(fDevice, request.data(), request.size());
            if (got < 0 && errno == EINTR)
                continue;
            if (got < ssize_t(sizeof(fuse_in_header)))
                return;   // unmounted
            fuse_in_header in{};
            std::memcpy(&in, request.data(), sizeof in);
            const std::uint8_t* argument = request.data() + sizeof in;
            switch (in.opcode) {
            case FUSE_INIT: {
                fuse_init_out out{};
                out.major = FUSE_KERNEL_VERSION;
                out.minor = FUSE_KERNEL_MINOR_VERSION;
                out.max_write = 65536;
                out.max_background = 1;
                out.congestion_threshold = 1;
                Reply(in.unique, 0, &out, sizeof out);
                break;
            }
            case FUSE_LOOKUP: {
                const char* name = reinterpret_cast<const char*>(argument);
                if (in.nodeid != FUSE_ROOT_ID || std::strcmp(name, "source.png") != 0) {
                    Reply(in.unique, ENOENT);
                    break;
                }
                fuse_entry_out out{};
                out.nodeid = FileNode;
                Attributes(out.attr, FileNode);
                Reply(in.unique, 0, &out, sizeof out);
                break;
            }
            case FUSE_GETATTR: {
                fuse_attr_out out{};
                Attributes(out.attr, in.nodeid);
                Reply(in.unique, 0, &out, sizeof out);
                break;
            }
            case FUSE_OPEN: {
                fuse_open_out out{};
                out.open_flags = FOPEN_DIRECT_IO;   // every read comes here, none from a cache
                Reply(in.unique, 0, &out, sizeof out);
                break;
            }
            case FUSE_READ: {
                fuse_read_in read{};
                std::memcpy(&read, argument, sizeof read);
                const std::size_t from = std::size_t(read.offset);
                if (from >= fFailFrom && from < fContent.size()) {
                    Reply(in.unique, EIO);
                    break;
                }
                const std::size_t to = std::min({from + read.size, fContent.size(), fFailFrom});
                Reply(in.unique, 0, fContent.data() + std::min(from, to), to > from ? to - from : 0);
                break;
            }
            case FUSE_FORGET:
            case FUSE_BATCH_FORGET:
            case FUSE_INTERRUPT: break;
            case FUSE_RELEASE:
            case FUSE_FLUSH:
            case FUSE_ACCESS: Reply(in.unique, 0); break;
            case FUSE_DESTROY: Reply(in.unique, 0); return;
            default: Reply(in.unique, ENOSYS); break;
            }
        }
    }

    std::filesystem::path fWhere;
    TBytes fContent;
    std::size_t fFailFrom;
    int fDevice = -1;
    std::thread fServer;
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
// from row 217 on) in IDAT chunks of 300 bytes, damaged as asked (the second block's type, the
// zlib checksum, the CRC of IDAT chunk 200), then the chunks `after` (their CRCs off by
// afterCrc): a cut into 3 x 8 tiles has made its first rows of tiles before meeting the damage.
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
        const auto end = std::min(at + 300, zlib.size());
        const TBytes piece(zlib.begin() + std::ptrdiff_t(at), zlib.begin() + std::ptrdiff_t(end));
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
    // Reading the file fails (EIO) from this byte on: the file lies on a failing disk.
    std::size_t ReadFailsFrom = 0;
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
    {"InputOutputError", TStage::Read, [] { return Grey(TDamage::None); }, 3, 8, TOutput::NewFolder, {}, EIO, 60000},
    {"InputIsAFolder", TStage::Read, NoBytes, 3, 8, TOutput::OldFolder, {}, EISDIR},
    {"InterlacedCutShort", TStage::Read,
     [] { return CutShort(TestSupport::ReadFileBytes(TileTests::SuiteFile("basi6a16.png")), 3000); }, 2, 2,
     TOutput::NewFolder, std::string(Imaging::Messages::EPngInvalidCRC)},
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

    if (failure.ReadFailsFrom > 0 && !root)
        GTEST_SKIP() << "mounting a failing disk needs root";

    TempDir base;
    auto file = base / "source.png";
    std::optional<TFailingDisk> failing;
    if (failure.Source == NoBytes) {
        std::filesystem::create_directory(file);
    } else if (failure.ReadFailsFrom > 0) {
        failing.emplace(base / "failing", failure.Source(), failure.ReadFailsFrom);
        if (!failing->Mounted())
            GTEST_SKIP() << "cannot mount a FUSE file system here: " << Reason(errno);
        file = failing->File();
    } else {
        TestSupport::WriteFileBytes(file, failure.Source());
    }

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
        else if (failure.ReadFailsFrom > 0)
            expected = "Erreur de lecture du flux : fichier \"" + file.string() + "\". " + Reason(failure.Error);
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
            EXPECT_TRUE(failure.Output == TOutput::ReadOnlyDiskNewFolder ||
                        failure.Output == TOutput::FullDiskNewFolder)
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
        const auto failedPath = folder / (std::to_string(failed) + ".png");
        EXPECT_EQ(message, Messages::TileWriteFailed(failedPath, Reason(failure.Error)) +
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
        EXPECT_TRUE(name == "source.png" || name == "failing" || name == "reference" || name == "disk" ||
                    name == "out" || (name == "new" && failure.Output != TOutput::NewFolder))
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
