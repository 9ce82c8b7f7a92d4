// The chunk class registry: the common classes, a program's own class for a private chunk
// type and its copies, classes that cannot be copied as themselves, lookup order and case,
// freeing and refilling, type codes made from passing text, and threads that load while
// another registers.
#include "FileChunks.h"
#include "Imaging/PNGImage/PngImage.h"
#include "Imaging/PNGImage/i18n/fr/PngMessages.h"
#include "Support/PngBuilder.h"
#include "Support/ReferenceDecoder.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

using namespace Imaging;
using TestSupport::ChunkNames;
using TestSupport::ExpectThrowWithMessage;
using TestSupport::Load;
using TestSupport::PngBuilder;
using TestSupport::Save;
using TestSupport::TBytes;
using FileChunks::FramedChunk;

namespace {

// A program's own chunk for a private ancillary type: a 16-bit version, then a label. Its
// constructor leaves the type code to the class value, and its Assign copies its fields only.
class TChunkprVt : public TChunk {
public:
    static constexpr std::string_view ClassChunkName{"prVt"};
    explicit TChunkprVt(TPngImage& owner) : TChunk(owner) {}
    std::string_view GetName() const override { return ClassChunkName; }
    std::unique_ptr<TChunk> CreateSame(TPngImage& owner) const override { return std::make_unique<TChunkprVt>(owner); }

    void Assign(const TChunk& source) override
    {
        const auto& other = dynamic_cast<const TChunkprVt&>(source);
        Version = other.Version;
        Label = other.Label;
    }
    bool LoadFromStream(Platform::TStream& stream, const TChunkName& chunkName, std::uint32_t size) override
    {
        const bool result = TChunk::LoadFromStream(stream, chunkName, size);
        if (DataSize() >= 2) {
            Version = std::uint16_t(Data()[0] << 8 | Data()[1]);
            Label.assign(Data() + 2, Data() + DataSize());
        }
        return result;
    }
    // Rebuilds the data from the fields, so the bytes written come from the parse.
    bool SaveToStream(Platform::TStream& stream) override
    {
        ResizeData(std::uint32_t(2 + Label.size()));
        Data()[0] = std::uint8_t(Version >> 8);
        Data()[1] = std::uint8_t(Version);
        std::copy(Label.begin(), Label.end(), Data() + 2);
        return SaveData(stream);
    }

    std::uint16_t Version = 0;
    std::string Label;
};

// A second class for the same type code: never found while TChunkprVt stands before it.
class TOtherprVt : public TChunk {
public:
    static constexpr std::string_view ClassChunkName{"prVt"};
    explicit TOtherprVt(TPngImage& owner) : TChunk(owner) {}
    std::string_view GetName() const override { return ClassChunkName; }
    std::unique_ptr<TChunk> CreateSame(TPngImage& owner) const override { return std::make_unique<TOtherprVt>(owner); }
};

// Classes whose copies would be objects of another class: one that leaves CreateSame to
// TChunk (copies become plain chunks holding the bytes of the last load), one that leaves it
// to the text chunk it derives from.
class TUncopiedprVt : public TChunk {
public:
    static constexpr std::string_view ClassChunkName{"prVt"};
    explicit TUncopiedprVt(TPngImage& owner) : TChunk(owner) {}
    std::string_view GetName() const override { return ClassChunkName; }
    std::string Label;
};
class TUncopiedText : public TChunktEXt {
public:
    static constexpr std::string_view ClassChunkName{"tEXt"};
    using TChunktEXt::TChunktEXt;
};

static_assert(TRegistrableChunk<TChunkprVt> && TRegistrableChunk<TOtherprVt> && TRegistrableChunk<TChunkzTXt>);
static_assert(!TRegistrableChunk<TUncopiedprVt> && !TRegistrableChunk<TUncopiedText>,
              "a class that cannot be copied as itself is refused when compiled");

TChunkClass HandMadeClass(std::string_view name, TChunkClass::TFactory create)
{
    return TChunkClass{name, create, [](const TChunk&) { return false; }};
}

// Puts the registry back as the program's start-up left it, whatever a test did to it.
class RegistryTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        FreeChunkClassList();
        RegisterCommonChunks();
    }
};

