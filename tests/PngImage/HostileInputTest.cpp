// Input written to hurt: compressed texts that inflate to gigabytes, image data whose zlib
// checksum is wrong while every chunk CRC is right, streams that know neither their size nor
// their position (pipes), texts too long for a chunk, and saves that fail half way.
#include "Imaging/PNGImage/PngImage.h"
#include "Imaging/PNGImage/i18n/fr/PngMessages.h"
#include "Platform/Classes.h"
#include "Support/PngBuilder.h"
#include "Support/ReferenceDecoder.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

using namespace Imaging;
using TestSupport::ChunkNames;
using TestSupport::Deflate;
using TestSupport::PngBuilder;
using TestSupport::TBytes;

namespace {

using TestSupport::LoadThroughPipe;

TBytes Concat(std::initializer_list<TBytes> parts)
{
    TBytes all;
    for (const TBytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TBytes Bytes(const std::string& text)
{
    return TBytes(text.begin(), text.end());
}

// zTXt data: keyword, separator, method 0, then the zlib stream of text.
TBytes CompressedText(const std::string& keyword, const TBytes& text)
{
    return Concat({Bytes(keyword), {0, 0}, Deflate(text, 9)});
}

// A 1 x 1 grey image with the given chunks between header and image data.
TBytes FileWithChunks(const std::vector<std::pair<std::string, TBytes>>& chunks)
{
    PngBuilder builder;
    builder.IHDR(1, 1, 8, 0);
    for (const auto& [type, data] : chunks)
        builder.Chunk(type, data);
    return builder.IDAT({0, 0x80}).IEND().Bytes();
}

std::vector<std::string> TextsOf(const TPngImage& image)
{
    std::vector<std::string> texts;
    for (std::uint32_t i = 0; i < image.Chunks().Count(); ++i)
        if (const auto* text = dynamic_cast<const TChunktEXt*>(image.Chunks().Item(i)))
            texts.push_back(text->Text());
    return texts;
}

// --- Compressed-text bombs -----------------------------------------------------------------

// The default ceiling, and one a caller set lower.
TEST(HostileInput, CompressedTextOverTheCeilingIsReadAsEmptyAndExactlyAtItIsKept)
{
    const struct {
        std::size_t Ceiling;   // 0: the image's default
        std::size_t Size;
        bool Kept;
    } cases[] = {{0, DefaultTextInflationCeiling, true}, {0, DefaultTextInflationCeiling + 1, false},
                 {0, 4 * DefaultTextInflationCeiling, false}, {1000, 1000, true}, {1000, 1001, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Ceiling) + " " + std::to_string(c.Size));
        TPngImage image;
        if (c.Ceiling != 0)
            image.SetTextInflationCeiling(c.Ceiling);
        TestSupport::Load(image, FileWithChunks({{"zTXt", CompressedText("Bombe", TBytes(c.Size, 'z'))}}));
        ASSERT_EQ(TextsOf(image).size(), 1u);
        EXPECT_EQ(TextsOf(image)[0].size(), c.Kept ? c.Size : 0u);
        EXPECT_EQ(image.Pixels(0, 0) & 0xFF, 0x80u);   // the image itself loads as usual
    }
}

// Many small bombs in one file share one allowance, so no number of chunks makes the texts
// of one load take more than the ceiling; the next load starts afresh.
TEST(HostileInput, CompressedTextsOfOneLoadShareTheCeiling)
{
    const std::size_t third = DefaultTextInflationCeiling / 3;
    std::vector<std::pair<std::string, TBytes>> chunks;
    for (int i = 0; i < 5; ++i)
        chunks.emplace_back("zTXt", CompressedText("T" + std::to_string(i), TBytes(third, std::uint8_t('a' + i))));
    chunks.emplace_back("tEXt", Concat({Bytes("Plain"), {0}, Bytes("reste lisible")}));
    const TBytes file = FileWithChunks(chunks);
    TPngImage image;
    for (int load = 0; load < 2; ++load) {
        SCOPED_TRACE(load);
        TestSupport::Load(image, file);
        const auto texts = TextsOf(image);
        ASSERT_EQ(texts.size(), 6u);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(texts[std::size_t(i)].size(), i < 3 ? third : 0u) << i;
        EXPECT_EQ(texts[5], "reste lisible");
    }
}

// A text refused for going over the ceiling cost the inflating all the same: it is charged,
// so a hundred texts just over the ceiling inflate one ceiling's worth, not a hundred, and a
// text after them has nothing left.
TEST(HostileInput, CompressedTextsRefusedOverTheCeilingAreChargedForWhatTheyInflated)
{
    const std::size_t ceiling = DefaultTextInflationCeiling;
    const TBytes bomb = CompressedText("Bombe", TBytes(ceiling + 1, 'z'));
    const struct {
        const char* Name;
        int Bombs;
    } cases[] = {{"one", 1}, {"a hundred", 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::pair<std::string, TBytes>> chunks(std::size_t(c.Bombs), {"zTXt", bomb});
        chunks.emplace_back("zTXt", CompressedText("Petit", Bytes("texte")));
        TPngImage image;
        TestSupport::Load(image, FileWithChunks(chunks));
        EXPECT_EQ(image.TextAllowance(), 0u);
        const auto texts = TextsOf(image);
        ASSERT_EQ(texts.size(), std::size_t(c.Bombs) + 1);
        EXPECT_EQ(std::count(texts.begin(), texts.end(), std::string()), std::ptrdiff_t(texts.size()));
    }
}

// --- Chunk count ------------------------------------------------------------------------------

// Empty chunks cost a few bytes of file each but a chunk object each in memory: two million
// of them (24 MB of file) would take about 200 MB. An image keeps at most MaxChunkCount chunks
// from a stream, header, image data and end included.
TEST(HostileInput, StreamOfMoreChunksThanAnImageKeepsIsRefused)
{
    const TBytes empty = PngBuilder(false).Chunk("emPt", {}).Bytes();
    const struct {
        std::uint32_t EmptyChunks;
        bool Loads;
    } cases[] = {{MaxChunkCount - 3, true}, {MaxChunkCount - 2, false}, {2000000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.EmptyChunks);
        TBytes file = PngBuilder().IHDR(1, 1, 8, 0).Bytes();
        file.reserve(file.size() + std::size_t(c.EmptyChunks) * empty.size() + 64);
        for (std::uint32_t i = 0; i < c.EmptyChunks; ++i)
            file.insert(file.end(), empty.begin(), empty.end());
        const TBytes tail = PngBuilder(false).IDAT({0, 0x80}).IEND().Bytes();
        file.insert(file.end(), tail.begin(), tail.end());
        TPngImage image;
        if (c.Loads) {
            TestSupport::Load(image, file);
            EXPECT_EQ(image.Chunks().Count(), MaxChunkCount);
            EXPECT_EQ(image.Pixels(0, 0) & 0xFF, 0x80u);
        } else {
            TestSupport::ExpectThrowWithMessage<EPngError>([&] { TestSupport::Load(image, file); },
                                                           Messages::EPngErrorTooManyChunks);
            EXPECT_LE(image.Chunks().Count(), MaxChunkCount);
        }
    }
}

// --- Adler-32 of the image data ------------------------------------------------------------

// 4 x 4 grey, filter 0, pixel (x, y) = 1 + x + 4y.
TBytes FourRows()
{
    TBytes raw;
    for (int y = 0; y < 4; ++y) {
        raw.push_back(0);
        for (int x = 0; x < 4; ++x)
            raw.push_back(std::uint8_t(1 + x + 4 * y));
    }
    return raw;
}

int RowsStored(const TPngImage& image)
{
    int rows = 0;
    for (int y = 0; y < 4; ++y)
        if (image.Scanline(y)[3] == std::uint8_t(4 + 4 * y))
            rows = y + 1;
    return rows;
}

TEST(HostileInput, WrongAdler32OfTheImageDataIsAZlibErrorWithTheRowsBeforeKept)
{
    TBytes zlib = Deflate(FourRows());
    zlib.back() ^= 0x55;   // the checksum only; every chunk CRC stays right
    const std::size_t n = zlib.size();
    const struct {
        const char* Name;
        std::vector<std::size_t> Pieces;   // IDAT sizes (the last takes the rest)
        int RowsKept;
        bool LibpngRefuses;   // libpng only warns when it finds the fault after the last row
    } cases[] = {
        // With the checksum in its input, a row-by-row reader finds the fault while reading
        // the last row, which is then not stored.
        {"one chunk", {n}, 3, true},
        // The checksum comes with chunks the rows did not need: they are read for it.
        {"checksum alone in the next chunk", {n - 4, 4}, 4, false},
        {"checksum split, an empty chunk between", {n - 2, 0, 2}, 4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        PngBuilder builder;
        builder.IHDR(4, 4, 8, 0);
        for (const TBytes& piece : TestSupport::Split(zlib, c.Pieces))
            builder.Chunk("IDAT", piece);
        const TBytes file = builder.IEND().Bytes();
        TestSupport::ReferenceImage reference;
        std::string referenceError;
        if (c.LibpngRefuses) {
            EXPECT_FALSE(TestSupport::ReferenceDecode(file, reference, referenceError));
        }
        for (const bool pipe : {false, true}) {
            TPngImage image;
            TestSupport::ExpectThrowWithMessage<EPNGZLIBError>(
                [&] { pipe ? LoadThroughPipe(image, file) : TestSupport::Load(image, file); },
                std::string(Messages::EPNGZLIBError) + "data error (-3)");
            EXPECT_EQ(RowsStored(image), c.RowsKept) << (pipe ? "pipe" : "memory");
        }
    }
}

// Reading on for the checksum stops at the first chunk that is not image data, which the file
// reader then reads as usual; a stream without its checksum is taken as it is.
TEST(HostileInput, ChunksAfterImageDataReadForTheChecksumAreKept)
{
    const TBytes zlib = Deflate(FourRows());
    const auto pieces = TestSupport::Split(zlib, {zlib.size() - 4});
    const TBytes text = Concat({Bytes("Clef"), {0}, Bytes("valeur")});
    const struct {
        const char* Name;
        TBytes File;
        std::vector<std::string> Chunks;
    } cases[] = {
        {"checksum in the next chunk", PngBuilder().IHDR(4, 4, 8, 0).Chunk("IDAT", pieces[0]).Chunk("IDAT", pieces[1]).Chunk("tEXt", text).IEND().Bytes(),
         {"IHDR", "IDAT", "tEXt", "IEND"}},
        {"no checksum at all", PngBuilder().IHDR(4, 4, 8, 0).Chunk("IDAT", pieces[0]).Chunk("tEXt", text).IEND().Bytes(),
         {"IHDR", "IDAT", "tEXt", "IEND"}},
        {"image data after the checksum", PngBuilder().IHDR(4, 4, 8, 0).Chunk("IDAT", zlib).Chunk("IDAT", {1, 2, 3}).Chunk("tEXt", text).IEND().Bytes(),
         {"IHDR", "IDAT", "tEXt", "IEND"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        for (const bool pipe : {false, true}) {
            TPngImage image;
            pipe ? LoadThroughPipe(image, c.File) : TestSupport::Load(image, c.File);
            EXPECT_EQ(ChunkNames(image), c.Chunks);
            EXPECT_EQ(RowsStored(image), 4);
            EXPECT_EQ(TextsOf(image), std::vector<std::string>{"valeur"});
        }
    }
}

// --- Streams without size or position --------------------------------------------------------

TEST(HostileInput, PipeLoadsLikeAFileAndSkipsChunksByReading)
{
    const TBytes suite = TestSupport::ReadFileBytes(TestSupport::FixturePath("pngsuite", "basn2c08.png"));
    // A cHRM chunk (skipped unread) and an image data chunk after the image (skipped as well).
    const TBytes chrm = PngBuilder(false).Chunk("cHRM", TBytes(32, 7)).Bytes();
    TBytes withSkips = suite;
    withSkips.insert(withSkips.begin() + 33, chrm.begin(), chrm.end());
    const TBytes extra = PngBuilder(false).Chunk("IDAT", TBytes(100, 9)).Bytes();
    withSkips.insert(withSkips.end() - 12, extra.begin(), extra.end());
    for (const TBytes* file : std::initializer_list<const TBytes*>{&suite, &withSkips}) {
        TPngImage fromMemory, fromPipe;
        TestSupport::Load(fromMemory, *file);
        LoadThroughPipe(fromPipe, *file);
        EXPECT_EQ(TestSupport::StoredPixels(fromPipe), TestSupport::StoredPixels(fromMemory));
        EXPECT_EQ(ChunkNames(fromPipe), ChunkNames(fromMemory));
    }
}

TEST(HostileInput, PipeWithALyingChunkLengthFailsWithTheComponentsError)
{
    // A text chunk that claims 2 GiB - 1 bytes, followed by 100 bytes and the end of the stream.
    const TBytes file = Concat({PngBuilder().IHDR(1, 1, 8, 0).Bytes(),
                                PngBuilder(false).ChunkWithLength("tEXt", 0x7FFFFFFFu, TBytes(100, 'a')).Bytes()});
    TPngImage fromPipe;
    EXPECT_THROW(LoadThroughPipe(fromPipe, file), EPngInvalidCRC);
    TPngImage fromMemory;
    EXPECT_THROW(TestSupport::Load(fromMemory, file), EPngUnexpectedEnd);
}

// --- Saves that fail ------------------------------------------------------------------------

// A 16-bit palette image loads (its indices are read as grey), but no PNG can hold it.
TBytes SixteenBitPalette()
{
    return PngBuilder()
        .IHDR(2, 1, 16, 3)
        .Chunk("PLTE", {0, 0, 0, 255, 255, 255})
        .IDAT({0, 0, 1, 0, 2})
        .IEND()
        .Bytes();
}

TEST(HostileInput, ImageThatCannotBeWrittenIsRefusedBeforeTheFirstByte)
{
    TPngImage image;
    TestSupport::Load(image, SixteenBitPalette());
    Platform::TMemoryStream stream;
    TestSupport::ExpectThrowWithMessage<EPNGInvalidBitDepth>([&] { image.SaveToStream(stream); },
                                                             Messages::EPNGInvalidBitDepthSave);
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_EQ(Messages::EPNGInvalidBitDepthSave.find("charger"), std::string_view::npos);
}

TEST(HostileInput, FailedSaveToFileLeavesTheFileAsItWas)
{
    TestSupport::TempDir folder;
    const auto path = folder / "image.png";
    TestSupport::WriteFileBytes(path, SixteenBitPalette());
    TPngImage image;
    image.LoadFromFile(path);
    EXPECT_THROW(image.SaveToFile(path), EPNGInvalidBitDepth);
    EXPECT_EQ(TestSupport::ReadFileBytes(path), SixteenBitPalette());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);   // no leftover
}

// 2 GiB of text: a chunk's length cannot say it (with the separator the data are 2^31 bytes).
// The save is refused before a byte is written, to a stream as to a file.
TEST(HostileInput, TextTooLongForAChunkIsRefusedBeforeAnythingIsWritten)
{
    TestSupport::TempDir folder;
    const auto path = folder / "image.png";
    TestSupport::WriteFileBytes(path, {1, 2, 3});
    TPngImage image(COLOR_PALETTE, 8, 3, 3);
    image.AddtEXt("Court", "texte");
    image.AddtEXt("", std::string(std::size_t(0x7FFFFFFF), 'b'));
    Platform::TMemoryStream stream;
    TestSupport::ExpectThrowWithMessage<EPngError>([&] { image.SaveToStream(stream); },
                                                   Messages::EPngErrorChunkTooLarge);
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_THROW(image.SaveToFile(path), EPngError);
    EXPECT_EQ(TestSupport::ReadFileBytes(path), (TBytes{1, 2, 3}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);
}

// A writer that raises half way, the way a full disk does: the target keeps its old bytes and
// no temporary file stays behind; a complete write replaces the file and keeps its permissions.
TEST(HostileInput, SafeFileStreamReplacesTheTargetOnlyWhenComplete)
{
    TestSupport::TempDir folder;
    const auto path = folder / "cible.png";
    TestSupport::WriteFileBytes(path, {1, 2, 3});
    ::chmod(path.c_str(), 0640);
    {
        Platform::TSafeFileStream stream(path);
        stream.WriteBuffer("nouveau", 7);
    }   // never committed
    EXPECT_EQ(TestSupport::ReadFileBytes(path), (TBytes{1, 2, 3}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);
    {
        Platform::TSafeFileStream stream(path);
        stream.WriteBuffer("nouveau", 7);
        stream.Commit();
    }
    EXPECT_EQ(TestSupport::ReadFileBytes(path), Bytes("nouveau"));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);

    // Through a link: the file it names is replaced, the link stays a link.
    const auto link = folder / "lien.png";
    std::filesystem::create_symlink(path, link);
    TPngImage image(COLOR_GRAYSCALE, 8, 1, 1);
    image.SaveToFile(link);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    TPngImage again;
    again.LoadFromFile(path);
    EXPECT_EQ(again.Width(), 1);
}

TEST(HostileInput, TargetThatCannotBeWrittenIsRefusedBeforeAnythingIsWritten)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write any file";
    TestSupport::TempDir folder;
    const auto path = folder / "lecture-seule.png";
    TestSupport::WriteFileBytes(path, {9, 9});
    ::chmod(path.c_str(), 0444);
    TPngImage image(COLOR_RGB, 8, 2, 2);
    EXPECT_THROW(image.SaveToFile(path), Platform::EFCreateError);
    EXPECT_EQ(TestSupport::ReadFileBytes(path), (TBytes{9, 9}));
}

TEST(HostileInput, FileBeingReadIsNotReplaced)
{
    TestSupport::TempDir folder;
    const auto path = folder / "lue.png";
    TPngImage image(COLOR_RGB, 8, 2, 2);
    image.SaveToFile(path);
    const TBytes before = TestSupport::ReadFileBytes(path);
    Platform::TFileStream reader(path, Platform::TFileMode::fmOpenRead);
    EXPECT_THROW(image.SaveToFile(path), Platform::EFCreateError);
    EXPECT_EQ(TestSupport::ReadFileBytes(path), before);
}

} // namespace
