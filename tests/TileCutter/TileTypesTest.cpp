// Tiles that keep the picture's colour type, read back by libpng beside the picture; and which
// tiles count as fully transparent.
#include "TileCutter/TileErrors.h"
#include "TileCutter/Pixels/Tile.h"
#include "TileCutter/Pixels/TileTypes.h"

#include "Support/PngBuilder.h"
#include "Support/TestSupport.h"
#include "TileReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace TileCutter;
using namespace Imaging;
using TestSupport::PngBuilder;
using TestSupport::TBytes;
using TileTests::TRawImage;

namespace {

// Writes the image with TPngImage's own saver and reads it back with libpng, so the tile is judged
// by a separate reader.
TRawImage RawOf(TPngImage& image)
{
    TestSupport::TempDir folder;
    TestSupport::WriteFileBytes(folder / "t.png", TestSupport::Save(image));
    return TileTests::ReadRaw(folder / "t.png");
}

// A tile of the picture's rectangle (left, top) - (right, bottom), with the picture's type.
std::unique_ptr<TPngImage> KeptTile(const TPngImage& source, const Platform::TRect& rect)
{
    // MakeTile gives the tile in the window's types. Apply then turns it into the picture's colour
    // type, so it must come second.
    auto tile = TTileSource(source).MakeTile(rect, source, 0);
    TKeptType(source).Apply(*tile);
    return tile;
}

} // namespace

TEST(KeptType, TilesHaveThePictureTypeAndItsSamples)
{
    for (const std::string& file : TestSupport::ValidPngSuiteFiles()) {
        SCOPED_TRACE(file);
        const auto path = TestSupport::FixturePath("pngsuite", file);
        const TRawImage source = TileTests::ReadRaw(path);
        TPngImage image;
        image.LoadFromFile(path);
        // Neither kind of picture reaches a tile: the TKeptType constructor itself throws for
        // both.
        const bool rgbKeyUnderGamma = source.ColorType == 2 && source.HasKey && source.HasGamma;
        // 16-bit alpha, which the store holds to 8 bits, cannot be kept either.
        const bool alpha16 = (source.ColorType == 4 || source.ColorType == 6) && source.BitDepth == 16;
        if (rgbKeyUnderGamma || alpha16) {
            EXPECT_THROW(TKeptType{image}, ETileTypeNotKept);
            continue;
        }
        // The tile starts at (3, 2), or at the last column or row of smaller pictures, so even a 1
        // × 1 picture yields a 1 × 1 tile. It always reaches the right and bottom edges.
        const int left = std::min(3, source.Width - 1), top = std::min(2, source.Height - 1);
        const Platform::TRect rect = Platform::Rect(left, top, source.Width, source.Height);
        auto tile = KeptTile(image, rect);
        const TRawImage kept = RawOf(*tile);
        EXPECT_EQ(kept.ColorType, source.ColorType);
        EXPECT_EQ(kept.BitDepth, source.BitDepth == 2 ? 4 : source.BitDepth);   // 2 bits are written as 4
        EXPECT_EQ(kept.HasKey, source.HasKey);
        if (source.HasKey) {
            // The key is widened like the samples, so a 2-bit key of 2 must come back as 10.
            const int widen = source.BitDepth == 2 ? 5 : 1;
            EXPECT_EQ(kept.KeyGrey, source.KeyGrey * widen);
            EXPECT_EQ(kept.KeyRed, source.KeyRed);
            EXPECT_EQ(kept.KeyGreen, source.KeyGreen);
            EXPECT_EQ(kept.KeyBlue, source.KeyBlue);
        }
        // Palette transparency must be present in the tile exactly when the picture has it.
        EXPECT_EQ(kept.PaletteAlpha.empty(), source.PaletteAlpha.empty());
        // Samples as the file gives them where no gamma changes them: grey and palette indices
        // always, colours of pictures without a gamma chunk.
        if (source.HasGamma && (source.ColorType == 2 || source.ColorType == 6))
            continue;
        // The same widening as the key: only 2-bit grey is multiplied by 5.
        const int widen = source.ColorType == 0 && source.BitDepth == 2 ? 5 : 1;
        int differences = 0;
        for (int y = 0; y < kept.Height; ++y)
            for (int x = 0; x < kept.Width; ++x)
                for (int c = 0; c < source.Channels; ++c)
                    differences += kept.At(x, y, c) != source.At(left + x, top + y, c) * widen;
        EXPECT_EQ(differences, 0);
    }
}

TEST(KeptType, RgbWithoutTransparencyHasNoAlpha)
{
    // The case the option exists for: an RGB photograph gives RGB tiles, 3 bytes a pixel.
    TPngImage image;
    image.LoadFromFile(TestSupport::FixturePath("photos", "kodim23.png"));
    // A 100 × 50 window of the photograph.
    auto tile = KeptTile(image, Platform::Rect(10, 20, 110, 70));
    EXPECT_EQ(tile->Header().ColorType(), COLOR_RGB);
    EXPECT_EQ(tile->Header().ImageAlpha(), nullptr);
    // No tRNS chunk either, so the tile carries no key colour.
    EXPECT_EQ(tile->Chunks().FindChunk<TChunktRNS>(), nullptr);
}