const TBytes PrivateData{0x01, 0x02, 'c', 'a', 'r', 'r', 'e', 'a', 'u'};

TBytes FileWithPrivateChunk(const std::string& type = "prVt")
{
    return PngBuilder()
        .IHDR(2, 1, 8, COLOR_GRAYSCALE)
        .Chunk(type, PrivateData)
        .IDAT({0, 0x10, 0x20})
        .Chunk("tEXt", {'T', 0, 'x'})
        .IEND()
        .Bytes();
}

std::vector<std::string> RegisteredNames()
{
    std::vector<std::string> names;
    const TPNGPointerList* classes = ChunkClasses();
    for (std::uint32_t i = 0; classes && i < classes->Count(); ++i)
        names.emplace_back(static_cast<const TChunkClassInfo*>(classes->GetItem(i))->ClassType.Name.Text());
    return names;
}

} // namespace

TEST_F(RegistryTest, StartUpRegistersTheTenCommonClassesOnceInOrder)
{
    EXPECT_EQ(RegisteredNames(), (std::vector<std::string>{"IEND", "IHDR", "IDAT", "PLTE", "gAMA", "tRNS", "pHYs",
                                                           "tIME", "tEXt", "zTXt"}));
    // Each cell creates an object of its own class.
    TPngImage image;
    for (const char* code : {"IHDR", "gAMA", "zTXt"}) {
        const std::optional<TChunkClass> chunkClass = FindChunkClass(code);
        ASSERT_TRUE(chunkClass.has_value()) << code;
        EXPECT_EQ(chunkClass->Create(image)->GetName(), code);
    }
}

TEST_F(RegistryTest, ProgramsOwnClassIsParsedOnLoadAndWrittenBackByteForByte)
{
    const TBytes file = FileWithPrivateChunk();
    {
        // Not registered yet: a plain chunk that keeps its data.
        TPngImage image;
        Load(image, file);
        EXPECT_EQ(image.Chunks().FindChunk<TChunkprVt>(), nullptr);
        EXPECT_EQ(typeid(*image.Chunks().Item(1)), typeid(TChunk));
    }
    RegisterChunk<TChunkprVt>();
    TPngImage image;
    Load(image, file);
    EXPECT_EQ(ChunkNames(image), (std::vector<std::string>{"IHDR", "prVt", "IDAT", "tEXt", "IEND"}));
    TChunkprVt* own = image.Chunks().FindChunk<TChunkprVt>();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->Version, 0x0102);
    EXPECT_EQ(own->Label, "carreau");
    EXPECT_EQ(own->Index(), 1);
    EXPECT_EQ(image.Chunks().FindChunk(TChunkClass::Of<TChunkprVt>()), own);
    // The common classes still work beside it.
    ASSERT_NE(image.Chunks().FindChunk<TChunktEXt>(), nullptr);
    EXPECT_EQ(image.Chunks().FindChunk<TChunktEXt>()->Text(), "x");

    const TBytes saved = Save(image);
    EXPECT_EQ(FramedChunk(saved, "prVt"), FramedChunk(file, "prVt"));
    EXPECT_EQ(FramedChunk(saved, "prVt").size(), 12 + PrivateData.size());

    // Changed fields are what the next save writes.
    own->Label = "tuile";
    TPngImage again;
    Load(again, Save(image));
    ASSERT_NE(again.Chunks().FindChunk<TChunkprVt>(), nullptr);
    EXPECT_EQ(again.Chunks().FindChunk<TChunkprVt>()->Label, "tuile");

    // A copy holds an object of the program's class too.
    TPngImage copy;
    copy.Assign(&image);
    ASSERT_NE(copy.Chunks().FindChunk<TChunkprVt>(), nullptr);
    EXPECT_EQ(copy.Chunks().FindChunk<TChunkprVt>()->Label, "tuile");

    // Added through the list's rules, it goes right before the end chunk.
    TChunk& added = image.Chunks().Add(TChunkClass::Of<TChunkprVt>());
    EXPECT_EQ(added.Name(), "prVt");
    EXPECT_EQ(added.Index(), int(image.Chunks().Count()) - 2);
}

