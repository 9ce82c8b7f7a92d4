// File streams: failures of the system reach the caller as exceptions that name the file.
#include "Platform/Classes.h"
#include "Platform/Graphics.h"
#include "Platform/SysUtils.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace PlatformTests {
namespace {

using namespace Platform;

// Prefixing the process id keeps the file names of concurrent test runs apart.
std::filesystem::path TemporaryFile(const std::string& name)
{
    return std::filesystem::temp_directory_path() / ("carrelix-platform-" + std::to_string(::getpid()) + "-" + name);
}

TEST(Streams, ShortWriteToAFullDeviceRaises)
{
    // /dev/full opens like a file, but every write to it fails with ENOSPC; where it is absent the
    // test is skipped.
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    const std::vector<std::uint8_t> block(64 * 1024, 0x5A);
    // Both the write and Close sit inside the try, so the error counts wherever the stream reports
    // it.
    try {
        TFileStream stream("/dev/full", TFileMode::fmCreate);
        stream.WriteBuffer(block.data(), block.size());
        stream.Close();
        FAIL() << "the full device took every byte";
    } catch (const EWriteError& error) {
        const std::string message = error.Message();
        EXPECT_NE(message.find("/dev/full"), std::string::npos) << message;
        // The message must name the file and include the system's text for ENOSPC.
        EXPECT_NE(message.find(Platform::SystemErrorText(ENOSPC)), std::string::npos) << message;
    }
}

TEST(Streams, SavingAGraphicToAFullDeviceRaises)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    bitmap.SetSize(64, 64);
    // Saving a 64 x 64, 24-bit bitmap there must raise EWriteError too, rather than end quietly.
    EXPECT_THROW(bitmap.SaveToFile("/dev/full"), EWriteError);
}

TEST(Streams, OpenErrorNamesTheFileAndTheReason)
{
    // The folder "absent" does not exist under the temporary directory, so opening for reading and
    // creating both fail.
    const std::filesystem::path missing = TemporaryFile("absent/nothing-here.png");
    try {
        TFileStream stream(missing, TFileMode::fmOpenRead);
        FAIL() << "opened a missing file";
    } catch (const EFOpenError& error) {
        const std::string message = error.Message();
        EXPECT_NE(message.find(missing.string()), std::string::npos) << message;
        // ENOENT is the reason expected for reading a file that is not there.
        EXPECT_NE(message.find(Platform::SystemErrorText(ENOENT)), std::string::npos) << message;
    }
    try {
        TFileStream stream(missing, TFileMode::fmCreate);
        FAIL() << "created a file in a missing folder";
    } catch (const EFCreateError& error) {
        EXPECT_NE(error.Message().find(missing.string()), std::string::npos);
    }
}

TEST(Streams, FileRoundTripAndShortRead)
{
    const std::filesystem::path path = TemporaryFile("round-trip.bin");
    const std::vector<std::uint8_t> bytes = {1, 2, 3, 4, 5};
    {
        TFileStream stream(path, TFileMode::fmCreate);
        stream.WriteBuffer(bytes.data(), bytes.size());
        stream.Close();
    }
    {
        // Replacing truncates.
        TFileStream stream(path, TFileMode::fmCreate);
        stream.WriteBuffer(bytes.data(), 3);
        stream.Close();
    }
    TFileStream stream(path, TFileMode::fmOpenRead);
    // Only three bytes remain, so fmCreate on an existing file truncated it.
    EXPECT_EQ(stream.Size(), 3);
    std::array<std::uint8_t, 5> read{};
    // Asking ReadBuffer for five bytes of a three-byte file raises EReadError rather than
    // returning a partial read.
    EXPECT_THROW(stream.ReadBuffer(read.data(), read.size()), EReadError);
    std::filesystem::remove(path);
}

} // namespace
} // namespace PlatformTests
