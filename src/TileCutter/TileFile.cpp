#include "TileCutter/TileFile.h"

#include "TileCutter/TileErrors.h"
#include "TileCutter/TileMessages.h"

#include <atomic>
#include <cerrno>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace TileCutter {

namespace {

std::string SystemReason(int error)
{
    return Platform::SystemErrorText(error);
}

// A write-only file stream over a descriptor that remembers the system's reason for the first
// failure, so the message can give it without the platform's wording around it. Writes are
// gathered into blocks: the encoder hands over many small pieces (chunk lengths, types, CRCs).
class TTileFileStream : public Platform::TStream {
public:
    explicit TTileFileStream(int handle) : fHandle(handle) { fBuffer.reserve(BlockSize); }

    std::size_t Read(void*, std::size_t) override { return 0; }

    std::size_t Write(const void* buffer, std::size_t count) override
    {
        if (fError != 0)
            return 0;
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        if (fBuffer.size() + count > BlockSize && !Flush())
            return 0;
        if (count >= BlockSize)
            return WriteAll(bytes, count) ? count : 0;
        fBuffer.insert(fBuffer.end(), bytes, bytes + count);
        return count;
    }

    std::int64_t Seek(std::int64_t offset, Platform::TSeekOrigin origin) override
    {
        if (offset == 0 && origin == Platform::TSeekOrigin::soCurrent)
            return fWritten + std::int64_t(fBuffer.size());
        if (!Flush())
            return -1;
        const int whence = origin == Platform::TSeekOrigin::soBeginning ? SEEK_SET
                           : origin == Platform::TSeekOrigin::soCurrent ? SEEK_CUR
                                                                         : SEEK_END;
        const off_t position = ::lseek(fHandle, off_t(offset), whence);
        if (position < 0) {
            fError = errno;
            return -1;
        }
        fWritten = std::int64_t(position);
        return fWritten;
    }

    // Writes what is left in the block; false (and the reason kept) on failure.
    bool Flush()
    {
        if (fError != 0)
            return false;
        const bool written = WriteAll(fBuffer.data(), fBuffer.size());
        fBuffer.clear();
        return written;
    }

    int Error() const { return fError; }

private:
    static constexpr std::size_t BlockSize = 256 * 1024;

    bool WriteAll(const std::uint8_t* bytes, std::size_t count)
    {
        while (count > 0) {
            const ssize_t done = ::write(fHandle, bytes, count);
            if (done < 0) {
                if (errno == EINTR)
                    continue;
                fError = errno;
                return false;
            }
            if (done == 0) {   // nothing written and no reason given: a full device in effect
                fError = ENOSPC;
                return false;
            }
            bytes += done;
            count -= std::size_t(done);
            fWritten += done;
        }
        return true;
    }

    int fHandle;
    int fError = 0;
    std::int64_t fWritten = 0;
    std::vector<std::uint8_t> fBuffer;
};

// The descriptor of the temporary file; closing is part of writing (a full disk may only show
// there), so the owner closes explicitly and the destructor only cleans up after a failure.
class TDescriptor {
public:
    explicit TDescriptor(int handle) : fHandle(handle) {}
    ~TDescriptor()
    {
        if (fHandle >= 0)
            ::close(fHandle);
    }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    int Get() const { return fHandle; }
    // 0 on success, the system's error code otherwise.
    int Close()
    {
        const int result = ::close(fHandle);
        fHandle = -1;
        return result == 0 ? 0 : errno;
    }

private:
    int fHandle;
};

// Creates a fresh temporary file beside path: ".7.png.<process>-<n>.tmp". Dot-named so that
// listings of the folder do not show it while it is being written.
int CreateTemporary(const std::filesystem::path& path, std::filesystem::path& temporary)
{
    static std::atomic<unsigned> counter{0};
    std::string stem(".");
    stem.append(path.filename().string()).append(".").append(std::to_string(::getpid())).append("-");
    for (;;) {
        std::string name = stem;
        name.append(std::to_string(counter++)).append(".tmp");
        temporary = path.parent_path() / name;
        const int handle = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (handle >= 0 || errno != EEXIST)
            return handle < 0 ? -errno : handle;
    }
}

} // namespace

std::filesystem::path WriteTemporaryTile(Imaging::TPngImage& tile, const std::filesystem::path& path)
{
    std::filesystem::path temporary;
    const int handle = CreateTemporary(path, temporary);
    if (handle < 0)
        throw ETileWriteError(Messages::TileWriteFailed(path, SystemReason(-handle)));

    std::string reason;
    {
        TDescriptor file(handle);
        TTileFileStream stream(handle);
        try {
            tile.SaveToStream(stream);
            if (!stream.Flush())
                reason = SystemReason(stream.Error());
        } catch (const std::bad_alloc&) {
            reason = std::string(Messages::OutOfMemory);
        } catch (const std::exception& error) {
            reason = stream.Error() != 0 ? SystemReason(stream.Error()) : std::string(error.what());
        }
        if (const int closeError = file.Close(); reason.empty() && closeError != 0)
            reason = SystemReason(closeError);
    }
    if (!reason.empty()) {
        ::unlink(temporary.c_str());
        throw ETileWriteError(Messages::TileWriteFailed(path, reason));
    }
    return temporary;
}

void PublishTile(const std::filesystem::path& temporary, const std::filesystem::path& path)
{
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const std::string reason = SystemReason(errno);
        ::unlink(temporary.c_str());
        throw ETileWriteError(Messages::TileWriteFailed(path, reason));
    }
}

void SaveTile(Imaging::TPngImage& tile, const std::filesystem::path& path)
{
    PublishTile(WriteTemporaryTile(tile, path), path);
}

} // namespace TileCutter
