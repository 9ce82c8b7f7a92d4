// Decoding speed of the PNG component against libpng on the same files, in the same run.
// Throughput is counted in bytes of decoded samples (width x height x bytes per pixel), the
// same number for both decoders, so their rates compare directly.
//
// Inputs: kodim23.png of the test fixtures, and big_rgb.png / big_rgba.png from the folder
// named by CARRELIX_BIG_PHOTOS when it is set (made by bench/photos/make-big-photos.sh).
#include "Imaging/PNGImage/Filters.h"
#include "Imaging/PNGImage/PngImage.h"
#include "Platform/Classes.h"
#include "Platform/Gdi.h"

#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

struct BenchInput {
    std::string Name;
    std::vector<std::uint8_t> Bytes;
    std::int64_t DecodedBytes = 0;   // width x height x bytes per pixel
};

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path)
{
    std::vector<std::uint8_t> bytes(std::filesystem::file_size(path));
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    return bytes;
}

// From the header fields (bytes 16 to 28 of the file), without decoding anything.
std::int64_t DecodedSize(const std::vector<std::uint8_t>& bytes)
{
    const auto u32 = [&](std::size_t at) {
        return std::int64_t(bytes[at]) << 24 | std::int64_t(bytes[at + 1]) << 16 | std::int64_t(bytes[at + 2]) << 8 |
               std::int64_t(bytes[at + 3]);
    };
    const std::int64_t width = u32(16), height = u32(20);
    const int bitDepth = bytes[24];
    int channels = 1;
    switch (bytes[25]) {
    case Imaging::COLOR_RGB: channels = 3; break;
    case Imaging::COLOR_GRAYSCALEALPHA: channels = 2; break;
    case Imaging::COLOR_RGBALPHA: channels = 4; break;
    default: break;
    }
    return (width * channels * bitDepth + 7) / 8 * height;
}

const std::vector<BenchInput>& BenchInputs()
{
    static const std::vector<BenchInput> inputs = [] {
        std::vector<std::filesystem::path> paths = {std::filesystem::path(CARRELIX_FIXTURES) / "photos" / "kodim23.png"};
        if (const char* big = std::getenv("CARRELIX_BIG_PHOTOS"))
            for (const char* name : {"big_rgb.png", "big_rgba.png"})
                if (std::filesystem::exists(std::filesystem::path(big) / name))
                    paths.push_back(std::filesystem::path(big) / name);
        std::vector<BenchInput> list;
        for (const auto& path : paths) {
            BenchInput input{path.filename().string(), ReadFile(path)};
            input.DecodedBytes = DecodedSize(input.Bytes);
            list.push_back(std::move(input));
        }
        return list;
    }();
    return inputs;
}

void BM_LoadFromStream(benchmark::State& state)
{
    const BenchInput& input = BenchInputs()[std::size_t(state.range(0))];
    Platform::TMemoryStream stream(input.Bytes);   // copied once, rewound for every round
    for (auto _ : state) {
        stream.SetPosition(0);
        Imaging::TPngImage image;
        image.LoadFromStream(stream);
        benchmark::DoNotOptimize(image.Scanline(0));
    }
    state.SetBytesProcessed(state.iterations() * input.DecodedBytes);
    state.SetLabel(input.Name);
}

// libpng, decoding to its raw rows without transforms, into a buffer allocated for each round
// (as the component allocates its store), not zero-filled.
struct MemorySource {
    const std::uint8_t* Data;
    std::size_t Size;
    std::size_t Position;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t count)
{
    auto* source = static_cast<MemorySource*>(png_get_io_ptr(png));
    if (count > source->Size - source->Position)
        png_error(png, "unexpected end of data");
    std::memcpy(out, source->Data + source->Position, count);
    source->Position += count;
}

// Where libpng's rows go: the heap, which a loop of rounds reuses (its pages are already
// mapped from the second round on), or fresh zero pages of the platform's allocator, the
// memory the component's store gets for every image.
struct LibpngRows {
    bool FreshPages = false;
    std::unique_ptr<std::uint8_t[]> Heap;
    Platform::TZeroedMemory Fresh;
    std::vector<png_bytep> Rows;
};

// Objects with destructors live in the caller: libpng reports errors by longjmp.
bool LibpngDecode(png_structp png, png_infop info, LibpngRows& rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE)
        png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    std::uint8_t* pixels = nullptr;
    if (rows.FreshPages) {
        rows.Fresh = Platform::AllocateZeroed(rowBytes * height);
        pixels = rows.Fresh.get();
    } else {
        rows.Heap = std::make_unique_for_overwrite<std::uint8_t[]>(rowBytes * height);
        pixels = rows.Heap.get();
    }
    rows.Rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        rows.Rows[y] = pixels + std::size_t(y) * rowBytes;
    png_read_image(png, rows.Rows.data());
    png_read_end(png, nullptr);
    return true;
}

void LibpngRounds(benchmark::State& state, bool freshPages)
{
    const BenchInput& input = BenchInputs()[std::size_t(state.range(0))];
    for (auto _ : state) {
        MemorySource source{input.Bytes.data(), input.Bytes.size(), 0};
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_set_read_fn(png, &source, ReadFromMemory);
        LibpngRows rows;
        rows.FreshPages = freshPages;
        const bool ok = LibpngDecode(png, info, rows);
        png_destroy_read_struct(&png, &info, nullptr);
        if (!ok) {
            state.SkipWithError("libpng failed");
            break;
        }
        benchmark::DoNotOptimize(rows.Rows.data());
    }
    state.SetBytesProcessed(state.iterations() * input.DecodedBytes);
    state.SetLabel(input.Name);
}

void BM_LibpngHeap(benchmark::State& state)
{
    LibpngRounds(state, false);
}

void BM_LibpngFreshPages(benchmark::State& state)
{
    LibpngRounds(state, true);
}

void Inputs(benchmark::internal::Benchmark* benchmark)
{
    for (int i = 0; i < int(BenchInputs().size()); ++i)
        benchmark->Arg(i);
    // CPU time: the machine is shared, and wall time would count other people's work.
    benchmark->Unit(benchmark::kMillisecond);
}

// One row of a photograph-sized image (8007 pixels) per round; range(0) is the filter type,
// range(1) the pixel size in bytes.
void BM_UnfilterRow(benchmark::State& state)
{
    const auto filter = Imaging::TFilterType(state.range(0));
    const auto bpp = std::size_t(state.range(1));
    const std::size_t n = 8007 * bpp;
    std::vector<std::uint8_t> row(n), prior(n);
    for (std::size_t i = 0; i < n; ++i) {
        row[i] = std::uint8_t(i * 7 + 3);
        prior[i] = std::uint8_t(i * 13 + 1);
    }
    for (auto _ : state) {
        Imaging::UnfilterRow(filter, row, prior, bpp);
        benchmark::DoNotOptimize(row.data());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(n));
}

} // namespace

BENCHMARK(BM_UnfilterRow)->ArgsProduct({{1, 2, 3, 4}, {1, 3, 4, 6}});
BENCHMARK(BM_LoadFromStream)->Apply(Inputs);
BENCHMARK(BM_LibpngFreshPages)->Apply(Inputs);
BENCHMARK(BM_LibpngHeap)->Apply(Inputs);

BENCHMARK_MAIN();
