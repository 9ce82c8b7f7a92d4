// Chunk framing and CRC, the chunk list with its insertion rules, and the pointer list.
#include "FileChunks.h"
#include "Imaging/PNGImage/PngImage.h"
#include "Imaging/PNGImage/i18n/fr/PngMessages.h"
#include "Support/PngBuilder.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

using namespace Imaging;
using TestSupport::ExpectThrowWithMessage;
using TestSupport::PngBuilder;
using TestSupport::TBytes;
using TestSupport::Load;
using TestSupport::Save;
using TestSupport::ChunkNames;
using FileChunks::FramedChunk;

namespace {

// A 1 x 1 grey image, with room for extra chunks between the header and the image data.
PngBuilder& TinyGreyStart(PngBuilder& builder)
{
    // Stops after the header, so each caller can add its chunk before the image data.
    return builder.IHDR(1, 1, 8, COLOR_GRAYSCALE);
}
// One scanline: filter byte 0, then the single grey pixel.
const TBytes TinyGreyRows{0, 0x80};

} // namespace

// Framing and CRC --------------------------------------------------------------------------------

TEST(TChunk, EndChunkIsWrittenAsItsTwelveStandardBytes)
{
    TPngImage image(COLOR_GRAYSCALE, 8, 1, 1);
    // A new image's list ends with its end chunk.
    auto* end = dynamic_cast<TChunkIEND*>(image.Chunks().Item(image.Chunks().Count() - 1));
    ASSERT_NE(end, nullptr);
    Platform::TMemoryStream stream;
    end->SaveToStream(stream);
    // Length 0 and the type, then the CRC, which is taken over the type bytes alone because there
    // is no data.
    EXPECT_EQ(stream.Bytes(), (TBytes{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}));
}

TEST(TChunk, ReadsDataByteForByteWhenTheCrcMatches)
{
    TPngImage image;
    const TBytes framed = PngBuilder(false).Chunk("abCD", {1, 2, 0, 255}).Bytes();
    // The type and size are passed as arguments, and the stream holds what follows them: the data,
    // then its CRC.
    Platform::TMemoryStream stream(TBytes(framed.begin() + 8, framed.end()));
    TChunk chunk(image);
    EXPECT_TRUE(chunk.LoadFromStream(stream, TChunkName("abCD"), 4));
    ASSERT_EQ(chunk.DataSize(), 4u);
    EXPECT_EQ(TBytes(chunk.Data(), chunk.Data() + 4), (TBytes{1, 2, 0, 255}));
}

TEST(TChunk, RejectsChunkWhoseCrcDoesNotMatch)
{
    TPngImage image;
    const TBytes framed = PngBuilder(false).Chunk("abCD", {1, 2, 3}, 1).Bytes();
    Platform::TMemoryStream stream(TBytes(framed.begin() + 8, framed.end()));
    TChunk chunk(image);
    // A CRC that does not match throws; it does not just return false.
    EXPECT_THROW(chunk.LoadFromStream(stream, TChunkName("abCD"), 3), EPngInvalidCRC);
}

TEST(TChunk, UnknownAncillaryChunksAreKeptAndWrittenBackByteForByte)
{
    const struct {
        const char* Type;
        TBytes Data;
    } cases[] = {{"bKGD", {0x00, 0x7F}}, {"iCCP", {'s', 'R', 'G', 'B', 0, 0, 0x78, 0x9C}}, {"xYZW", {}}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Type);
        PngBuilder builder;
        const TBytes file = TinyGreyStart(builder).Chunk(row.Type, row.Data).IDAT(TinyGreyRows).IEND().Bytes();
        TPngImage image;
        Load(image, file);
        ASSERT_EQ(ChunkNames(image), (std::vector<std::string>{"IHDR", row.Type, "IDAT", "IEND"}));
        // An unknown type is held as a plain chunk of the base class.
        EXPECT_EQ(typeid(*image.Chunks().Item(1)), typeid(TChunk));
        const TBytes saved = Save(image);
        EXPECT_EQ(FramedChunk(saved, row.Type), FramedChunk(file, row.Type));
        // Both sides would match if the chunk were missing from both, so this checks it was
        // written.
        EXPECT_FALSE(FramedChunk(saved, row.Type).empty());
    }
}

