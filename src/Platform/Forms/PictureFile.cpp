#include "Platform/Forms/PictureFile.h"

#include "Platform/SysUtils.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace Platform {

namespace {

[[noreturn]] void RaiseCannotOpen(const std::filesystem::path& fileName, const std::string& reason)
{
    throw EFOpenError("Impossible d'ouvrir le fichier \"" + fileName.string() + "\". " + reason);
}

TFileIdentity IdentityOf(const struct stat& info)
{
    return {std::uint64_t(info.st_dev), std::uint64_t(info.st_ino)};
}

} // namespace

TPictureFileStream::TPictureFileStream(const std::filesystem::path& fileName) : TPictureFileStream(Open(fileName), fileName) {}

TPictureFileStream::TOpened TPictureFileStream::Open(const std::filesystem::path& fileName)
{
    // Without O_NONBLOCK, opening a FIFO waits for a writer.
    const int handle = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (handle < 0)
        RaiseCannotOpen(fileName, SystemErrorText(errno));
    struct stat info {};
    if (::fstat(handle, &info) != 0) {
        const int error = errno;
        ::close(handle);
        RaiseCannotOpen(fileName, SystemErrorText(error));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(handle);
        RaiseCannotOpen(fileName, S_ISDIR(info.st_mode)
                                      ? "C'est un dossier, pas une image."
                                      : "Ce n'est pas un fichier ordinaire (un tube, un périphérique ou une "
                                        "socket) : seule une image enregistrée dans un fichier peut être ouverte.");
    }
    // Reads of a regular file never wait; the flag is cleared all the same.
    ::fcntl(handle, F_SETFL, ::fcntl(handle, F_GETFL) & ~O_NONBLOCK);
    // Others may read the file while we do, but a writer that asks for the file is refused.
    ::flock(handle, LOCK_SH | LOCK_NB);
    return {handle, IdentityOf(info)};
}

bool IdentityOf(const std::filesystem::path& path, TFileIdentity& identity)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return false;
    identity = IdentityOf(info);
    return true;
}

} // namespace Platform
