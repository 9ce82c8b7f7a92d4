// WebP and JPEG tiles as their own libraries read them: lossless WebP gives exactly the pixels of
// the PNG tiles, for every colour type and depth, grid and pyramid, one worker or three; JPEG
// keeps the picture within a bound at quality 85, puts transparent pixels over the background
// and keeps grey pictures grey; both keep the PNG tiles' names and sizes.
#include "TileReference.h"

#include "Support/TestSupport.h"
#include "TileCutter/Commands/PyramidCut.h"
#include "TileCutter/Engine/Cutter.h"
#include "TileCutter/Encoders/TileFormats.h"
#include "TileCutter/Layouts/OutputLayout.h"

#include <gtest/gtest.h>

#include <turbojpeg.h>
#include <webp/decode.h>

#include <cmath>
#include <map>
#include <memory>
#include <set>

using namespace TileCutter;
using TestSupport::TempDir;
using TileTests::TRawImage;
namespace fs = std::filesystem;

namespace {

// Every tile file below folder (the list and descriptors left aside), relative, without its
// extension, with its extension.
std::map<std::string, std::string> TilesBelow(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const fs::path file = fs::relative(entry.path(), folder);
        const std::string extension = file.extension().string();
        if (entry.is_regular_file() && (extension == ".png" || extension == ".webp" || extension == ".jpg"))
            files[fs::path(file).replace_extension().string()] = extension;
    }
    return files;
}

// A WebP file decoded by libwebp into RGBA.
std::vector<std::uint8_t> DecodeWebp(const fs::path& file, int& width, int& height, bool& lossless, bool& alpha)
{
    const auto bytes = TestSupport::ReadFileBytes(file);
    WebPBitstreamFeatures features{};
    EXPECT_EQ(WebPGetFeatures(bytes.data(), bytes.size(), &features), VP8_STATUS_OK) << file;
    lossless = features.format == 2;
    alpha = features.has_alpha != 0;
    std::uint8_t* rgba = WebPDecodeRGBA(bytes.data(), bytes.size(), &width, &height);
    if (!rgba)
        return {};
    std::vector<std::uint8_t> pixels(rgba, rgba + std::size_t(width) * std::size_t(height) * 4);
    WebPFree(rgba);
    return pixels;
}

struct TJpeg {
    int Width = 0, Height = 0;
    bool Grey = false;
    std::vector<std::uint8_t> Rgb;   // 3 bytes a pixel, grey ones repeated
};

// A JPEG file decoded by libjpeg-turbo.
TJpeg DecodeJpeg(const fs::path& file)
{
    auto bytes = TestSupport::ReadFileBytes(file);
    const std::unique_ptr<void, int (*)(void*)> handle(tjInitDecompress(), tjDestroy);
    TJpeg jpeg;
    int sampling = 0, colourspace = 0;
    if (tjDecompressHeader3(handle.get(), bytes.data(), bytes.size(), &jpeg.Width, &jpeg.Height, &sampling,
                            &colourspace) != 0) {
        ADD_FAILURE() << file << ": " << tjGetErrorStr2(handle.get());
        return jpeg;
    }
    jpeg.Grey = colourspace == TJCS_GRAY;
    jpeg.Rgb.resize(std::size_t(jpeg.Width) * std::size_t(jpeg.Height) * 3);
    EXPECT_EQ(tjDecompress2(handle.get(), bytes.data(), bytes.size(), jpeg.Rgb.data(), jpeg.Width, 0, jpeg.Height,
                            TJPF_RGB, 0),
              0);
    return jpeg;
}

// The PngSuite files of every colour type and depth, with and without transparency.
const std::vector<std::string>& TypeFiles()
{
    static const std::vector<std::string> files = {
        "basn0g01.png", "basn0g02.png", "basn0g04.png", "basn0g08.png", "basn0g16.png", "basn2c08.png",
        "basn2c16.png", "basn3p01.png", "basn3p02.png", "basn3p04.png", "basn3p08.png", "basn4a08.png",
        "basn4a16.png", "basn6a08.png", "basn6a16.png", "basi0g04.png", "basi3p02.png", "basi6a16.png",
        "tbbn0g04.png", "tbwn0g16.png", "tbrn2c08.png", "tbbn2c16.png", "tbbn3p08.png", "tp1n3p08.png",
        "tm3n3p02.png", "g03n2c08.png", "g25n3p04.png", "s01n3p01.png", "s35n3p04.png", "s39i3p04.png",
    };
    return files;
}