TEST(TChunk, UnknownCriticalChunkIsRefused)
{
    PngBuilder builder;
    // An uppercase first letter marks the chunk critical, and an unknown critical chunk stops the
    // load.
    const TBytes file = TinyGreyStart(builder).Chunk("XYZW", {1}).IDAT(TinyGreyRows).IEND().Bytes();
    TPngImage image;
    EXPECT_THROW(Load(image, file), EPNGUnknownCriticalChunk);
}

// Insertion rules ------------------------------------------------------------------------------

TEST(TPNGList, AddPlacesEachChunkWhereItsTypeBelongs)
{
    TPngImage palette(COLOR_PALETTE, 8, 2, 2);
    palette.Chunks().Add<TChunktEXt>();
    // Text goes after the image data, just before the end chunk.
    EXPECT_EQ(ChunkNames(palette), (std::vector<std::string>{"IHDR", "PLTE", "IDAT", "tEXt", "IEND"}));
    palette.Chunks().Add<TChunkgAMA>();
    // Gamma goes ahead of the palette.
    EXPECT_EQ(ChunkNames(palette), (std::vector<std::string>{"IHDR", "gAMA", "PLTE", "IDAT", "tEXt", "IEND"}));
    palette.Chunks().Add<TChunktRNS>();
    // Transparency goes right after the palette.
    EXPECT_EQ(ChunkNames(palette),
              (std::vector<std::string>{"IHDR", "gAMA", "PLTE", "tRNS", "IDAT", "tEXt", "IEND"}));
    palette.Chunks().Add<TChunkpHYs>();
    // pHYs lands right after the header, ahead of the gAMA placed earlier.
    EXPECT_EQ(palette.Chunks().Item(1)->Name(), "pHYs") << "the latest of gAMA, pHYs, PLTE comes first";
}

TEST(TPNGList, TransparencyGoesAfterPaletteElseBeforeImageDataElseAfterHeader)
{
    TPngImage grey(COLOR_GRAYSCALE, 8, 2, 2);
    grey.Chunks().Add<TChunkgAMA>();
    grey.Chunks().Add<TChunktRNS>();
    // With no palette, transparency goes just before the image data, here after gamma.
    EXPECT_EQ(ChunkNames(grey), (std::vector<std::string>{"IHDR", "gAMA", "tRNS", "IDAT", "IEND"}));

    // A header and an end chunk but no image data: what a read that stopped there leaves.
    TPngImage partial;
    EXPECT_THROW(Load(partial, PngBuilder().IHDR(2, 2, 8, COLOR_GRAYSCALE).Chunk("tEXt", {'k', 0}).IEND().Bytes()),
                 EPNGNoImageData);
    partial.Chunks().Add<TChunktRNS>();
    // With neither palette nor image data, it goes right after the header, ahead of the text
    // chunk.
    EXPECT_EQ(ChunkNames(partial), (std::vector<std::string>{"IHDR", "tRNS", "tEXt", "IEND"}));
}

TEST(TPNGList, SecondSingleChunkIsRefusedAndTheListStaysAsItWas)
{
    TPngImage image(COLOR_GRAYSCALE, 8, 2, 2);
    image.Chunks().Add<TChunkgAMA>();
    image.Chunks().Add<TChunktRNS>();
    image.Chunks().Add<TChunkpHYs>();
    const auto before = ChunkNames(image);
    // Each type that may appear once is refused a second time.
    ExpectThrowWithMessage<EPngError>([&] { image.Chunks().Add<TChunkgAMA>(); }, Messages::EPngErrorCritical);
    ExpectThrowWithMessage<EPngError>([&] { image.Chunks().Add<TChunktRNS>(); }, Messages::EPngErrorCritical);
    ExpectThrowWithMessage<EPngError>([&] { image.Chunks().Add<TChunkpHYs>(); }, Messages::EPngErrorCritical);
    // The refused calls left the list unchanged.
    EXPECT_EQ(ChunkNames(image), before);
    image.Chunks().Add<TChunktEXt>();
    image.Chunks().Add<TChunktEXt>();
    EXPECT_EQ(image.Chunks().Count(), before.size() + 2) << "text chunks may repeat";
}

