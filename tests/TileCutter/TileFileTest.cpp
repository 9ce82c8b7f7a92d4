// The tile files as the cuts write them, through each of the three ways the cuts have (at
// once, pending then published, by a hidden name then published): what a tile's name becomes
// when a link or another file held it, what is left when a tile is not published or fails.
#include "TileCutter/TileErrors.h"
#include "TileCutter/Files/TileFile.h"

#include "Support/TestSupport.h"
#include "TileReference.h"

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

using TestSupport::TempDir;
using TBytes = std::vector<std::uint8_t>;

namespace {

// A 2 x 2 RGB tile whose pixel (x, y) is (10x + y, 50, 200).
void MakeTile(Imaging::TPngImage& tile)
{
    std::vector<std::uint8_t> rows;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            rows.insert(rows.end(), {std::uint8_t(10 * x + y), 50, 200});
    TileTests::LoadImage(tile, TileTests::MakePng(2, 2, 8, 2, rows));
}

void ExpectTheTile(const std::filesystem::path& path)
{
    ASSERT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path))) << path;
    const TileTests::TRawImage raw = TileTests::ReadRaw(path);   // libpng
    ASSERT_EQ(raw.Width, 2);
    ASSERT_EQ(raw.Height, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            EXPECT_EQ(raw.At(x, y, 0), 10 * x + y);
            EXPECT_EQ(raw.At(x, y, 1), 50);
            EXPECT_EQ(raw.At(x, y, 2), 200);
        }
}

// The three ways the cuts write a tile.
struct TWay {
    const char* Name;
    std::function<void(Imaging::TPngImage&, const std::filesystem::path&)> Save;
};

const TWay Ways[] = {
    {"SaveTile", [](Imaging::TPngImage& tile, const std::filesystem::path& path) { TileCutter::SaveTile(tile, path); }},
    {"WriteTile", [](Imaging::TPngImage& tile,
                     const std::filesystem::path& path) { TileCutter::WriteTile(tile, path).Publish(); }},
    {"WriteTemporaryTile",
     [](Imaging::TPngImage& tile, const std::filesystem::path& path) {
         TileCutter::PublishTile(TileCutter::WriteTemporaryTile(tile, path), path);
     }},
};

bool NoHiddenFiles(const std::filesystem::path& folder)
{
    for (const auto& name : TileTests::FolderEntries(folder))
        if (name.starts_with("."))
            return false;
    return true;
}

} // namespace

// A tile's name held by a symbolic link (live, dangling or a loop), by a file with a second
// name or by a read-only file of its own mode: the name becomes the tile, the file the link
// led to and the other name keep their bytes, and the replaced tile's mode stays.
TEST(TileFile, ATileNameGetsTheTileAndNothingElseIsWritten)
{
    for (const auto& way : Ways) {
        SCOPED_TRACE(way.Name);
        TempDir folder;
        Imaging::TPngImage tile;
        MakeTile(tile);
        const auto outside = folder / "photo.png";
        TestSupport::WriteFileBytes(outside, {1, 2, 3});

        std::filesystem::create_symlink(outside, folder / "1.png");
        std::filesystem::create_symlink(folder / "absent.png", folder / "2.png");
        std::filesystem::create_symlink("3.png", folder / "3.png");
        std::filesystem::create_hard_link(outside, folder / "4.png");
        TestSupport::WriteFileBytes(folder / "5.png", {9});
        ASSERT_EQ(::chmod((folder / "5.png").c_str(), 0640), 0);

        for (int k = 1; k <= 5; ++k) {
            const auto path = folder / (std::to_string(k) + ".png");
            way.Save(tile, path);
            ExpectTheTile(path);
        }
        EXPECT_EQ(TestSupport::ReadFileBytes(outside), (TBytes{1, 2, 3}));
        EXPECT_FALSE(std::filesystem::exists(folder / "absent.png"));
        struct stat info {};
        ASSERT_EQ(::stat((folder / "5.png").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0640u);
        EXPECT_TRUE(NoHiddenFiles(folder.Path()));
    }
}

// Written and not published: nothing stays, and the old tile keeps its bytes. The hidden name
// is short whatever the tile's name, and carries the process number.
TEST(TileFile, ATileNotPublishedLeavesNothing)
{
    TempDir folder;
    Imaging::TPngImage tile;
    MakeTile(tile);
    const auto path = folder / "7.png";
    TestSupport::WriteFileBytes(path, {7});
    {
        TileCutter::TPendingTile pending = TileCutter::WriteTile(tile, path);
        TileCutter::TPendingTile moved = std::move(pending);
    }
    EXPECT_EQ(TileTests::FolderEntries(folder.Path()), std::vector<std::string>{"7.png"});

    const auto temporary = TileCutter::WriteTemporaryTile(tile, path);
    EXPECT_EQ(temporary.parent_path(), folder.Path());
    EXPECT_TRUE(Platform::IsHiddenFileName(temporary.filename().string())) << temporary;
    EXPECT_NE(temporary.filename().string().find("-" + std::to_string(::getpid()) + "-"), std::string::npos);
    ExpectTheTile(temporary);
    TileCutter::RemoveTemporaryTile(temporary);
    EXPECT_EQ(TileTests::FolderEntries(folder.Path()), std::vector<std::string>{"7.png"});
    EXPECT_EQ(TestSupport::ReadFileBytes(path), (TBytes{7}));
}

// A tile that cannot be written names its case and the system's reason in French, and
// leaves nothing.
TEST(TileFile, AFailureNamesTheTileAndLeavesNothing)
{
    for (const auto& way : Ways) {
        SCOPED_TRACE(way.Name);
        TempDir folder;
        Imaging::TPngImage tile;
        MakeTile(tile);
        const auto missing = folder / "absent" / "7.png";
        TestSupport::ExpectThrowWithMessage<TileCutter::ETileWriteError>(
            [&] { way.Save(tile, missing); },
            "Impossible d'écrire la case 7 (" + missing.string() + ") : Le fichier ou le dossier n'existe pas.");
        std::filesystem::create_directory(folder / "7.png");
        TestSupport::ExpectThrowWithMessage<TileCutter::ETileWriteError>(
            [&] { way.Save(tile, folder / "7.png"); },
            "Impossible d'écrire la case 7 (" + (folder / "7.png").string() + ") : C'est un dossier, pas un fichier.");
        EXPECT_EQ(TileTests::FolderEntries(folder.Path()), std::vector<std::string>{"7.png"});
    }
}
