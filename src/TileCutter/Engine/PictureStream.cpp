/*
 * Reads the picture through a read-only stream over a named file or a duplicate of standard input,
 * keeping a copy of the first HeadSize bytes that pass. The constructor opens the file, notes
 * whether it is regular and records where it starts. Read forwards each call and copies any of the
 * first bytes still missing. Head completes that copy: on a seekable stream it seeks to just past
 * the bytes already copied, and on a pipe it reads on from where the stream stands.
 */
#include "TileCutter/Engine/PictureStream.h"

#include "Platform/SysUtils.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TileCutter {

namespace {

// A file opened for reading by its name, or the standard input through a copy of its descriptor
// (closed with the stream).
class TOpenedFile final : public Platform::TFileStream {
public:
    explicit TOpenedFile(const std::filesystem::path& name) : TFileStream(name, Platform::TFileMode::fmOpenRead) {}
    explicit TOpenedFile(int handle) : TFileStream(handle, "/dev/stdin") {}
    bool Regular() const
    {
        struct stat status {};
        return ::fstat(Handle(), &status) == 0 && S_ISREG(status.st_mode);
    }
};

} // namespace

TPictureStream::TPictureStream(const std::string& argument)
{
    if (argument != "-") {
        fPath = argument;
        auto file = std::make_unique<TOpenedFile>(fPath);
        fRegular = file->Regular();
        fFile = std::move(file);
    } else {
        // Closing the stream closes only the duplicate, never descriptor 0, and close-on-exec
        // keeps it out of any program started later.
        const int handle = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
        if (handle < 0)
            throw Platform::EFOpenError("Impossible d'ouvrir le fichier \"/dev/stdin\". " +
                                        Platform::SystemErrorText(errno));
        fFile = std::make_unique<TOpenedFile>(handle);
    }
    fStart = fFile->Position();
}

TPictureStream::~TPictureStream() = default;

std::size_t TPictureStream::Read(void* buffer, std::size_t count)
{
    const std::size_t read = fFile->Read(buffer, count);
    // Only the first HeadSize bytes are kept: a read of 8 bytes, then one of 100, copies 8 and
    // then 16.
    if (fHead.size() < HeadSize)
        fHead.append(static_cast<const char*>(buffer), std::min(read, HeadSize - fHead.size()));
    return read;
}

const std::string& TPictureStream::Head()
{
    // The stream is left wherever these reads end, not where it stood before Head.
    if (fHead.size() < HeadSize && fStart >= 0)
        fFile->SetPosition(fStart + std::int64_t(fHead.size()));
    char more[HeadSize];
    while (fHead.size() < HeadSize) {
        const std::size_t read = fFile->Read(more, HeadSize - fHead.size());
        // At the end of the data the copy stays shorter than HeadSize.
        if (read == 0)
            break;
        fHead.append(more, read);
    }
    return fHead;
}

std::size_t TPictureStream::Write(const void*, std::size_t) { return 0; }

std::int64_t TPictureStream::Seek(std::int64_t offset, Platform::TSeekOrigin origin) { return fFile->Seek(offset, origin); }

std::int64_t TPictureStream::Size() { return fFile->Size(); }

} // namespace TileCutter
