// The floor of a cut: for the grid carrelix cuts (10 x 8 by default), Sub-filter every tile's
// rows as the tiles store them (alpha added to grey and RGB, as the cutter does) and deflate
// them at zlib level 7, default strategy, one zlib stream per tile, no PNG framing, one thread.
// This is the reference cut-bench.sh divides by: what plain zlib at the same level costs for
// the same tiles. (The cutter's own encoder uses zlib's filtered strategy with a shorter match
// search, which writes smaller files than this floor in less time.)
//
//   CutFloorBench --floor IMAGE [COLUMNS ROWS LEVEL]   one timed run; prints wall and CPU
//                      seconds of decoding and of the floor, then the compressed bytes:
//                      "decode_s decode_cpu_s floor_s floor_cpu_s compressed_bytes"
//   CutFloorBench [benchmark flags]                    the floor of a sample photograph
#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// 8-bit pixels as libpng gives them, rows top-down.
struct TDecoded {
    int Width = 0, Height = 0, Channels = 0, ColorType = 0;
    std::vector<std::uint8_t> Pixels;
    const std::uint8_t* Row(int y) const
    {
        return Pixels.data() + std::size_t(y) * std::size_t(Width) * std::size_t(Channels);
    }
};

struct TFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

TDecoded Decode(const std::string& file)
{
    std::unique_ptr<std::FILE, TFileCloser> in(std::fopen(file.c_str(), "rb"));
    if (!in)
        throw std::runtime_error("cannot open " + file);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    TDecoded image;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw std::runtime_error("libpng refuses " + file);
    }
    png_init_io(png, in.get());
    png_read_info(png, info);
    png_set_strip_16(png);
    png_set_packing(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    image.Width = int(png_get_image_width(png, info));
    image.Height = int(png_get_image_height(png, info));
    image.Channels = png_get_channels(png, info);
    image.ColorType = png_get_color_type(png, info);
    image.Pixels.resize(std::size_t(image.Width) * std::size_t(image.Height) * std::size_t(image.Channels));
    std::vector<png_bytep> rows(std::size_t(image.Height));
    for (int y = 0; y < image.Height; ++y)
        rows[std::size_t(y)] = const_cast<png_bytep>(image.Row(y));
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    return image;
}

// Deflates every tile; gives the compressed bytes.
std::uint64_t Floor(const TDecoded& image, int columns, int rows, int level)
{
    const int tileWidth = image.Width / columns;
    const int tileHeight = image.Height / rows;
    const int gridColumns = image.Width / tileWidth;
    const int gridRows = image.Height / tileHeight;
    // Grey and RGB tiles get an alpha sample, as carrelix writes them.
    const bool addAlpha = image.ColorType == PNG_COLOR_TYPE_GRAY || image.ColorType == PNG_COLOR_TYPE_RGB;
    const int inChannels = image.Channels;
    const int bpp = inChannels + (addAlpha ? 1 : 0);
    const std::size_t rowBytes = std::size_t(tileWidth) * std::size_t(bpp);

    std::vector<std::uint8_t> raw(rowBytes), filtered(rowBytes + 1), out(256 * 1024);
    z_stream stream{};
    if (deflateInit(&stream, level) != Z_OK)
        throw std::runtime_error("deflateInit");
    std::uint64_t total = 0;
    const auto drain = [&](int flush) {
        int result;
        do {
            stream.next_out = out.data();
            stream.avail_out = unsigned(out.size());
            result = deflate(&stream, flush);
            total += out.size() - stream.avail_out;
        } while (stream.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
    };
    for (int column = 0; column < gridColumns; ++column)
        for (int row = 0; row < gridRows; ++row) {
            deflateReset(&stream);
            for (int y = 0; y < tileHeight; ++y) {
                const std::uint8_t* source =
                    image.Row(row * tileHeight + y) + std::size_t(column) * std::size_t(tileWidth) * std::size_t(inChannels);
                if (addAlpha) {
                    for (int x = 0; x < tileWidth; ++x) {
                        std::memcpy(&raw[std::size_t(x * bpp)], source + x * inChannels, std::size_t(inChannels));
                        raw[std::size_t(x * bpp + inChannels)] = 255;
                    }
                } else {
                    std::memcpy(raw.data(), source, rowBytes);
                }
                filtered[0] = 1;   // Sub
                for (std::size_t i = 0; i < rowBytes; ++i)
                    filtered[i + 1] = std::uint8_t(raw[i] - (i >= std::size_t(bpp) ? raw[i - std::size_t(bpp)] : 0));
                stream.next_in = filtered.data();
                stream.avail_in = unsigned(filtered.size());
                drain(Z_NO_FLUSH);
            }
            drain(Z_FINISH);
        }
    deflateEnd(&stream);
    return total;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Processor time of this (single-threaded) process since since, in seconds.
double CpuSeconds(std::clock_t since)
{
    return double(std::clock() - since) / CLOCKS_PER_SEC;
}

void BM_CutFloor(benchmark::State& state)
{
    static const TDecoded image = Decode(std::string(CARRELIX_FIXTURES) + "/photos/kodim23.png");
    std::uint64_t bytes = 0;
    for (auto _ : state)
        bytes = Floor(image, 10, 8, 7);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(image.Pixels.size()));
    state.counters["compressed"] = double(bytes);
    state.SetLabel("kodim23.png 10x8 level 7 Sub");
}
BENCHMARK(BM_CutFloor)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::string(argv[1]) == "--floor") {
        const int columns = argc > 3 ? std::atoi(argv[3]) : 10;
        const int rows = argc > 4 ? std::atoi(argv[4]) : 8;
        const int level = argc > 5 ? std::atoi(argv[5]) : 7;
        const auto start = std::chrono::steady_clock::now();
        const std::clock_t cpuStart = std::clock();
        const TDecoded image = Decode(argv[2]);
        const double decode = Seconds(start);
        const double decodeCpu = CpuSeconds(cpuStart);
        const auto floorStart = std::chrono::steady_clock::now();
        const std::clock_t floorCpuStart = std::clock();
        const std::uint64_t bytes = Floor(image, columns, rows, level);
        const double floorCpu = CpuSeconds(floorCpuStart);
        std::printf("%.3f %.3f %.3f %.3f %llu\n", decode, decodeCpu, Seconds(floorStart), floorCpu,
                    static_cast<unsigned long long>(bytes));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