namespace {

// A one-row image with one pixel per index and a three-entry palette. The optional tRNS may list
// fewer entries than the palette.
TBytes Palette(const TBytes& indices, const TBytes& alpha)
{
    PngBuilder builder;
    builder.IHDR(std::uint32_t(indices.size()), 1, 8, 3).Chunk("PLTE", {0, 0, 0, 255, 0, 0, 0, 255, 0});
    if (!alpha.empty())
        builder.Chunk("tRNS", alpha);
    TBytes row{0};
    row.insert(row.end(), indices.begin(), indices.end());
    return builder.IDAT(row).IEND().Bytes();
}

// packedRow is already packed at the given depth, so width is passed separately: Grey(1, {0xE0},
// 3, …) is three pixels of value 1, and 0xA0 gives 1, 0, 1. A grey key is a 2-byte big-endian
// value, so {0, 7} is 7.
TBytes Grey(std::uint8_t depth, const TBytes& packedRow, int width, const TBytes& key)
{
    PngBuilder builder;
    builder.IHDR(std::uint32_t(width), 1, depth, 0);
    if (!key.empty())
        builder.Chunk("tRNS", key);
    TBytes row{0};
    row.insert(row.end(), packedRow.begin(), packedRow.end());
    return builder.IDAT(row).IEND().Bytes();
}

// One row of pixels of the same colour, each with its own alpha.
TBytes Rgba(const TBytes& alphas)
{
    TBytes rows;
    for (std::uint8_t a : alphas)
        rows.insert(rows.end(), {10, 20, 30, a});
    return TileTests::MakePng(int(alphas.size()), 1, 8, 6, rows);
}

} // namespace

TEST(FullyTransparent, TellsTilesWhoseEveryPixelIsInvisible)
{
    // Beyond the table, index 2 has no tRNS entry, so it counts as opaque. An RGB key of {0, 1, 0,
    // 2, 0, 3} holds the 16-bit values 1, 2 and 3.
    const struct {
        const char* Name;
        TBytes Png;
        bool Empty;
    } cases[] = {
        {"rgba all 0", Rgba({0, 0, 0}), true},
        {"rgba one 1", Rgba({0, 1, 0}), false},
        {"grey+alpha all 0", TileTests::MakePng(2, 1, 8, 4, {5, 0, 9, 0}), true},
        {"grey+alpha opaque", TileTests::MakePng(2, 1, 8, 4, {5, 0, 9, 255}), false},
        {"palette entry 0 transparent, all 0", Palette({0, 0, 0}, {0, 255}), true},
        {"palette entry 0 transparent, one 1", Palette({0, 1, 0}, {0, 255}), false},
        {"palette entry beyond the table is opaque", Palette({0, 2}, {0, 0}), false},
        {"palette without transparency", Palette({0, 0}, {}), false},
        {"grey 8 all the key", Grey(8, {7, 7, 7}, 3, {0, 7}), true},
        {"grey 8 one other", Grey(8, {7, 8, 7}, 3, {0, 7}), false},
        {"grey 1 all the key", Grey(1, {0xE0}, 3, {0, 1}), true},
        {"grey 1 one other", Grey(1, {0xA0}, 3, {0, 1}), false},
        {"grey without key", Grey(8, {0, 0}, 2, {}), false},
        {"rgb all the key", TileTests::MakePng(2, 1, 8, 2, {1, 2, 3, 1, 2, 3}, {0, 1, 0, 2, 0, 3}), true},
        {"rgb one other", TileTests::MakePng(2, 1, 8, 2, {1, 2, 3, 1, 2, 4}, {0, 1, 0, 2, 0, 3}), false},
        {"rgb without key", TileTests::MakePng(1, 1, 8, 2, {0, 0, 0}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TPngImage image;
        TileTests::LoadImage(image, c.Png);
        // Each case is judged on the whole loaded picture, without cutting a tile.
        EXPECT_EQ(FullyTransparent(image), c.Empty);
    }
}

TEST(FullyTransparent, JudgesTheTilesOfBothTypes)
{
    // A grey picture keyed everywhere: its tile is empty with the window's rules (alpha 0
    // everywhere) and with the picture's type (the key everywhere).
    TPngImage image;
    // Four grey pixels, all equal to the key 7.
    TileTests::LoadImage(image, Grey(8, {7, 7, 7, 7}, 4, {0, 7}));
    // The tile covers columns 1 and 2 of the single row.
    auto tile = TTileSource(image).MakeTile(Platform::Rect(1, 0, 3, 1), image, 0);
    EXPECT_TRUE(FullyTransparent(*tile));
    TKeptType(image).Apply(*tile);
    EXPECT_EQ(tile->Header().ColorType(), COLOR_GRAYSCALE);
    EXPECT_TRUE(FullyTransparent(*tile));
}
