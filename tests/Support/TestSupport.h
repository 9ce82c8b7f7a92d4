// Helpers shared by the tests: fixture paths, temporary folders, error checks.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace Imaging {
class TPngImage;
}

namespace TestSupport {

// Loads PNG bytes into image through a memory stream.
void Load(Imaging::TPngImage& image, const std::vector<std::uint8_t>& bytes);
// Loads PNG bytes into image through a stream that gives them once, in order, like a pipe or a
// FIFO: no size, no position, no seeking.
void LoadThroughPipe(Imaging::TPngImage& image, const std::vector<std::uint8_t>& bytes);
// The PNG stream that image writes.
std::vector<std::uint8_t> Save(Imaging::TPngImage& image);
// The type codes of the image's chunks, in list order.
std::vector<std::string> ChunkNames(const Imaging::TPngImage& image);

// A file below tests/Fixtures.
std::filesystem::path FixturePath(const std::string& folder, const std::string& file);
// The PngSuite files every reader must take (all but the x*.png ones and the suite's poster),
// sorted.
std::vector<std::string> ValidPngSuiteFiles();
std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// A fresh folder removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return fPath; }
    std::filesystem::path operator/(const std::string& name) const { return fPath / name; }

private:
    std::filesystem::path fPath;
};

// Runs fn and checks that it raises exactly E with exactly the given message.
template <class E, class Fn>
void ExpectThrowWithMessage(Fn&& fn, std::string_view message)
{
    try {
        fn();
        ADD_FAILURE() << "no exception raised";
    } catch (const E& error) {
        EXPECT_EQ(std::string(error.what()), std::string(message));
    } catch (const std::exception& error) {
        ADD_FAILURE() << "wrong exception: " << typeid(error).name() << ": " << error.what();
    }
}

// True in a build with a sanitizer, which reserves more address space than a test's RLIMIT_AS
// allows; such tests skip themselves there.
inline bool UnderSanitizer()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

} // namespace TestSupport
