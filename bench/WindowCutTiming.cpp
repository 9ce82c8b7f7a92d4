// The window's cut of one picture, as the window makes it (CutIntoTiles with the window's tile
// options: zlib, the default level and filters), on one worker (the window's cut before it had
// workers) and on one worker per core, alternated in the same run. Prints each round's seconds,
// the medians, their ratio and the load average before and after.
//
//   build/WindowCutTiming /work/bigphotos/big_rgba.png [rounds] [columns] [rows]
// The tiles go to a scratch folder below the system's temporary folder, removed at the end.
#include "Imaging/PNGImage/PngImage.h"
#include "TileCutter/TileCutter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

std::string LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: WindowCutTiming picture.png [rounds] [columns] [rows]\n");
        return 2;
    }
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const int columns = argc > 3 ? std::atoi(argv[3]) : 10;
    const int rows = argc > 4 ? std::atoi(argv[4]) : 8;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    Imaging::TPngImage picture;
    picture.LoadFromFile(argv[1]);
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("carrelix-window-cut-" + std::to_string(::getpid()));
    std::printf("picture %s, %d x %d, cut %d x %d, %u cores, load average %s\n", argv[1], picture.Width(),
                picture.Height(), columns, rows, cores, LoadAverage().c_str());
    std::vector<double> one, all;
    for (int round = 0; round < rounds; ++round)
        for (const int workers : {1, int(cores)}) {
            TileCutter::TCutOptions options;
            options.Folder = folder;
            options.Workers = workers;
            const auto start = std::chrono::steady_clock::now();
            TileCutter::CutIntoTiles(picture, columns, rows, options, [](int, int) {});
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            (workers == 1 ? one : all).push_back(seconds);
            std::printf("round %d, %d worker(s): %.2f s\n", round + 1, workers, seconds);
            std::fflush(stdout);
        }
    std::filesystem::remove_all(folder);
    std::printf("median one worker %.2f s, %u workers %.2f s, ratio %.2f; load average %s\n", Median(one), cores,
                Median(all), Median(one) / Median(all), LoadAverage().c_str());
    return 0;
}
