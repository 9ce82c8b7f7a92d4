// Stores and streams beyond 2 GiB: row addresses and stream positions are 64-bit.
#include "Imaging/PNGImage/PngImage.h"
#include "Support/PngBuilder.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

using namespace Imaging;
using TestSupport::PngBuilder;
using TestSupport::TBytes;

namespace {

// A stream of a given size made of a few byte blocks at given positions, zeros elsewhere:
// lets a test put chunks past 2 GiB without holding gigabytes.
class TSparseStream : public Platform::TStream {
public:
    void Put(std::int64_t position, const TBytes& bytes)
    {
        fBlocks[position] = bytes;
        fSize = std::max(fSize, position + std::int64_t(bytes.size()));
    }
    std::size_t Read(void* buffer, std::size_t count) override
    {
        const std::size_t n = std::size_t(std::clamp<std::int64_t>(fSize - fPosition, 0, std::int64_t(count)));
        auto* out = static_cast<std::uint8_t*>(buffer);
        std::memset(out, 0, n);
        for (const auto& [start, bytes] : fBlocks) {
            const std::int64_t from = std::max(start, fPosition);
            const std::int64_t to = std::min(start + std::int64_t(bytes.size()), fPosition + std::int64_t(n));
            if (from < to)
                std::memcpy(out + (from - fPosition), bytes.data() + (from - start), std::size_t(to - from));
        }
        fPosition += std::int64_t(n);
        return n;
    }
    std::size_t Write(const void*, std::size_t) override { return 0; }
    std::int64_t Seek(std::int64_t offset, Platform::TSeekOrigin origin) override
    {
        if (origin == Platform::TSeekOrigin::soBeginning)
            fPosition = offset;
        else if (origin == Platform::TSeekOrigin::soCurrent)
            fPosition += offset;
        else
            fPosition = fSize + offset;
        return fPosition;
    }
    std::int64_t Size() override { return fSize; }

private:
    std::map<std::int64_t, TBytes> fBlocks;
    std::int64_t fSize = 0;
    std::int64_t fPosition = 0;
};

} // namespace

// Rows of a 30000 x 30000 RGB store lie up to 2.7 GB apart: their addresses must not wrap.
TEST(LargeImage, RowAddressesOfAStoreBeyond2GiBDoNotWrap)
{
    TPngImage image(COLOR_RGBALPHA, 16, 30000, 30000);
    const TChunkIHDR& header = image.Header();
    const std::ptrdiff_t rowBytes = header.BytesPerRow();
    EXPECT_EQ(rowBytes, 90000);
    EXPECT_EQ(image.Scanline(0) - image.Scanline(29999), 29999 * rowBytes);
    EXPECT_EQ(image.Scanline(29999), header.ImageData());
    EXPECT_EQ(image.ExtraScanline(0) - image.ExtraScanline(29999), 29999 * rowBytes);
    EXPECT_EQ(image.AlphaScanline(29999) - image.AlphaScanline(0), std::ptrdiff_t(29999) * 30000);
    // The first and last rows can be written: only the pages touched are ever used.
    image.Scanline(0)[0] = 1;
    image.Scanline(29999)[3 * 29999 + 2] = 2;
    image.AlphaScanline(29999)[29999] = 3;
    EXPECT_EQ(image.Pixels(0, 0), Platform::RGB(0, 0, 1));
    EXPECT_EQ(image.Pixels(29999, 29999), 2);
}

// Image data that begin past 2 GiB of the stream are found and their CRCs checked.
TEST(LargeImage, ImageDataPast2GiBOfTheStreamLoad)
{
    TBytes raw;
    for (int y = 0; y < 2; ++y) {
        raw.push_back(0);
        for (int x = 0; x < 2; ++x)
            raw.insert(raw.end(), {std::uint8_t(10 * y + x), 20, 30});
    }
    const TBytes head = PngBuilder().IHDR(2, 2, 8, COLOR_RGB).Bytes();
    const TBytes tail = PngBuilder(false).IDAT(raw).IEND().Bytes();
    // Two chunks the reader passes over without reading (cHRM) carry the rest past 2 GiB.
    const std::uint32_t skipped = 0x48000000u;
    TBytes skip = TestSupport::BigEndian32(skipped);
    skip.insert(skip.end(), {'c', 'H', 'R', 'M'});
    TSparseStream stream;
    std::int64_t at = 0;
    stream.Put(at, head);
    at += std::int64_t(head.size());
    for (int i = 0; i < 2; ++i) {
        stream.Put(at, skip);
        at += 8 + std::int64_t(skipped) + 4;
    }
    ASSERT_GT(at, std::int64_t(1) << 31);
    stream.Put(at, tail);

    TPngImage image;
    image.LoadFromStream(stream);
    EXPECT_EQ(image.Pixels(1, 1), Platform::RGB(11, 20, 30));
    EXPECT_EQ(image.Pixels(0, 0), Platform::RGB(0, 20, 30));
}
