/*
 * Writes tile files through Platform::TFileReplacement. WrittenTile opens a replacement for the
 * path, and WriteInto runs the encoder into a buffered stream over its handle and then finishes
 * it. Any failure discards the replacement and raises ETileWriteError with the reason text.
 * WriteTile keeps the result unpublished in a TPendingTile for a later Publish.
 * WriteTemporaryTile, which never writes in place, takes the hidden name instead, which
 * PublishTile or RemoveTemporaryTile use later.
 */
#include "TileCutter/Files/TileFile.h"

#include "Platform/FileHandles.h"
#include "TileCutter/TileErrors.h"
#include "TileCutter/TileMessages.h"

#include <cerrno>
#include <new>
#include <string>
#include <system_error>
#include <vector>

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
    // Reserving a whole block keeps appends up to BlockSize from reallocating.
    explicit TTileFileStream(int handle) : fHandle(handle) { fBuffer.reserve(BlockSize); }

    std::size_t Read(void*, std::size_t) override { return 0; }

    std::size_t Write(const void* buffer, std::size_t count) override
    {
        // Once a failure is kept, every write reports 0 bytes, so fError keeps the first reason.
        if (fError != 0)
            return 0;
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        // Example: with 200 KiB buffered, a 100 KiB piece first flushes the 200 KiB, then is
        // buffered. A piece of 256 KiB or more goes straight to the file.
        if (fBuffer.size() + count > BlockSize && !Flush())
            return 0;
        if (count >= BlockSize)
            return WriteAll(bytes, count) ? count : 0;
        fBuffer.insert(fBuffer.end(), bytes, bytes + count);
        return count;
    }

    std::int64_t Seek(std::int64_t offset, Platform::TSeekOrigin origin) override
    {
        // A position query is answered without flushing, as the bytes already on the file plus
        // those still buffered.
        if (offset == 0 && origin == Platform::TSeekOrigin::soCurrent)
            return fWritten + std::int64_t(fBuffer.size());
        // A real seek flushes first, so buffered bytes land at the old position.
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
        // From here fWritten is the file position, so later position queries count from it.
        fWritten = std::int64_t(position);
        return fWritten;
    }

    // Writes what is left in the block; false (and the reason kept) on failure.
    bool Flush()
    {
        if (fError != 0)
            return false;
        const bool written = WriteAll(fBuffer.data(), fBuffer.size());
        // The block is cleared even on failure; fError then stops every later write.
        fBuffer.clear();
        return written;
    }

    int Error() const { return fError; }

private:
    static constexpr std::size_t BlockSize = 256 * 1024;

    bool WriteAll(const std::uint8_t* bytes, std::size_t count)
    {
        const Platform::TTransfer written = Platform::WriteFully(fHandle, bytes, count);
        // Partial writes are counted too, so the position stays right.
        fWritten += std::int64_t(written.Done);
        if (written.Done == count)
            return true;
        // Nothing written and no reason given: a full device in effect.
        fError = written.Error != 0 ? written.Error : ENOSPC;
        return false;
    }

    int fHandle;
    int fError = 0;
    std::int64_t fWritten = 0;
    std::vector<std::uint8_t> fBuffer;
};

// Writes the tile into the replacement's file; the reason of a failure, empty on success.
std::string WriteInto(const TTileWriter& write, Platform::TFileReplacement& replacement)
{
    TTileFileStream stream(replacement.Handle());
    try {
        write(stream);
        // The encoder's last pieces may still sit in the block; without this flush the tile would
        // be short.
        if (!stream.Flush())
            return SystemReason(stream.Error());
    } catch (const std::bad_alloc&) {
        return std::string(Messages::OutOfMemory);
    } catch (const std::exception& error) {
        // When the encoder gave up after a failed write, the kept system reason replaces the
        // exception's own wording.
        return stream.Error() != 0 ? SystemReason(stream.Error()) : std::string(error.what());
    }
    // Finish runs only once every byte is written, and its error is reported like a write failure.
    if (const int error = replacement.Finish(); error != 0)
        return SystemReason(error);
    return {};
}

// Opens the tile's file and writes it; ETileWriteError on failure, nothing left behind.
Platform::TFileReplacement WrittenTile(const TTileWriter& write, const std::filesystem::path& path, bool allowInPlace)
{
    Platform::TFileReplacement replacement;
    // allowInPlace is true for WriteTile and false for WriteTemporaryTile.
    if (const int error = replacement.Open(path, Platform::TReplaceRule::rrOwnName, allowInPlace); error != 0)
        throw ETileWriteError(path, SystemReason(error));
    if (const std::string reason = WriteInto(write, replacement); !reason.empty()) {
        // Discarding before the throw leaves nothing of the failed tile behind.
        replacement.Discard();
        throw ETileWriteError(path, reason);
    }
    return replacement;
}

TTileWriter PngWriter(Imaging::TPngImage& tile)
{
    // The tile is captured by reference; the writer runs only within the call it is built for.
    return [&tile](Platform::TStream& stream) { tile.SaveToStream(stream); };
}

} // namespace

void TPendingTile::Publish()
{
    if (const int error = fReplacement.Publish(); error != 0)
        throw ETileWriteError(fPath, SystemReason(error));
}

TPendingTile WriteTile(Imaging::TPngImage& tile, const std::filesystem::path& path)
{
    TPendingTile pending;
    pending.fReplacement = WrittenTile(PngWriter(tile), path, true);
    pending.fPath = path;
    return pending;
}

void SaveTile(Imaging::TPngImage& tile, const std::filesystem::path& path)
{
    // A failed write throws before Publish, and the pending tile goes at the end of the statement.
    WriteTile(tile, path).Publish();
}

std::filesystem::path WriteTemporaryTile(Imaging::TPngImage& tile, const std::filesystem::path& path)
{
    return WriteTemporaryTile(PngWriter(tile), path);
}

std::filesystem::path WriteTemporaryTile(const TTileWriter& write, const std::filesystem::path& path)
{
    Platform::TFileReplacement replacement = WrittenTile(write, path, false);
    int error = 0;
    // The replacement hands over its hidden file's path, and the error is reported through the out
    // parameter.
    std::filesystem::path temporary = replacement.ReleaseHiddenName(error);
    if (error != 0)
        throw ETileWriteError(path, SystemReason(error));
    return temporary;
}

void PublishTile(const std::filesystem::path& temporary, const std::filesystem::path& path)
{
    if (const int error = Platform::PublishHiddenFile(temporary, path); error != 0)
        throw ETileWriteError(path, SystemReason(error));
}

void RemoveTemporaryTile(const std::filesystem::path& temporary)
{
    Platform::RemoveHiddenFile(temporary);
}

} // namespace TileCutter