// Cuts source twice, in PNG and in the format, as a grid (tiles of tileSize with edges, listed)
// or as a pyramid (Deep Zoom with overlap 1, or x/y/z, tiles of tileSize); returns the two
// folders.
std::pair<fs::path, fs::path> CutBoth(const fs::path& folder, const fs::path& source, const std::string& format,
                                      int quality, const std::string& layout, int workers, int tileSize = 8)
{
    TCutOptions png;
    png.Workers = workers;
    png.Edges = true;
    png.Tiles.TileWidth = png.Tiles.TileHeight = tileSize;
    png.Tiles.List = layout.empty();
    TCutOptions other = png;
    other.Format = FindTileFormat(format);
    other.Quality = quality;
    other.Tiles.NameModel = "{n}." + std::string(other.Format->Extension());
    png.Folder = folder / "png";
    other.Folder = folder / format;
    for (const TCutOptions* options : {&png, &other})
        if (layout.empty())
            CutFileInBands(source.string(), 3, 2, *options, {});
        else {
            TPyramidOptions pyramid;
            pyramid.Layout = &LayoutNamed(layout);
            pyramid.TileSize = tileSize;
            CutPyramidFromFile(source.string(), pyramid, *options, {});
        }
    return {png.Folder, other.Folder};
}

} // namespace

TEST(TileFormats, LosslessWebpTilesHoldExactlyThePngTilesPixels)
{
    // Each file in each layout, one worker or three by turns.
    int turn = 0;
    for (const std::string& file : TypeFiles())
        for (const std::string layout : {"", "dzi", "xyz"}) {
            const int workers = turn++ % 2 == 0 ? 1 : 3;
            {
                SCOPED_TRACE(file + " " + (layout.empty() ? "grille" : layout) + " " + std::to_string(workers));
                TempDir folder;
                const auto [pngFolder, webpFolder] = CutBoth(folder.Path(), TileTests::SuiteFile(file), "webp", 0, layout, workers);
                const auto pngTiles = TilesBelow(pngFolder);
                const auto webpTiles = TilesBelow(webpFolder);
                ASSERT_EQ(pngTiles.size(), webpTiles.size());
                for (const auto& [name, extension] : webpTiles) {
                    ASSERT_EQ(extension, ".webp");
                    ASSERT_TRUE(pngTiles.contains(name)) << name;
                    const TRawImage png = TileTests::ReadRaw(pngFolder / (name + ".png"));
                    const std::vector<std::uint8_t> shown = TileTests::ShownRgba(png);
                    int width = 0, height = 0;
                    bool lossless = false, alpha = false;
                    const auto rgba = DecodeWebp(webpFolder / (name + ".webp"), width, height, lossless, alpha);
                    ASSERT_EQ(width, png.Width) << name;
                    ASSERT_EQ(height, png.Height) << name;
                    EXPECT_TRUE(lossless) << name;
                    EXPECT_TRUE(rgba == shown) << name;
                    // Alpha only where some pixel is not opaque.
                    bool transparent = false;
                    for (std::size_t at = 3; at < shown.size(); at += 4)
                        transparent = transparent || shown[at] != 255;
                    EXPECT_EQ(alpha, transparent) << name;
                }
                if (layout.empty()) {
                    EXPECT_EQ(TestSupport::ReadFileBytes(webpFolder / "tuiles.csv").size(),
                              TestSupport::ReadFileBytes(pngFolder / "tuiles.csv").size() +
                                  pngTiles.size())   // ".webp" is one byte longer than ".png"
                        << "the list names the files written";
                }
            }
        }
}

TEST(TileFormats, LossyWebpTilesAreLossyAndOfThePngTilesSizes)
{
    TempDir folder;
    const auto [pngFolder, webpFolder] =
        CutBoth(folder.Path(), TestSupport::FixturePath("photos", "kodim23.png"), "webp", 80, "dzi", 2, 254);
    const auto pngTiles = TilesBelow(pngFolder);
    ASSERT_EQ(pngTiles.size(), TilesBelow(webpFolder).size());
    for (const auto& [name, extension] : pngTiles) {
        const TRawImage png = TileTests::ReadRaw(pngFolder / (name + ".png"));
        int width = 0, height = 0;
        bool lossless = true, alpha = true;
        DecodeWebp(webpFolder / (name + ".webp"), width, height, lossless, alpha);
        EXPECT_EQ(width, png.Width);
        EXPECT_EQ(height, png.Height);
        EXPECT_FALSE(lossless);
        EXPECT_FALSE(alpha) << "an opaque photograph has no alpha";
    }
}

