// The two seams of the tile core: a tile format and an output layout written here, in the test,
// plug into the grid cut and the pyramid cut without a change to the engine, the grid or the
// pyramid; and the README's table of layouts is the table the code reads.
#include "TileReference.h"

#include "Support/TestSupport.h"
#include "TileCutter/Commands/PyramidCut.h"
#include "TileCutter/Encoders/TilePixels.h"
#include "TileCutter/Engine/Cutter.h"
#include "TileCutter/Layouts/OutputLayout.h"
#include "TileCutter/Layouts/Pyramid.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

using namespace TileCutter;
using TestSupport::TempDir;
namespace fs = std::filesystem;
using TileTests::FilesBelow;

namespace {

// A format of the test's own: "RGBA W H\n", then 8-bit red, green, blue, alpha per pixel.
class TRawRgbaEncoder final : public TTileEncoder {
public:
    std::string_view Name() const override { return "brut"; }
    std::string_view Extension() const override { return "rgba"; }
    std::string_view DescriptorName() const override { return "rgba"; }
    bool Lossless(const TEncodeSettings&) const override { return true; }
    void Write(Imaging::TPngImage& tile, const TEncodeSettings&, Platform::TStream& stream,
               TEncoderScratch& scratch) const override
    {
        const TTilePixels pixels = TilePixels(tile, scratch.Pixels);
        const std::string header = "RGBA " + std::to_string(pixels.Width) + " " + std::to_string(pixels.Height) + "\n";
        stream.WriteBuffer(header.data(), header.size());
        const int channels = pixels.Channels();
        for (std::size_t n = 0; n < std::size_t(pixels.Width) * std::size_t(pixels.Height); ++n) {
            const std::uint8_t* in = pixels.Rows + n * std::size_t(channels);
            const std::uint8_t out[4] = {in[0], in[pixels.Grey ? 0 : 1], in[pixels.Grey ? 0 : 2],
                                         pixels.Alpha ? in[channels - 1] : std::uint8_t(255)};
            stream.WriteBuffer(out, 4);
        }
    }
};

// A layout of the test's own: levels down to one tile, edge tiles padded, files L-C-R.EXT, and a
// descriptor that lists the levels.
class TChequerLayout final : public TOutputLayout {
public:
    std::string_view Name() const override { return "damier"; }
    std::string_view Help() const override { return "un damier d'essai"; }
    int DefaultTileSize() const override { return 16; }
    TPyramidDepth DefaultDepth() const override { return TPyramidDepth::pdTile; }
    bool PadsEdgeTiles() const override { return true; }
    fs::path TilePath(const TPyramidLayout&, const TPyramidTile& tile, const std::string&,
                      std::string_view extension) const override
    {
        return std::to_string(tile.Level) + "-" + std::to_string(tile.Column) + "-" + std::to_string(tile.Row) + "." +
               std::string(extension);
    }
    std::vector<TLayoutFile> Descriptors(const TPyramidLayout& levels, const std::string& name,
                                         const TTileEncoder& format) const override
    {
        std::string text = name + " " + std::string(format.DescriptorName()) + "\n";
        for (int level = 0; level < levels.LevelCount(); ++level)
            text += std::to_string(levels.Level(level).Width) + "x" + std::to_string(levels.Level(level).Height) + "\n";
        return {{"damier.txt", text}};
    }
};

const TRawRgbaEncoder RawRgba;
const TChequerLayout Chequer;

// The RGBA bytes of a file the test format wrote, its width and height.
std::vector<std::uint8_t> ReadRawRgba(const fs::path& file, int& width, int& height)
{
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    in >> magic >> width >> height;
    in.get();
    EXPECT_EQ(magic, "RGBA");
    std::vector<std::uint8_t> bytes(std::size_t(width) * std::size_t(height) * 4);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    EXPECT_EQ(in.gcount(), std::streamsize(bytes.size()));
    return bytes;
}

// Every tile the test format wrote holds the pixels of the PNG tile of the same name (read by
// libpng); the two folders hold the same names but for the extension.
void ExpectSamePixels(const fs::path& pngFolder, const fs::path& rawFolder)
{
    std::set<std::string> pngNames, rawNames;
    for (const std::string& file : FilesBelow(pngFolder))
        if (fs::path(file).extension() == ".png")
            pngNames.insert(fs::path(file).replace_extension().string());
    for (const std::string& file : FilesBelow(rawFolder))
        if (fs::path(file).extension() == ".rgba")
            rawNames.insert(fs::path(file).replace_extension().string());
    ASSERT_EQ(pngNames, rawNames);
    ASSERT_FALSE(pngNames.empty());
    for (const std::string& name : pngNames) {
        SCOPED_TRACE(name);
        const TileTests::TRawImage png = TileTests::ReadRaw(pngFolder / (name + ".png"));
        int width = 0, height = 0;
        const auto raw = ReadRawRgba(rawFolder / (name + ".rgba"), width, height);
        EXPECT_EQ(width, png.Width);
        EXPECT_EQ(height, png.Height);
        EXPECT_TRUE(raw == TileTests::ShownRgba(png));
    }
}

} // namespace