// A copy of an image holds a chunk of the program's class with the source's type code and
// fields, though the class's constructor sets no type code: libpng reads the copy's file, and
// the chunk is the source's byte for byte.
TEST_F(RegistryTest, CopyOfAProgramsOwnChunkHasTheSourcesTypeCodeAndFields)
{
    RegisterChunk<TChunkprVt>();
    const TBytes file = FileWithPrivateChunk();
    TPngImage image;
    Load(image, file);
    TPngImage copy;
    copy.Assign(&image);
    ASSERT_NE(copy.Chunks().FindChunk<TChunkprVt>(), nullptr);
    EXPECT_EQ(copy.Chunks().FindChunk<TChunkprVt>()->Name(), "prVt");
    const TBytes saved = Save(copy);
    EXPECT_EQ(ChunkNames(copy), (std::vector<std::string>{"IHDR", "prVt", "IDAT", "tEXt", "IEND"}));
    EXPECT_EQ(FramedChunk(saved, "prVt"), FramedChunk(file, "prVt"));
    TestSupport::ReferenceImage reference;
    std::string error;
    EXPECT_TRUE(TestSupport::ReferenceDecode(saved, reference, error)) << error;
}

// A class value made by hand is tried when it is registered: one whose objects' CreateSame
// makes another class is refused, and the registry stays as it was.
TEST_F(RegistryTest, ClassThatIsNotCopiedAsItselfIsRefusedWhenRegistered)
{
    const struct {
        const char* Name;
        TChunkClass Class;
    } cases[] = {
        {"CreateSame of TChunk", HandMadeClass("prVt", [](TPngImage& owner) -> std::unique_ptr<TChunk> {
             return std::make_unique<TUncopiedprVt>(owner);
         })},
        {"CreateSame of the text chunk", HandMadeClass("tEXt", [](TPngImage& owner) -> std::unique_ptr<TChunk> {
             return std::make_unique<TUncopiedText>(owner);
         })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ExpectThrowWithMessage<EPngError>([&] { RegisterChunk(c.Class); }, Messages::EPngErrorChunkClassNotCopyable);
        EXPECT_EQ(ChunkClasses()->Count(), 10u);
    }
    // A class value made by hand whose objects copy as themselves is taken.
    RegisterChunk(HandMadeClass("prVt", TChunkClass::Of<TChunkprVt>().Create));
    EXPECT_EQ(ChunkClasses()->Count(), 11u);
}

// The registry keeps its own four bytes of a type code: a class value made from a text that
// is freed at once (and its memory given to another text) is still found under its code.
TEST_F(RegistryTest, ClassMadeFromATextThatIsGoneIsFoundUnderItsCode)
{
    auto code = std::make_unique<std::string>("prVt");
    RegisterChunk(HandMadeClass(*code, TChunkClass::Of<TChunkprVt>().Create));
    code.reset();
    const auto other = std::make_unique<std::string>("zzzz");   // most likely where the code was
    EXPECT_TRUE(FindChunkClass("prVt").has_value());
    EXPECT_FALSE(FindChunkClass(*other).has_value());
    TPngImage image;
    Load(image, FileWithPrivateChunk());
    ASSERT_NE(image.Chunks().FindChunk<TChunkprVt>(), nullptr);
    EXPECT_EQ(image.Chunks().FindChunk<TChunkprVt>()->Label, "carreau");
}

TEST_F(RegistryTest, LookupsAreCaseSensitiveAndTheFirstMatchWins)
{
    RegisterChunk<TChunkprVt>();
    RegisterChunk<TOtherprVt>();
    // A second class for a common type code stands behind the common one.
    RegisterChunk(HandMadeClass("tEXt", TChunkClass::Of<TChunkprVt>().Create));
    EXPECT_EQ(ChunkClasses()->Count(), 13u);

    TPngImage image;
    Load(image, FileWithPrivateChunk());
    EXPECT_NE(dynamic_cast<TChunkprVt*>(image.Chunks().Item(1)), nullptr);
    EXPECT_NE(dynamic_cast<TChunktEXt*>(image.Chunks().Item(3)), nullptr);

    // Same letters in another case: another type, held as a plain chunk under its own code.
    for (const char* code : {"prvt", "pRVt"}) {
        SCOPED_TRACE(code);
        const TBytes file = FileWithPrivateChunk(code);
        TPngImage other;
        Load(other, file);
        EXPECT_EQ(typeid(*other.Chunks().Item(1)), typeid(TChunk));
        EXPECT_EQ(other.Chunks().Item(1)->Name(), code);
        EXPECT_EQ(FramedChunk(Save(other), code), FramedChunk(file, code));
    }
}

TEST_F(RegistryTest, FreedRegistryKnowsNothingUntilRefilled)
{
    FreeChunkClassList();
    EXPECT_EQ(ChunkClasses(), nullptr);
    EXPECT_FALSE(FindChunkClass("IHDR").has_value());
    // Every chunk is then of an unknown type: the header is an unknown critical chunk.
    TPngImage image;
    ExpectThrowWithMessage<EPNGUnknownCriticalChunk>([&] { Load(image, FileWithPrivateChunk()); },
                                                     Messages::EPNGUnknownCriticalChunk);

    // The first registration creates the list again.
    RegisterChunk<TChunkprVt>();
    ASSERT_NE(ChunkClasses(), nullptr);
    EXPECT_EQ(RegisteredNames(), (std::vector<std::string>{"prVt"}));
    RegisterCommonChunks();
    EXPECT_EQ(ChunkClasses()->Count(), 11u);
    Load(image, FileWithPrivateChunk());
    EXPECT_NE(image.Chunks().FindChunk<TChunkprVt>(), nullptr);
    EXPECT_NE(dynamic_cast<TChunkIHDR*>(image.Chunks().Item(0)), nullptr);
}

TEST_F(RegistryTest, SeveralThreadsLoadThroughTheRegistryAtOnce)
{
    RegisterChunk<TChunkprVt>();
    const TBytes file = FileWithPrivateChunk();
    constexpr int Threads = 4;
    std::vector<int> parsed(Threads, 0);
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t) {
        workers.emplace_back([&, t] {
            for (int round = 0; round < 25; ++round) {
                TPngImage image;
                Load(image, file);
                const auto* own = image.Chunks().FindChunk<TChunkprVt>();
                if (own && own->Label == "carreau" && image.Chunks().FindChunk<TChunktEXt>())
                    ++parsed[std::size_t(t)];
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(parsed, std::vector<int>(Threads, 25));
}

// Threads load while this one registers classes, enough of them for the registry's list to
// move in memory: every load succeeds, and reads the private chunk with the program's class
// once that class is registered.
TEST_F(RegistryTest, ThreadsLoadWhileAnotherRegisters)
{
    const TBytes file = FileWithPrivateChunk();
    constexpr int Threads = 3;
    std::atomic<bool> registered{false};
    std::atomic<bool> done{false};
    std::vector<int> wrong(Threads, 0);
    std::vector<int> loads(Threads, 0);
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t) {
        workers.emplace_back([&, t] {
            while (!done.load()) {
                const bool before = registered.load();
                TPngImage image;
                try {
                    Load(image, file);
                } catch (const std::exception&) {
                    ++wrong[std::size_t(t)];
                    continue;
                }
                const auto* own = image.Chunks().FindChunk<TChunkprVt>();
                if (image.Chunks().Count() != 5 || (before && !(own && own->Label == "carreau")))
                    ++wrong[std::size_t(t)];
                ++loads[std::size_t(t)];
            }
        });
    }
    for (int i = 0; i < 300; ++i) {
        const std::string code{'q', char('a' + i % 26), char('a' + i / 26 % 26), 'Z'};
        RegisterChunk(HandMadeClass(code, TChunkClass::Of<TOtherprVt>().Create));
        if (i == 150) {
            RegisterChunk<TChunkprVt>();
            registered = true;
        }
    }
    done = true;
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(wrong, std::vector<int>(Threads, 0));
    EXPECT_EQ(ChunkClasses()->Count(), 311u);
    TPngImage image;
    Load(image, file);
    EXPECT_NE(image.Chunks().FindChunk<TChunkprVt>(), nullptr);
}