// JPEG at quality 85 with 4:2:0 chroma keeps a photograph's tile within about 32 to 40 dB of
// it (libjpeg-turbo's own tests of cjpeg at -quality 85 sit there); a tile of the wrong region,
// shifted by a pixel or with its channels swapped falls below 25 dB. 30 dB is the bound.
TEST(TileFormats, JpegTilesKeepThePictureWithinTheirQualityAndHaveThePngTilesNamesAndSizes)
{
    const fs::path photo = TestSupport::FixturePath("photos", "kodim23.png");
    const TRawImage source = TileTests::ReadRaw(photo);
    ASSERT_EQ(source.ColorType, 2);
    const TileTests::TGamma gamma = TileTests::StoreTable(source);   // the colours tiles hold
    for (const int workers : {1, 3}) {
        TempDir folder;
        const auto [pngFolder, jpegFolder] = CutBoth(folder.Path(), photo, "jpeg", 0, "", workers, 256);
        const auto pngTiles = TilesBelow(pngFolder);
        const auto jpegTiles = TilesBelow(jpegFolder);
        ASSERT_EQ(pngTiles.size(), jpegTiles.size());
        // The list gives each tile's rectangle of the picture.
        const auto list = TestSupport::ReadFileBytes(jpegFolder / "tuiles.csv");
        std::istringstream lines(std::string(list.begin(), list.end()));
        std::string line;
        std::getline(lines, line);
        int listed = 0;
        while (std::getline(lines, line)) {
            std::replace(line.begin(), line.end(), ',', ' ');
            std::istringstream fields(line);
            std::string file;
            int number = 0, column = 0, row = 0, x = 0, y = 0, width = 0, height = 0;
            fields >> file >> number >> column >> row >> x >> y >> width >> height;
            SCOPED_TRACE(file);
            ++listed;
            ASSERT_TRUE(jpegTiles.contains(fs::path(file).replace_extension().string()));
            EXPECT_EQ(fs::path(file).extension(), ".jpg");
            const TJpeg jpeg = DecodeJpeg(jpegFolder / file);
            const TRawImage png = TileTests::ReadRaw(pngFolder / fs::path(file).replace_extension(".png"));
            ASSERT_EQ(jpeg.Width, png.Width);
            ASSERT_EQ(jpeg.Height, png.Height);
            ASSERT_EQ(jpeg.Width, width);
            EXPECT_FALSE(jpeg.Grey);
            double squares = 0;
            for (int ty = 0; ty < height; ++ty)
                for (int tx = 0; tx < width; ++tx)
                    for (int c = 0; c < 3; ++c) {
                        const double d = double(jpeg.Rgb[(std::size_t(ty) * std::size_t(width) + std::size_t(tx)) * 3 +
                                                         std::size_t(c)]) -
                                         double(gamma[source.At(x + tx, y + ty, c)]);
                        squares += d * d;
                    }
            const double mse = squares / (double(width) * double(height) * 3);
            const double psnr = 10 * std::log10(255.0 * 255.0 / std::max(mse, 1e-9));
            EXPECT_GT(psnr, 30.0);
        }
        EXPECT_EQ(listed, int(jpegTiles.size()));
    }
}

// A picture whose left half is fully transparent and right half half-transparent red: the left
// half of its JPEG tile is the background, the right half red over it; a grey picture gives grey
// JPEG tiles, over a grey background too.
TEST(TileFormats, JpegTilesComposeTransparencyOverTheBackgroundAndKeepGreyGrey)
{
    constexpr int Side = 64;
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < Side; ++y)
        for (int x = 0; x < Side; ++x) {
            const std::uint8_t pixel[4] = {200, 0, 0, std::uint8_t(x < Side / 2 ? 0 : 128)};
            rgba.insert(rgba.end(), pixel, pixel + 4);
        }
    TempDir folder;
    TestSupport::WriteFileBytes(folder / "demi.png", TileTests::MakePng(Side, Side, 8, 6, rgba));
    std::vector<std::uint8_t> grey(std::size_t(Side) * Side * 2);
    for (std::size_t n = 0; n < grey.size(); n += 2) {
        grey[n] = std::uint8_t(n / 2 % Side * 4);
        grey[n + 1] = n / 2 % Side < Side / 2 ? 0 : 255;
    }
    TestSupport::WriteFileBytes(folder / "gris.png", TileTests::MakePng(Side, Side, 8, 4, grey));

    const struct {
        std::string File;
        TRgb Background;
        bool Grey;
        std::array<int, 3> Left, Right;   // expected away from the edge between the halves
    } cases[] = {
        {"demi.png", {}, false, {255, 255, 255}, {228, 127, 127}},   // over white: (200·128 + 255·127) / 255
        {"demi.png", {0x33, 0x66, 0xcc}, false, {0x33, 0x66, 0xcc}, {126, 51, 102}},
        {"gris.png", {}, true, {255, 255, 255}, {-1, -1, -1}},
        {"gris.png", {0x80, 0x80, 0x80}, true, {128, 128, 128}, {-1, -1, -1}},
        {"gris.png", {0xff, 0, 0}, false, {255, 0, 0}, {-1, -1, -1}},   // a red background makes the tile colour
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File + " " + std::to_string(c.Background.Red));
        TCutOptions options;
        options.Folder = folder / "out";
        options.Format = FindTileFormat("jpeg");
        options.Background = c.Background;
        options.Tiles.NameModel = "{n}.jpg";
        CutFileInBands((folder / c.File).string(), 1, 1, options, {});
        const TJpeg jpeg = DecodeJpeg(options.Folder / "1.jpg");
        ASSERT_EQ(jpeg.Width, Side);
        EXPECT_EQ(jpeg.Grey, c.Grey);
        for (const int y : {4, Side / 2, Side - 5})
            for (int c3 = 0; c3 < 3; ++c3) {
                const auto at = [&](int x) { return int(jpeg.Rgb[(std::size_t(y) * Side + std::size_t(x)) * 3 + std::size_t(c3)]); };
                EXPECT_NEAR(at(8), c.Left[std::size_t(c3)], 3);
                if (c.Right[0] >= 0) {
                    EXPECT_NEAR(at(Side - 8), c.Right[std::size_t(c3)], 3);
                }
            }
        fs::remove_all(options.Folder);
    }
}
