/*
 * Looks at the picture before the cut reads it: its first 24 bytes, and from them the width and
 * height. A regular file is opened by name for those bytes, and the cut later opens it again. Any
 * other input is read once here, then a feeder thread copies the same bytes, followed by the rest
 * of the input, into a pipe that the cut opens as /dev/fd/N. InputRemark uses the same bytes, and
 * for a regular file a walk over its chunk lengths, to add to a reading error. The destructor must
 * run only after the cut is over, because it closes the pipe's read end and stops the thread.
 */
#include "CarrelixCli/PictureInput.h"

#include "Imaging/PNGImage/ByteOrder.h"
#include "Imaging/PNGImage/PngLimits.h"

#include <cerrno>
#include <csignal>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace CarrelixCli {

namespace {

// 8 signature bytes, then the header chunk's 4-byte length, 4-byte type, 4-byte width and 4-byte
// height: 8+4+4+4+4 = 24, which is why SizeFromHead reads offsets 16 and 20.
constexpr std::size_t HeadSize = 24;

// Reads up to count bytes, fewer only at the end of the input or on an error.
std::string ReadHead(int source, std::size_t count)
{
    // The string is sized for count bytes and then shrunk to what arrived, so a 10-byte file gives
    // a 10-byte head.
    std::string head(count, '\0');
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = ::read(source, head.data() + got, count - got);
        // An interrupted read is retried; end of input (0) or any other error ends the loop, and
        // the bytes already read are kept.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += std::size_t(n);
    }
    head.resize(got);
    return head;
}

// Loops because write may take fewer bytes than asked. Returns false on an error, such as EPIPE
// once the reading end is closed, or on a write of zero bytes.
bool WriteAll(int target, const char* bytes, std::size_t count)
{
    while (count > 0) {
        const ssize_t n = ::write(target, bytes, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        count -= std::size_t(n);
    }
    return true;
}

} // namespace

std::optional<TPictureSize> SizeFromHead(const std::string& head)
{
    constexpr std::string_view Signature("\x89PNG\r\n\x1a\n", 8);
    // The length field at offsets 8 to 11 is not checked; only the signature, the type at 12 to 15
    // and a full 24 bytes are.
    if (head.size() < HeadSize || head.compare(0, 8, Signature) != 0 || head.compare(12, 4, "IHDR") != 0)
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(head.data());
    const std::uint32_t width = Imaging::ReadU32BE(bytes + 16), height = Imaging::ReadU32BE(bytes + 20);
    if (width == 0 || height == 0 || width > Imaging::MaxPngNumber || height > Imaging::MaxPngNumber)
        return std::nullopt;
    return TPictureSize{int(width), int(height)};
}

