// Encoding cost of the image data writer against libpng and against pure zlib deflate of the
// same filtered rows (the floor: what any encoder at this level and filter has to pay).
// Settings everywhere: level 7, Sub filter only, 15 window bits, memory level 8. The floor uses
// zlib's default strategy; libpng uses its filtered strategy. The component is measured with
// its three compressors: zlib with the default strategy (its default), zlib with the filtered
// strategy and half of the level's match chain, and the libdeflate engine at the same level
// (given a memory budget that holds the whole image, so that it does not fall back to zlib).
// Inputs: kodim23 and the painting, plus big_rgb.png and big_rgba.png from the folder in
// CARRELIX_BIG_PHOTOS.
// After the runs a table gives throughput, output size and the ratios to the floor and libpng.
#include "Imaging/PNGImage/PngImage.h"

#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

using namespace Imaging;

namespace {

constexpr int Level = 7;

struct TInput {
    std::string Name;
    std::filesystem::path Path;
    // Filled on first use: big inputs take a few hundred MB each.
    std::unique_ptr<TPngImage> Image;
    int Width = 0, Height = 0, Channels = 0;
    std::vector<std::vector<std::uint8_t>> Rows;    // R, G, B(, A) as the writer sends them
    std::vector<std::uint8_t> Filtered;            // filter byte 1 + Sub row, for every row
};

std::vector<TInput>& Inputs()
{
    static std::vector<TInput> inputs = [] {
        std::vector<TInput> list;
        list.push_back({"kodim23", std::filesystem::path(CARRELIX_FIXTURES) / "photos" / "kodim23.png", {}, 0, 0, 0, {}, {}});
        list.push_back({"painting", std::filesystem::path(CARRELIX_BENCH_PHOTOS) / "Fantasy_Digital_Painting.png", {},
                        0, 0, 0, {}, {}});
        if (const char* folder = std::getenv("CARRELIX_BIG_PHOTOS"))
            for (const char* name : {"big_rgb", "big_rgba"}) {
                const auto path = std::filesystem::path(folder) / (std::string(name) + ".png");
                if (std::filesystem::exists(path))
                    list.push_back({name, path, {}, 0, 0, 0, {}, {}});
            }
        return list;
    }();
    return inputs;
}

TInput& Prepared(std::size_t index)
{
    TInput& input = Inputs()[index];
    if (input.Image)
        return input;
    input.Image = std::make_unique<TPngImage>();
    input.Image->LoadFromFile(input.Path.string());
    TPngImage& image = *input.Image;
    input.Width = image.GetWidth();
    input.Height = image.GetHeight();
    input.Channels = image.Header().ColorType() == COLOR_RGBALPHA ? 4 : 3;
    const std::size_t rowBytes = std::size_t(input.Width) * std::size_t(input.Channels);
    input.Rows.assign(std::size_t(input.Height), std::vector<std::uint8_t>(rowBytes));
    input.Filtered.reserve(std::size_t(input.Height) * (rowBytes + 1));
    for (int y = 0; y < input.Height; ++y) {
        const std::uint8_t* stored = image.Scanline(y);
        const std::uint8_t* alpha = image.AlphaScanline(y);
        auto& row = input.Rows[std::size_t(y)];
        for (int x = 0; x < input.Width; ++x) {
            std::uint8_t* out = row.data() + std::size_t(x) * std::size_t(input.Channels);
            out[0] = image.InverseGamma[stored[3 * x + 2]];
            out[1] = image.InverseGamma[stored[3 * x + 1]];
            out[2] = image.InverseGamma[stored[3 * x]];
            if (input.Channels == 4)
                out[3] = alpha[x];
        }
        input.Filtered.push_back(1);
        for (std::size_t i = 0; i < rowBytes; ++i)
            input.Filtered.push_back(std::uint8_t(row[i] - (i >= std::size_t(input.Channels) ? row[i - std::size_t(input.Channels)] : 0)));
    }
    return input;
}

// Output sizes per benchmark run name, for the closing table.
std::map<std::string, std::int64_t>& OutputSizes()
{
    static std::map<std::string, std::int64_t> sizes;
    return sizes;
}

void Finish(benchmark::State& state, const TInput& input, const char* method, std::int64_t outputSize)
{
    state.SetBytesProcessed(state.iterations() * std::int64_t(input.Width) * input.Height * input.Channels);
    state.counters["out_bytes"] = double(outputSize);
    state.SetLabel(input.Name);
    OutputSizes()[std::string(method) + "/" + input.Name] = outputSize;
}

// Counts what is written and keeps nothing, as the floor does with its output: growing a
// memory block is the stream's cost, not the encoder's.
class TCountingStream : public Platform::TStream {
public:
    std::size_t Read(void*, std::size_t) override { return 0; }
    std::size_t Write(const void*, std::size_t count) override
    {
        fSize += std::int64_t(count);
        return count;
    }
    std::int64_t Seek(std::int64_t, Platform::TSeekOrigin) override { return fSize; }
    std::int64_t Size() override { return fSize; }

private:
    std::int64_t fSize = 0;
};

void EncodeCarrelix(benchmark::State& state, TDeflateEngine engine, TCompressionStrategy strategy, const char* method)
{
    TInput& input = Prepared(std::size_t(state.range(0)));
    TPngImage& image = *input.Image;
    image.SetCompressionLevel(Level);
    image.SetFilters({TFilter::pfSub});
    image.SetInterlaceMethod(TInterlaceMethod::imNone);
    image.SetDeflateEngine(engine);
    image.SetCompressionStrategy(strategy);
    image.SetDeflateMemoryBudget(std::size_t(1) << 40);
    std::int64_t size = 0;
    for (auto _ : state) {
        TCountingStream stream;
        image.SaveToStream(stream);
        size = stream.Size();
    }
    Finish(state, input, method, size);
}

void BM_EncodeCarrelix(benchmark::State& state)
{
    EncodeCarrelix(state, TDeflateEngine::deZlib, TCompressionStrategy::csDefault, "carrelix");
}

void BM_EncodeCarrelixFiltered(benchmark::State& state)
{
    EncodeCarrelix(state, TDeflateEngine::deZlib, TCompressionStrategy::csFiltered, "carrelix-filtered");
}

void BM_EncodeCarrelixLibdeflate(benchmark::State& state)
{
    EncodeCarrelix(state, TDeflateEngine::deLibdeflate, TCompressionStrategy::csDefault, "carrelix-libdeflate");
}

void AppendToVector(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void FlushNothing(png_structp) {}

std::size_t EncodeWithLibpng(const TInput& input, std::vector<std::uint8_t>& out, std::vector<png_bytep>& rows)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return 0;
    }
    png_set_write_fn(png, &out, &AppendToVector, &FlushNothing);
    png_set_compression_level(png, Level);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_IHDR(png, info, png_uint_32(input.Width), png_uint_32(input.Height), 8,
                 input.Channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out.size();
}

void BM_EncodeLibpng(benchmark::State& state)
{
    TInput& input = Prepared(std::size_t(state.range(0)));
    std::vector<png_bytep> rows;
    for (auto& row : input.Rows)
        rows.push_back(row.data());
    std::int64_t size = 0;
    for (auto _ : state) {
        std::vector<std::uint8_t> out;
        size = std::int64_t(EncodeWithLibpng(input, out, rows));
        benchmark::DoNotOptimize(out.data());
    }
    Finish(state, input, "libpng", size);
}

// Deflate alone over the rows already filtered, into a reused 64 KiB buffer.
void BM_DeflateFloor(benchmark::State& state)
{
    TInput& input = Prepared(std::size_t(state.range(0)));
    std::vector<std::uint8_t> buffer(65535);
    std::int64_t size = 0;
    for (auto _ : state) {
        z_stream z{};
        deflateInit2(&z, Level, Z_DEFLATED, MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        z.next_in = input.Filtered.data();
        z.avail_in = uInt(input.Filtered.size());
        size = 0;
        int result = Z_OK;
        while (result != Z_STREAM_END) {
            z.next_out = buffer.data();
            z.avail_out = uInt(buffer.size());
            result = deflate(&z, Z_FINISH);
            size += std::int64_t(buffer.size() - z.avail_out);
            if (result < 0)
                break;
        }
        deflateEnd(&z);
        benchmark::DoNotOptimize(buffer.data());
    }
    Finish(state, input, "floor", size);
}

// The same floor fed one scanline per deflate call, as an encoder that filters row by row must.
void BM_DeflateFloorByRow(benchmark::State& state)
{
    TInput& input = Prepared(std::size_t(state.range(0)));
    const std::size_t scanline = std::size_t(input.Width) * std::size_t(input.Channels) + 1;
    std::vector<std::uint8_t> buffer(65535);
    std::int64_t size = 0;
    for (auto _ : state) {
        z_stream z{};
        deflateInit2(&z, Level, Z_DEFLATED, MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        z.next_out = buffer.data();
        z.avail_out = uInt(buffer.size());
        size = 0;
        for (std::size_t at = 0; at < input.Filtered.size(); at += scanline) {
            z.next_in = input.Filtered.data() + at;
            z.avail_in = uInt(scanline);
            while (z.avail_in > 0) {
                deflate(&z, Z_NO_FLUSH);
                if (z.avail_out == 0) {
                    size += std::int64_t(buffer.size());
                    z.next_out = buffer.data();
                    z.avail_out = uInt(buffer.size());
                }
            }
        }
        int result = Z_OK;
        while (result == Z_OK) {
            result = deflate(&z, Z_FINISH);
            size += std::int64_t(buffer.size() - z.avail_out);
            z.next_out = buffer.data();
            z.avail_out = uInt(buffer.size());
        }
        deflateEnd(&z);
        benchmark::DoNotOptimize(buffer.data());
    }
    Finish(state, input, "floor-rows", size);
}

void Register()
{
    for (std::size_t i = 0; i < Inputs().size(); ++i) {
        const bool big = Inputs()[i].Name.rfind("big_", 0) == 0;
        for (auto [name, function] : {std::pair{"EncodeCarrelix", &BM_EncodeCarrelix},
                                      std::pair{"EncodeCarrelixFiltered", &BM_EncodeCarrelixFiltered},
                                      std::pair{"EncodeCarrelixLibdeflate", &BM_EncodeCarrelixLibdeflate},
                                      std::pair{"DeflateFloor", &BM_DeflateFloor},
                                      std::pair{"DeflateFloorByRow", &BM_DeflateFloorByRow},
                                      std::pair{"EncodeLibpng", &BM_EncodeLibpng}}) {
            auto* bench = benchmark::RegisterBenchmark((std::string(name) + "/" + Inputs()[i].Name).c_str(), function)
                              ->Arg(int(i))
                              ->Unit(benchmark::kMillisecond);
            if (big)
                bench->Iterations(1);
        }
    }
}

// Keeps the fastest time per benchmark for the closing table. CPU time of the one encoding
// thread, not wall time: the machines these run on are shared, and waiting for a core is not
// encoding cost.
class TCollectingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0)
                continue;
            const double seconds = run.GetAdjustedCPUTime() / 1000.0;   // milliseconds per iteration
            const std::string name = run.run_name.function_name;
            auto found = fBest.find(name);
            if (found == fBest.end() || seconds < found->second)
                fBest[name] = seconds;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double Best(const std::string& name) const
    {
        const auto found = fBest.find(name);
        return found == fBest.end() ? 0.0 : found->second;
    }

private:
    std::map<std::string, double> fBest;
};

void PrintSummary(const TCollectingReporter& reporter)
{
    std::printf("\n%-10s %-19s %10s %9s %13s %10s %10s %10s\n", "input", "encoder", "cpu (s)", "MB/s", "output bytes",
                "time/floor", "size/floor", "size/libpng");
    for (const TInput& input : Inputs()) {
        if (input.Width == 0)
            continue;
        const double megabytes = double(input.Width) * input.Height * input.Channels / 1e6;
        const double floor = reporter.Best("DeflateFloor/" + input.Name);
        const double libpngSize = double(OutputSizes()["libpng/" + input.Name]);
        const double floorSize = double(OutputSizes()["floor/" + input.Name]);
        for (auto [label, bench, key] : {std::tuple{"carrelix zlib", "EncodeCarrelix/", "carrelix/"},
                                         std::tuple{"carrelix zlib filt.", "EncodeCarrelixFiltered/", "carrelix-filtered/"},
                                         std::tuple{"carrelix libdeflate", "EncodeCarrelixLibdeflate/", "carrelix-libdeflate/"},
                                         std::tuple{"floor", "DeflateFloor/", "floor/"},
                                         std::tuple{"floor-row", "DeflateFloorByRow/", "floor-rows/"},
                                         std::tuple{"libpng", "EncodeLibpng/", "libpng/"}}) {
            const double seconds = reporter.Best(bench + input.Name);
            const double size = double(OutputSizes()[key + input.Name]);
            std::printf("%-10s %-19s %10.3f %9.1f %13.0f %10.3f %10.4f %10.4f\n", input.Name.c_str(), label, seconds,
                        seconds > 0 ? megabytes / seconds : 0.0, size, floor > 0 ? seconds / floor : 0.0,
                        floorSize > 0 ? size / floorSize : 0.0, libpngSize > 0 ? size / libpngSize : 0.0);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Register();
    TCollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintSummary(reporter);
    benchmark::Shutdown();
    return 0;
}