TEST(Seams, AFormatOfItsOwnWritesEveryTileOfTheGridAndOfAPyramid)
{
    for (const std::string file : {"basn3p04.png", "basn0g02.png", "basn6a16.png", "tbrn2c08.png", "tbbn0g04.png"})
        for (const int workers : {1, 3}) {
            SCOPED_TRACE(file + " " + std::to_string(workers));
            const fs::path source = TileTests::SuiteFile(file);
            TempDir folder;
            TCutOptions png;
            png.Workers = workers;
            png.Tiles.List = true;
            png.Tiles.NameModel = "{n}.png";
            TCutOptions raw = png;
            raw.Format = &RawRgba;
            raw.Tiles.NameModel = "{n}.rgba";
            png.Folder = folder / "png";
            raw.Folder = folder / "raw";
            CutFileInBands(source.string(), 3, 2, png, {});
            CutFileInBands(source.string(), 3, 2, raw, {});
            ExpectSamePixels(png.Folder, raw.Folder);

            TPyramidOptions pyramid;
            pyramid.Layout = &LayoutNamed("xyz");
            pyramid.TileSize = 8;
            png.Folder = folder / "png-xyz";
            raw.Folder = folder / "raw-xyz";
            CutPyramidFromFile(source.string(), pyramid, png, {});
            CutPyramidFromFile(source.string(), pyramid, raw, {});
            ExpectSamePixels(png.Folder, raw.Folder);
        }
}

TEST(Seams, ALayoutOfItsOwnNamesThePyramidsTilesAndDescribesThem)
{
    TempDir folder;
    TCutOptions options;
    options.Folder = folder / "out";
    options.Workers = 2;
    options.Format = &RawRgba;
    TPyramidOptions pyramid;
    pyramid.Layout = &Chequer;
    pyramid.TileSize = 0;   // the layout's own: 16
    pyramid.Name = "photo.png";
    CutPyramidFromFile(TileTests::SuiteFile("basn2c08.png").string(), pyramid, options, {});   // 32 x 32

    // Levels 16 x 16 (one tile) and 32 x 32 (2 x 2 tiles), whole tiles everywhere.
    EXPECT_EQ(FilesBelow(options.Folder),
              (std::set<std::string>{"damier.txt", "0-0-0.rgba", "1-0-0.rgba", "1-0-1.rgba", "1-1-0.rgba", "1-1-1.rgba"}));
    std::ifstream descriptor(options.Folder / "damier.txt");
    std::stringstream text;
    text << descriptor.rdbuf();
    EXPECT_EQ(text.str(), "photo rgba\n16x16\n32x32\n");
    int width = 0, height = 0;
    ReadRawRgba(options.Folder / "1-1-1.rgba", width, height);
    EXPECT_EQ(width, 16);
    EXPECT_EQ(height, 16);
}

// The README's table of layouts has one row per layout of the table, in its order, each with
// the layout's default tile size and overlap; and no other row.
TEST(Seams, TheReadmesTableOfLayoutsIsTheTableTheCodeReads)
{
    std::ifstream readme(CARRELIX_README);
    ASSERT_TRUE(readme) << CARRELIX_README;
    std::string line;
    while (std::getline(readme, line) && line != "<!-- layouts -->") {
    }
    ASSERT_FALSE(readme.eof()) << "the README has no table of layouts";
    std::vector<std::string> rows;
    while (std::getline(readme, line) && !line.empty())
        if (line.starts_with("| `"))
            rows.push_back(line);
    const auto layouts = OutputLayouts();
    ASSERT_EQ(rows.size(), layouts.size());
    for (std::size_t n = 0; n < rows.size(); ++n) {
        const TOutputLayout& layout = *layouts[n];
        SCOPED_TRACE(rows[n]);
        EXPECT_TRUE(rows[n].starts_with("| `" + std::string(layout.Name()) + "` |"));
        if (layout.Pyramid()) {
            EXPECT_NE(rows[n].find("--pyramide " + std::string(layout.Name())), std::string::npos);
            EXPECT_NE(rows[n].find("| " + std::to_string(layout.DefaultTileSize()) + ", overlap " +
                                   std::to_string(layout.DefaultOverlap())),
                      std::string::npos);
            EXPECT_EQ(rows[n].find("padded") != std::string::npos, layout.PadsEdgeTiles());
        }
    }
}
