// Moving a whole buffer through a descriptor: short counts go on, a call cut by a signal is
// made again, the end of a file and a failure stop it with what was moved and why.
#include "Platform/Classes.h"
#include "Platform/FileHandles.h"
#include "Platform/SysUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <pthread.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace PlatformTests {
namespace {

using namespace Platform;

std::vector<std::uint8_t> Pattern(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = std::uint8_t(i * 7 + i / 251);
    return bytes;
}

// Both ends of a pipe, closed when the object goes (an end closed early is -1).
struct TPipe {
    int Read = -1;
    int Write = -1;
    TPipe()
    {
        int ends[2];
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        Read = ends[0];
        Write = ends[1];
    }
    ~TPipe()
    {
        CloseRead();
        CloseWrite();
    }
    TPipe(const TPipe&) = delete;
    TPipe& operator=(const TPipe&) = delete;
    void CloseRead() { Close(Read); }
    void CloseWrite() { Close(Write); }
    static void Close(int& handle)
    {
        if (handle >= 0)
            ::close(handle);
        handle = -1;
    }
};

// The other end of a pipe, seven bytes a call: every call of the side under test sees a short count.
TEST(FileHandles, ReadAndWriteGoOnAfterShortCounts)
{
    const std::vector<std::uint8_t> sent = Pattern(200 * 1024);   // more than a pipe holds
    {
        TPipe pipe;
        std::thread writer([&] {
            for (std::size_t at = 0; at < sent.size(); at += 7)
                EXPECT_GT(::write(pipe.Write, sent.data() + at, std::min<std::size_t>(7, sent.size() - at)), 0);
            pipe.CloseWrite();
        });
        std::vector<std::uint8_t> received(sent.size() + 100);
        const TTransfer read = ReadFully(pipe.Read, received.data(), received.size());
        writer.join();
        EXPECT_EQ(read.Error, 0);
        ASSERT_EQ(read.Done, sent.size()) << "the end of the data stops the read";
        received.resize(read.Done);
        EXPECT_EQ(received, sent);
    }
    {
        TPipe pipe;
        std::vector<std::uint8_t> received;
        std::thread reader([&] {
            std::uint8_t piece[7];
            for (ssize_t n; (n = ::read(pipe.Read, piece, sizeof piece)) > 0;)
                received.insert(received.end(), piece, piece + n);
        });
        const TTransfer written = WriteFully(pipe.Write, sent.data(), sent.size());
        pipe.CloseWrite();
        reader.join();
        EXPECT_EQ(written.Error, 0);
        EXPECT_EQ(written.Done, sent.size());
        EXPECT_EQ(received, sent);
    }
}

std::atomic<int> gSignalsCaught{0};

void CountSignal(int) { ++gSignalsCaught; }

// A signal whose handler does not restart calls interrupts a read waiting on an empty pipe;
// the read is made again and gets the bytes that come later.
TEST(FileHandles, ReadIsMadeAgainAfterASignal)
{
    struct sigaction action {}, previous {};
    action.sa_handler = CountSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;   // no SA_RESTART: the waiting read fails with EINTR
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);
    gSignalsCaught = 0;
    TPipe pipe;
    const std::vector<std::uint8_t> sent = Pattern(64);
    const pthread_t waiting = ::pthread_self();
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::pthread_kill(waiting, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(::write(pipe.Write, sent.data(), sent.size()), ssize_t(sent.size()));
    });
    std::vector<std::uint8_t> received(sent.size());
    const TTransfer read = ReadFully(pipe.Read, received.data(), received.size());
    other.join();
    ::sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_EQ(gSignalsCaught, 1);
    EXPECT_EQ(read.Error, 0);
    EXPECT_EQ(read.Done, sent.size());
    EXPECT_EQ(received, sent);
}

TEST(FileHandles, FailureStopsWithTheSystemsReason)
{
    const std::vector<std::uint8_t> bytes = Pattern(4096);
    {
        // A pipe whose reader has gone; SIGPIPE is ignored meanwhile, as a write then fails.
        struct sigaction ignore {}, previous {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &previous), 0);
        TPipe pipe;
        pipe.CloseRead();
        const TTransfer written = WriteFully(pipe.Write, bytes.data(), bytes.size());
        ::sigaction(SIGPIPE, &previous, nullptr);
        EXPECT_EQ(written.Error, EPIPE);
        EXPECT_EQ(written.Done, 0u);
    }
    {
        TPipe pipe;
        std::vector<std::uint8_t> buffer(16);
        const TTransfer read = ReadFully(pipe.Write, buffer.data(), buffer.size());   // the writing end
        EXPECT_EQ(read.Error, EBADF);
        EXPECT_EQ(read.Done, 0u);
    }
    if (std::filesystem::exists("/dev/full")) {
        const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(full, 0);
        const TTransfer written = WriteFully(full, bytes.data(), bytes.size());
        ::close(full);
        EXPECT_EQ(written.Error, ENOSPC);
        EXPECT_EQ(written.Done, 0u);
    }
}

// A read that fails is no short file: the file stream raises with the file and the reason.
// Reading the process's memory at address 0 fails with EIO.
TEST(FileHandles, FileStreamRaisesOnAFailedReadWithTheFileAndTheReason)
{
    const std::filesystem::path memory = "/proc/self/mem";
    if (!std::filesystem::exists(memory))
        GTEST_SKIP() << "no " << memory;
    TFileStream stream(memory, TFileMode::fmOpenRead);
    std::uint8_t buffer[16];
    try {
        stream.Read(buffer, sizeof buffer);
        FAIL() << "read the page at address 0";
    } catch (const EReadError& error) {
        const std::string message = error.Message();
        EXPECT_NE(message.find("Erreur de lecture du flux"), std::string::npos) << message;
        EXPECT_NE(message.find(memory.string()), std::string::npos) << message;
        EXPECT_NE(message.find(SystemErrorText(EIO)), std::string::npos) << message;
    }
}

} // namespace
} // namespace PlatformTests