std::string InputRemark(const TPictureInput& input, const std::string& argument)
{
    const std::string& head = input.Head();
    const std::string name = argument == "-" ? std::string("l'entrée standard") : "« " + argument + " »";
    constexpr std::string_view Signature("\x89PNG\r\n\x1a\n", 8);
    if (!input.RegularFile() && head.empty() && argument != "-")
        return {};   // not read at all: the reading error says why
    if (head.size() < Signature.size() || head.compare(0, Signature.size(), Signature) != 0) {
        // A head that is shorter than the signature and is a prefix of it, for example 5 matching
        // bytes, is reported as too short with its byte count. An empty standard input matches too
        // and gives 0 octets.
        if (head.size() < Signature.size() && Signature.starts_with(head))
            return name + " est trop court pour être une image PNG (" + std::to_string(head.size()) + " octets)";
        std::string kind;
        // Each format is tried in turn by its leading bytes, and the first match names the kind;
        // an unknown start gets the generic message below.
        if (head.starts_with("\xff\xd8\xff"))
            kind = "JPEG";
        else if (head.starts_with("GIF87a") || head.starts_with("GIF89a"))
            kind = "GIF";
        else if (head.size() >= 12 && head.starts_with("RIFF") && head.compare(8, 4, "WEBP") == 0)
            kind = "WebP";
        else if (head.starts_with("BM"))
            kind = "BMP";
        else if (head.starts_with(std::string_view("II*\0", 4)) || head.starts_with(std::string_view("MM\0*", 4)))
            kind = "TIFF";
        if (!kind.empty())
            return name + " n'est pas une image PNG : c'est une image " + kind + " (convertissez-la en PNG)";
        return name + " n'est pas une image PNG : il ne commence pas par la signature d'un fichier PNG";
    }
    // An input that is not a regular file cannot be read a second time, so it gets no truncation
    // check.
    if (!input.RegularFile())
        return {};
    // The chunks one after the other, by their lengths: a file cut short ends inside one, or
    // before the end chunk.
    const int file = ::open(argument.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return {};
    // If lseek fails, size is -1, the walk never runs, and the test below returns nothing.
    const off_t size = ::lseek(file, 0, SEEK_END);
    off_t at = off_t(Signature.size());
    bool ended = false;
    std::uint8_t chunk[8];
    // Each chunk takes 4 length + 4 type + data + 4 CRC = 12 + length bytes. For example, a header
    // chunk of length 13 moves `at` from 8 to 33.
    while (at + 8 <= size && ::pread(file, chunk, sizeof chunk, at) == ssize_t(sizeof chunk)) {
        if (std::string_view(reinterpret_cast<const char*>(chunk) + 4, 4) == "IEND") {
            ended = true;
            break;
        }
        at += 12 + off_t(Imaging::ReadU32BE(chunk));
    }
    ::close(file);
    // The file counts as complete only when the end chunk was found and its 12 bytes fit before
    // the end of the file.
    if (size < 0 || (ended && at + 12 <= size))
        return {};
    return name + " s'arrête avant la fin de l'image (" + std::to_string(size) +
           " octets) : le fichier est tronqué, sans doute copié ou téléchargé en partie";
}

TPictureInput::TPictureInput(const std::string& argument) : fPath(argument)
{
    int source = STDIN_FILENO;
    if (argument != "-") {
        struct stat status {};
        // The path stays the argument and the head stays empty; the cut's own open reports the
        // fault.
        if (::stat(argument.c_str(), &status) != 0)
            return;   // the cut names the fault
        // A regular file keeps its name as the path. If this open fails, the head stays empty and
        // the size stays unknown.
        if (S_ISREG(status.st_mode)) {
            fRegular = true;
            const int file = ::open(argument.c_str(), O_RDONLY | O_CLOEXEC);
            if (file >= 0) {
                fHead = ReadHead(file, HeadSize);
                fSize = SizeFromHead(fHead);
                ::close(file);
            }
            return;
        }
        // A named pipe or device is opened here and read from this handle; the destructor closes
        // it.
        fOwnedSource = ::open(argument.c_str(), O_RDONLY | O_CLOEXEC);
        if (fOwnedSource < 0)
            return;
        source = fOwnedSource;
    }
    // Without pipes to spare, the cut reads the input itself and the size stays unknown.
    int cutPipe[2];
    // Both pipes are made before anything is read. On failure no byte has been taken from the
    // source yet, so the cut can still read it whole.
    if (::pipe2(cutPipe, O_CLOEXEC) != 0) {
        fPath = argument == "-" ? "/dev/stdin" : argument;
        return;
    }
    if (::pipe2(fStop, O_CLOEXEC) != 0) {
        ::close(cutPipe[0]);
        ::close(cutPipe[1]);
        fStop[0] = fStop[1] = -1;
        fPath = argument == "-" ? "/dev/stdin" : argument;
        return;
    }
    // These bytes leave the source here, and the thread writes them first so that the cut still
    // sees the input from its first byte.
    std::string head = ReadHead(source, HeadSize);
    fSize = SizeFromHead(head);
    fHead = head;
    fReadEnd = cutPipe[0];
    fPath = "/dev/fd/" + std::to_string(fReadEnd);
    const int writeEnd = cutPipe[1];
    // The thread captures this pointer to read fStop[0], so the object must outlive it, which the
    // destructor's join ensures.
    fFeeder = std::thread([this, source, writeEnd, head = std::move(head)] {
        // The cut may stop reading early: writing then fails (EPIPE) instead of ending the
        // program with SIGPIPE.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        // Signal masks are per thread, so only the copying thread ignores SIGPIPE.
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        if (WriteAll(writeEnd, head.data(), head.size())) {
            char buffer[65536];
            for (;;) {
                // Waits with no time limit on both the input and the stop pipe; once the stop pipe
                // is readable, the copy ends even if input is pending.
                pollfd waits[2] = {{source, POLLIN, 0}, {fStop[0], POLLIN, 0}};
                if (::poll(waits, 2, -1) < 0) {
                    if (errno == EINTR)
                        continue;
                    break;
                }
                if (waits[1].revents != 0)
                    break;
                const ssize_t n = ::read(source, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR)
                    continue;
                // Ends at end of input, on a read error, or when the cut has closed its end and
                // the write fails.
                if (n <= 0 || !WriteAll(writeEnd, buffer, std::size_t(n)))
                    break;
            }
        }
        ::close(writeEnd);
    });
}

TPictureInput::~TPictureInput()
{
    // The thread exists only when both pipes were made.
    if (fFeeder.joinable()) {
        // The cut is over and has closed what it opened: closing the last read end makes a
        // pending write fail, the stop pipe ends a wait for more input.
        ::close(fReadEnd);
        const char stop = 1;
        WriteAll(fStop[1], &stop, 1);
        fFeeder.join();
    }
    // Handles that were never made stay at -1 and are skipped.
    for (const int handle : {fStop[0], fStop[1], fOwnedSource})
        if (handle >= 0)
            ::close(handle);
}

} // namespace CarrelixCli