TEST(TPNGList, CriticalChunksAreRefusedOutsideBlankImageCreation)
{
    TPngImage image(COLOR_PALETTE, 8, 2, 2);
    const auto before = ChunkNames(image);
    ExpectThrowWithMessage<EPngError>([&] { image.Chunks().Add<TChunkIDAT>(); }, Messages::EPngErrorCritical);
    // The first call checks the message; these check only the exception class.
    EXPECT_THROW(image.Chunks().Add<TChunkIHDR>(), EPngError);
    EXPECT_THROW(image.Chunks().Add<TChunkPLTE>(), EPngError);
    EXPECT_THROW(image.Chunks().Add<TChunkIEND>(), EPngError);
    EXPECT_EQ(ChunkNames(image), before);
}

TEST(TPNGList, AddingToAnImageWithoutHeaderOrEndIsRefused)
{
    TPngImage empty;
    ExpectThrowWithMessage<EPngError>([&] { empty.Chunks().Add<TChunktEXt>(); }, Messages::EPngErrorInvalidImage);
    // The refused Add left the image empty.
    EXPECT_TRUE(empty.Empty());

    // Header read, end never reached.
    TPngImage noEnd;
    // A file that stops after the header leaves a header but no end chunk, and Add needs both.
    EXPECT_THROW(Load(noEnd, PngBuilder().IHDR(2, 2, 8, COLOR_GRAYSCALE).Bytes()), EPngUnexpectedEnd);
    ASSERT_TRUE(noEnd.HeaderPresent());
    ExpectThrowWithMessage<EPngError>([&] { noEnd.Chunks().Add<TChunkgAMA>(); }, Messages::EPngErrorInvalidImage);
}

TEST(TPNGList, ItemFromClassFindsDerivedClassesInListOrder)
{
    TPngImage image(COLOR_GRAYSCALE, 8, 1, 1);
    EXPECT_EQ(image.Chunks().ItemFromClass<TChunktEXt>(), nullptr);
    image.AddzTXt("Comment", "compressed first");
    image.AddtEXt("Title", "plain second");
    // zTXt derives from tEXt, so the zTXt chunk, first in the list, is what the search for tEXt
    // finds.
    TChunktEXt* found = image.Chunks().ItemFromClass<TChunktEXt>();
    ASSERT_NE(found, nullptr);
    EXPECT_NE(dynamic_cast<TChunkzTXt*>(found), nullptr);
    EXPECT_EQ(found->Keyword(), "Comment");
    EXPECT_EQ(image.Chunks().FindChunk<TChunkzTXt>(), found);
}

// Pointer list --------------------------------------------------------------------------------------

TEST(TPNGPointerList, InsertAtCountAppendsAndBeyondChangesNothing)
{
    int a = 0, b = 0, c = 0, d = 0;
    TPNGPointerList list(nullptr);
    list.Add(&a);
    list.Add(&b);
    // An index equal to the count appends.
    list.Insert(&c, 2);
    ASSERT_EQ(list.Count(), 3u);
    EXPECT_EQ(list.GetItem(2), &c);
    list.Insert(&d, 0);
    EXPECT_EQ(list.GetItem(0), &d);
    EXPECT_EQ(list.GetItem(1), &a);
    // Index 5 is past the count of 4, so nothing is inserted.
    list.Insert(&d, 5);
    EXPECT_EQ(list.Count(), 4u);
    // Reading past the last slot gives null.
    EXPECT_EQ(list.GetItem(4), nullptr);
}

