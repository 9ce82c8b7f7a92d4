/*
 * Helpers the tests share: loading and saving a TPngImage through memory or a pipe-like stream,
 * listing its chunk names, finding and reading fixture files, and temporary directories. A
 * namespace-level initialiser reads CARRELIX_TEST_INFLATE once, during static initialisation, and
 * sets the default inflate engine for every load that follows.
 */
#include "Support/TestSupport.h"

#include "Support/PipeStream.h"

#include "Imaging/PNGImage/PngImage.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <unistd.h>

namespace TestSupport {

namespace {

// The image data loads of a test program run under the inflater CARRELIX_TEST_INFLATE names
// ("zlib" or "isal"; the component's default without it): the load tests are registered once
// per inflater (tests/CMakeLists.txt).
const bool InflaterChosen = [] {
    // When the variable is unset the default is left alone. An unknown name throws during static
    // initialisation, which ends the program before any test runs.
    const char* name = std::getenv("CARRELIX_TEST_INFLATE");
    if (name == nullptr)
        return false;
    const std::string chosen(name);
    if (chosen == "zlib")
        Imaging::TPngImage::SetDefaultInflateEngine(Imaging::TInflateEngine::ieZlib);
    else if (chosen == "isal")
        Imaging::TPngImage::SetDefaultInflateEngine(Imaging::TInflateEngine::ieIsal);
    else
        throw std::runtime_error("CARRELIX_TEST_INFLATE: zlib or isal, not " + chosen);
    return true;
}();

} // namespace

void Load(Imaging::TPngImage& image, const std::vector<std::uint8_t>& bytes)
{
    Platform::TMemoryStream stream(bytes);
    image.LoadFromStream(stream);
}

void LoadThroughPipe(Imaging::TPngImage& image, const std::vector<std::uint8_t>& bytes)
{
    // The pipe stream has no size and cannot seek, so the load must work from reads alone.
    TPipeStream stream(bytes);
    image.LoadFromStream(stream);
}

std::vector<std::uint8_t> Save(Imaging::TPngImage& image)
{
    Platform::TMemoryStream stream;
    image.SaveToStream(stream);
    return stream.Bytes();
}

std::vector<std::string> ChunkNames(const Imaging::TPngImage& image)
{
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < image.Chunks().Count(); ++i)
        names.push_back(image.Chunks().Item(i)->Name());
    return names;
}

std::filesystem::path FixturePath(const std::string& folder, const std::string& file)
{
    // Fixtures sit under the CARRELIX_FIXTURES root, in one folder per collection.
    return std::filesystem::path(CARRELIX_FIXTURES) / folder / file;
}

std::vector<std::string> ValidPngSuiteFiles()
{
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(FixturePath("pngsuite", ""))) {
        const std::string name = entry.path().filename().string();
        // Skips PNG files whose names start with 'x', and PngSuite.png itself. Sorting keeps the
        // list in the same order on every run.
        if (entry.path().extension() == ".png" && name[0] != 'x' && name != "PngSuite.png")
            files.push_back(name);
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    // Reads the whole file in binary mode. A missing file throws instead of giving an empty
    // vector.
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // One check after the write catches a failed open and a failed write alike.
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

TempDir::TempDir()
{
    // The counter is shared by every TempDir, and together with the process id and a random number
    // it makes names distinct. create_directory returns false when the directory exists, so the
    // loop tries a new name.
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    for (;;) {
        fPath = std::filesystem::temp_directory_path() /
                ("carrelix-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
                 std::to_string(random() % 100000));
        if (std::filesystem::create_directory(fPath))
            break;
    }
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // Owner rights are added back on the directory and everything under it so remove_all can enter
    // and empty them. Each call takes an error_code, so the destructor does not throw.
    std::filesystem::permissions(fPath, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    for (auto& entry : std::filesystem::recursive_directory_iterator(fPath, ignored))
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(fPath, ignored);
}

} // namespace TestSupport
