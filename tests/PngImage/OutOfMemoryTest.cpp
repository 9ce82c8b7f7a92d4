// Memory refused while chunk data are read or prepared reaches the caller as the platform's
// out-of-memory error with a French text, never as a bare std::bad_alloc. This program
// replaces the global allocation functions: while FailFrom is set, every request of that many
// bytes or more fails as the system would.
#include "Imaging/PNGImage/PngImage.h"
#include "Imaging/PNGImage/i18n/fr/PngMessages.h"
#include "Support/PngBuilder.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

// The replacements below pair operator new with malloc and operator delete with free, which
// the compiler cannot see through once they are inlined into their callers.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<std::size_t> FailFrom{SIZE_MAX};
} // namespace

void* operator new(std::size_t size)
{
    if (size >= FailFrom.load())
        throw std::bad_alloc();
    if (void* block = std::malloc(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}

using namespace Imaging;
using TestSupport::PngBuilder;
using TestSupport::TBytes;

namespace {

constexpr std::size_t MiB = std::size_t(1) << 20;

// Refuses large blocks for as long as it lives.
struct TRefuseLargeBlocks {
    explicit TRefuseLargeBlocks(std::size_t from) { FailFrom = from; }
    ~TRefuseLargeBlocks() { FailFrom = SIZE_MAX; }
};

TBytes FileWithText(std::size_t textSize)
{
    TBytes data = {'K', 0};
    data.resize(2 + textSize, 'a');
    return PngBuilder().IHDR(2, 2, 8, 2).Chunk("tEXt", data).IDAT(TBytes(14, 0)).IEND().Bytes();
}

TEST(OutOfMemory, ChunkDataThatDoNotFitRaiseThePlatformsErrorInFrench)
{
    const TBytes file = FileWithText(3 * MiB);
    TPngImage image;
    {
        TRefuseLargeBlocks refuse(2 * MiB);
        Platform::TReadOnlyMemoryStream stream(file.data(), file.size());   // no copy of the file
        TestSupport::ExpectThrowWithMessage<Platform::EOutOfMemory>([&] { image.LoadFromStream(stream); },
                                                                    Messages::OutOfMemoryChunkData);
    }
    // The header read before stays, as after any other error.
    EXPECT_EQ(image.Width(), 2);
    TestSupport::Load(image, file);   // with memory again, the same file loads
    EXPECT_EQ(image.Chunks().ItemFromClass<TChunktEXt>()->Text().size(), 3 * MiB);
}

TEST(OutOfMemory, SavingChunkDataThatDoNotFitRaisesThePlatformsErrorInFrench)
{
    TPngImage image(COLOR_RGB, 8, 2, 2);
    image.AddtEXt("K", std::string(3 * MiB, 'a'));
    Platform::TMemoryStream stream;
    TRefuseLargeBlocks refuse(3 * MiB);
    TestSupport::ExpectThrowWithMessage<Platform::EOutOfMemory>([&] { image.SaveToStream(stream); },
                                                                Messages::OutOfMemoryChunkData);
}

} // namespace