TEST(TPNGPointerList, RemoveTakesTheLastSlotAndIgnoresMissingPointers)
{
    int a = 0, b = 0, missing = 0;
    TPNGPointerList list(nullptr);
    list.Add(&a);
    list.Add(&b);
    list.Add(&a);
    EXPECT_EQ(list.Remove(&missing), nullptr);
    EXPECT_EQ(list.Count(), 3u);
    // The search starts from the last slot: of a, b, a, the a at index 2 goes.
    EXPECT_EQ(list.Remove(&a), &a);
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list.GetItem(0), &a);
    EXPECT_EQ(list.GetItem(1), &b);
}

// The image's own list follows the pointer list's rules -----------------------------------------------

namespace {

// A loaded 1 x 1 grey image with one text chunk: IHDR, tEXt, IDAT, IEND.
TBytes TinyGreyWithText()
{
    PngBuilder builder;
    // Four chunks: header, a text chunk with keyword "T" and text "x", the image data and the end
    // chunk. Index 4 is the first slot past the end.
    return TinyGreyStart(builder).Chunk("tEXt", {'T', 0, 'x'}).IDAT(TinyGreyRows).IEND().Bytes();
}

} // namespace

TEST(TPNGList, SetItemOutsideTheListIsIgnoredAndTheImageStillSaves)
{
    const TBytes file = TinyGreyWithText();
    // The indexes run from the count upward, up to the largest 32-bit value.
    for (std::uint32_t index : {4u, 5u, 1000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(index);
        TPngImage image;
        Load(image, file);
        const TBytes before = Save(image);
        image.Chunks().SetItem(index, std::make_unique<TChunktEXt>(image));
        EXPECT_EQ(image.Chunks().Count(), 4u);
        EXPECT_EQ(image.Chunks().GetItem(index), nullptr);
        // The saved file is byte for byte what it was before the call.
        EXPECT_EQ(Save(image), before);
    }
}

TEST(TPNGList, SetItemInsideReplacesTheChunkThere)
{
    TPngImage image;
    Load(image, TinyGreyWithText());
    auto replacement = std::make_unique<TChunktEXt>(image);
    replacement->SetKeyword("Auteur");
    replacement->SetText("moi");
    TChunktEXt* placed = replacement.get();
    image.Chunks().SetItem(1, std::move(replacement));
    EXPECT_EQ(image.Chunks().Count(), 4u);
    // The list keeps its count, and slot 1 now holds the new chunk.
    EXPECT_EQ(image.Chunks().GetItem(1), placed);
    TPngImage reread;
    // Reloading the saved file shows the replacement was written in place of the old text.
    Load(reread, Save(image));
    ASSERT_NE(reread.Chunks().FindChunk<TChunktEXt>(), nullptr);
    EXPECT_EQ(reread.Chunks().FindChunk<TChunktEXt>()->Keyword(), "Auteur");
    EXPECT_EQ(reread.Chunks().FindChunk<TChunktEXt>()->Text(), "moi");
}

TEST(TPNGList, InsertAtCountAppendsAndBeyondChangesNothingOnTheImagesList)
{
    TPngImage image;
    Load(image, TinyGreyWithText());
    // Inserting at the count puts a second end chunk after the first, at index 4.
    TChunk* atEnd = image.Chunks().Insert(std::make_unique<TChunkIEND>(image), image.Chunks().Count());
    ASSERT_NE(atEnd, nullptr);
    EXPECT_EQ(atEnd->Index(), 4);
    EXPECT_EQ(image.Chunks().Count(), 5u);
    // 6 is past the count of 5: the call returns null and changes nothing.
    EXPECT_EQ(image.Chunks().Insert(std::make_unique<TChunktIME>(image), 6), nullptr);
    EXPECT_EQ(image.Chunks().Count(), 5u);
    // Insert takes no notice of the insertion rules of Add.
    TChunk* front = image.Chunks().Insert(std::make_unique<TChunktIME>(image), 0);
    EXPECT_EQ(front->Index(), 0);
    EXPECT_EQ(ChunkNames(image), (std::vector<std::string>{"tIME", "IHDR", "tEXt", "IDAT", "IEND", "IEND"}));
    // The list now holds 6 chunks, so index 6 is past the end.
    EXPECT_EQ(image.Chunks().GetItem(6), nullptr);
}

TEST(TPNGList, RemoveGivesTheChunkBackAndIgnoresChunksOfOtherLists)
{
    TPngImage image;
    Load(image, TinyGreyWithText());
    TPngImage other;
    Load(other, TinyGreyWithText());
    // A chunk from another image's list, or null, is not found, and nothing is removed.
    EXPECT_EQ(image.Chunks().Remove(other.Chunks().Item(1)), nullptr);
    EXPECT_EQ(image.Chunks().Remove(nullptr), nullptr);
    EXPECT_EQ(image.Chunks().Count(), 4u);

    TChunk* text = image.Chunks().Item(1);
    std::unique_ptr<TChunk> taken = image.Chunks().Remove(text);
    EXPECT_EQ(taken.get(), text);
    EXPECT_EQ(image.Chunks().Count(), 3u);
    // The removed chunk is handed back with ownership and reports index -1.
    EXPECT_EQ(taken->Index(), -1);
    EXPECT_EQ(ChunkNames(image), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    // Given back, it can go in again.
    image.Chunks().Insert(std::move(taken), 2);
    EXPECT_EQ(ChunkNames(image), (std::vector<std::string>{"IHDR", "IDAT", "tEXt", "IEND"}));
    // RemoveChunk takes the chunk out again; the caller holds no pointer to it afterwards.
    image.Chunks().RemoveChunk(image.Chunks().Item(2));
    EXPECT_EQ(ChunkNames(image), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
}

TEST(TPNGPointerList, SetItemAndGetItemOutsideTheSlotsChangeAndGiveNothing)
{
    int a = 0, b = 0;
    TPNGPointerList list(nullptr);
    // Setting a slot in an empty list is ignored.
    list.SetItem(0, &a);
    EXPECT_EQ(list.Count(), 0u);
    list.SetSize(2);
    EXPECT_EQ(list.Count(), 2u);
    // SetSize adds empty slots that read as null.
    EXPECT_EQ(list.GetItem(0), nullptr);
    list.SetItem(1, &b);
    // Slot 2 is past the end of the two slots, so this is ignored.
    list.SetItem(2, &a);
    EXPECT_EQ(list.Count(), 2u);
    EXPECT_EQ(list.GetItem(1), &b);
    EXPECT_EQ(list.GetItem(2), nullptr);
    list.SetSize(0);
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(list.GetItem(0), nullptr);
}

// The Get/Set names of the accessors give and change what the accessors do ------------------------

TEST(TChunk, GetAndSetNamesMatchTheAccessors)
{
    PngBuilder builder;
    const TBytes file = builder.IHDR(3, 2, 16, COLOR_RGBALPHA)
                            .Chunk("gAMA", {0, 0, 0xB1, 0x8F})
                            .IDAT(TBytes(2 * (1 + 3 * 8), 0x40))
                            .IEND()
                            .Bytes();
    TPngImage image;
    Load(image, file);
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(image.GetScanline(row), image.Scanline(row));
        EXPECT_EQ(image.GetAlphaScanline(row), image.AlphaScanline(row));
        EXPECT_EQ(image.GetExtraScanline(row), image.ExtraScanline(row));
        // A 16-bit image has an extra plane, so this pointer is set.
        EXPECT_NE(image.GetExtraScanline(row), nullptr);
    }
    EXPECT_EQ(image.GetTransparentColor(), image.TransparentColor());

    auto* gamma = image.Chunks().FindChunk<TChunkgAMA>();
    ASSERT_NE(gamma, nullptr);
    // The gAMA data bytes 00 00 B1 8F read big-endian give 45455.
    EXPECT_EQ(gamma->GetValue(), 45455u);
    gamma->SetValue(100000);
    EXPECT_EQ(gamma->Gamma(), 100000u);
    EXPECT_EQ(gamma->GetIndex(), 1);
    EXPECT_EQ(gamma->GetChunkName(), "gAMA");
    EXPECT_EQ(&gamma->GetHeader(), &image.Header());
}
