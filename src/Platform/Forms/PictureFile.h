// Opening a picture file from the window side: only regular files are read, and asking never
// blocks (a FIFO nobody writes to, a device), so that the message loop never waits on a file.
#pragma once

#include "Platform/Classes.h"

#include <cstdint>
#include <filesystem>

namespace Platform {

// Which file an open stream reads: the same device and inode name the same file, whatever
// the links that lead to it.
struct TFileIdentity {
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    bool operator==(const TFileIdentity&) const = default;
};

// A file opened for reading, shared with other readers as TFileStream's fmOpenRead does. The
// file is opened without waiting; anything that is not a regular file (a FIFO, a device, a
// folder, a socket) is refused with EFOpenError and a French message.
class TPictureFileStream : public TFileStream {
public:
    explicit TPictureFileStream(const std::filesystem::path& fileName);
    const TFileIdentity& Identity() const { return fIdentity; }

private:
    struct TOpened {
        int Handle = -1;
        TFileIdentity Identity;
    };
    static TOpened Open(const std::filesystem::path& fileName);
    TPictureFileStream(TOpened opened, const std::filesystem::path& fileName)
        : TFileStream(opened.Handle, fileName), fIdentity(opened.Identity) {}

    TFileIdentity fIdentity;
};

// The identity of the file a path leads to (links followed); none when it does not exist or
// cannot be examined.
bool IdentityOf(const std::filesystem::path& path, TFileIdentity& identity);

} // namespace Platform
