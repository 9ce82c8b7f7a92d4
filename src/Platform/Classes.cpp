/*
 * Implements the streams declared in Classes.h: the base class turns a short read or write into an
 * exception whose text each stream completes through FailureDetail, the two memory streams keep a
 * position clamped at zero, and TFileStream wraps a POSIX descriptor guarded by flock. A file
 * stream stores the errno of its last failed transfer, and FailureDetail adds it to the message
 * after the file name. TSafeFileStream writes through the descriptor of its TFileReplacement and
 * gives that descriptor up before the replacement either publishes the file or discards it.
 */
#include "Platform/Classes.h"

#include "Platform/FileHandles.h"
#include "Platform/SysUtils.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

std::string SystemErrorText(int error)
{
    // Common errno values get a French sentence; any other falls back to the C library's strerror
    // text.
    switch (error) {
    case ENOENT: return "Le fichier ou le dossier n'existe pas.";
    case EACCES:
    case EPERM: return "Accès refusé.";
    case ENOSPC: return "Il n'y a plus de place sur le disque.";
    case EDQUOT: return "Le quota de disque est dépassé.";
    case EROFS: return "Le disque est en lecture seule.";
    case EISDIR: return "C'est un dossier, pas un fichier.";
    case ENOTDIR: return "Un élément du chemin n'est pas un dossier.";
    case EEXIST: return "Le fichier existe déjà.";
    case EBUSY:
    case ETXTBSY:
    // EWOULDBLOCK is what a non-blocking flock gives when another process holds the lock (see the
    // constructor), hence the "in use" text.
    case EWOULDBLOCK: return "Le fichier est utilisé par un autre programme.";
    case EIO: return "Erreur d'entrée/sortie du disque.";
    case ENAMETOOLONG: return "Le nom du fichier est trop long.";
    case EMFILE:
    case ENFILE: return "Trop de fichiers sont ouverts.";
    case EFBIG: return "Le fichier est trop grand.";
    case ENOMEM: return "La mémoire est insuffisante.";
    case ELOOP: return "Trop de liens symboliques (une boucle ?).";
    default: return std::strerror(error);
    }
}

namespace {

std::string SystemReason(int error)
{
    return SystemErrorText(error);
}

// Turns an offset relative to origin into an absolute target without bounds checks, e.g. soEnd
// with size 100 and offset -10 gives 90; the final return keeps the current position for a value
// outside the enum.
std::int64_t ResolveSeek(std::int64_t offset, TSeekOrigin origin, std::int64_t current, std::int64_t size)
{
    switch (origin) {
    case TSeekOrigin::soBeginning: return offset;
    case TSeekOrigin::soCurrent: return current + offset;
    case TSeekOrigin::soEnd: return size + offset;
    }
    return current;
}

} // namespace

std::int64_t TStream::Size()
{
    // Saves the position, seeks to the end to learn the size, then seeks back, so a caller sees
    // its position unchanged.
    const std::int64_t here = Position();
    const std::int64_t end = Seek(0, TSeekOrigin::soEnd);
    Seek(here, TSeekOrigin::soBeginning);
    return end;
}

void TStream::ReadBuffer(void* buffer, std::size_t count)
{
    // A zero count never calls Read, so an empty request succeeds on any stream.
    if (count != 0 && Read(buffer, count) != count)
        throw EReadError("Erreur de lecture du flux" + FailureDetail());
}

void TStream::WriteBuffer(const void* buffer, std::size_t count)
{
    if (count != 0 && Write(buffer, count) != count)
        throw EWriteError("Erreur d'écriture du flux" + FailureDetail());
}

// TMemoryStream ---------------------------------------------------------------------------

std::size_t TMemoryStream::Read(void* buffer, std::size_t count)
{
    // Seek may leave the position past the end; reading from there gives nothing.
    if (fPosition >= fBytes.size())
        return 0;
    const std::size_t n = std::min(count, fBytes.size() - fPosition);
    std::memcpy(buffer, fBytes.data() + fPosition, n);
    fPosition += n;
    return n;
}

std::size_t TMemoryStream::Write(const void* buffer, std::size_t count)
{
    if (count == 0)
        return 0;
    // Writing past the end grows the vector and resize zero-fills the gap: size 4, position 10,
    // writing 2 bytes resizes to 12 with bytes 4 to 9 zero.
    if (fPosition + count > fBytes.size())
        fBytes.resize(fPosition + count);
    std::memcpy(fBytes.data() + fPosition, buffer, count);
    fPosition += count;
    return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    const std::int64_t target = ResolveSeek(offset, origin, std::int64_t(fPosition), std::int64_t(fBytes.size()));
    // Negative targets clamp to 0; targets past the end are kept as they are.
    fPosition = std::size_t(std::max<std::int64_t>(target, 0));
    return std::int64_t(fPosition);
}

void TMemoryStream::Clear()
{
    fBytes.clear();
    fPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::filesystem::path& fileName)
{
    TFileStream file(fileName, TFileMode::fmOpenRead);
    // The whole file is read into one buffer sized from fstat.
    const std::int64_t size = file.Size();
    fBytes.resize(std::size_t(size));
    file.ReadBuffer(fBytes.data(), fBytes.size());
    fPosition = 0;
}

void TMemoryStream::SaveToFile(const std::filesystem::path& fileName)
{
    TFileStream file(fileName, TFileMode::fmCreate);
    file.WriteBuffer(fBytes.data(), fBytes.size());
    // Closing explicitly lets a failure reported at close raise EWriteError instead of being lost
    // in the destructor.
    file.Close();
}

// TReadOnlyMemoryStream ---------------------------------------------------------------------

std::size_t TReadOnlyMemoryStream::Read(void* buffer, std::size_t count)
{
    if (fPosition >= fSize)
        return 0;
    const std::size_t n = std::min(count, fSize - fPosition);
    std::memcpy(buffer, fData + fPosition, n);
    fPosition += n;
    return n;
}

std::size_t TReadOnlyMemoryStream::Write(const void*, std::size_t)
{
    // Always 0, so WriteBuffer with a nonzero count raises EWriteError on this stream.
    return 0;
}

std::int64_t TReadOnlyMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    const std::int64_t target = ResolveSeek(offset, origin, std::int64_t(fPosition), std::int64_t(fSize));
    fPosition = std::size_t(std::max<std::int64_t>(target, 0));
    return std::int64_t(fPosition);
}

// TFileStream -------------------------------------------------------------------------------

TFileStream::TFileStream(const std::filesystem::path& fileName, TFileMode mode) : fFileName(fileName)
{
    if (mode == TFileMode::fmOpenRead) {
        // O_CLOEXEC keeps the descriptor out of programs started with exec.
        fHandle = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
        if (fHandle < 0)
            throw EFOpenError("Impossible d'ouvrir le fichier \"" + fileName.string() + "\". " + SystemReason(errno));
        struct stat info {};
        // open with O_RDONLY succeeds on a directory, so fstat is needed to refuse it with the
        // EISDIR text.
        if (::fstat(fHandle, &info) == 0 && S_ISDIR(info.st_mode)) {
            ::close(fHandle);
            fHandle = -1;
            throw EFOpenError("Impossible d'ouvrir le fichier \"" + fileName.string() + "\". " + SystemReason(EISDIR));
        }
        // Others may read the file while we do, but a writer that asks for the file is refused.
        ::flock(fHandle, LOCK_SH | LOCK_NB);
    } else {
        // No O_TRUNC: truncation waits until the exclusive lock is held, so a file locked by a
        // reader is refused before its bytes are lost.
        fHandle = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        if (fHandle < 0)
            throw EFCreateError("Impossible de créer le fichier \"" + fileName.string() + "\". " + SystemReason(errno));
        // LOCK_NB makes a lock held elsewhere fail at once instead of waiting.
        if (::flock(fHandle, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fHandle);
            fHandle = -1;
            throw EFCreateError("Impossible de créer le fichier \"" + fileName.string() + "\". " + SystemReason(error));
        }
        // Devices (/dev/null, /dev/full) cannot be truncated and need not be.
        struct stat info {};
        // Only regular files are truncated; a failed fstat counts as not regular and skips
        // truncation.
        const bool regular = ::fstat(fHandle, &info) == 0 && S_ISREG(info.st_mode);
        if (regular && ::ftruncate(fHandle, 0) != 0) {
            const int error = errno;
            ::close(fHandle);
            fHandle = -1;
            throw EFCreateError("Impossible de créer le fichier \"" + fileName.string() + "\". " + SystemReason(error));
        }
    }
}

TFileStream::~TFileStream()
{
    if (fHandle >= 0)
        ::close(fHandle);
}

std::size_t TFileStream::Read(void* buffer, std::size_t count)
{
    // ReadFully reports both the bytes done and an errno; a short count with no error is the end
    // of the file and is returned as it is.
    const TTransfer read = ReadFully(fHandle, buffer, count);
    if (read.Error != 0) {
        // A failing disk or a vanished network share is no short file: its reason is told.
        fLastError = read.Error;
        throw EReadError("Erreur de lecture du flux" + FailureDetail());
    }
    return read.Done;
}

std::size_t TFileStream::Write(const void* buffer, std::size_t count)
{
    const TTransfer written = WriteFully(fHandle, buffer, count);
    // A failed write only records errno and returns the short count, so WriteBuffer raises with
    // the reason taken from FailureDetail.
    if (written.Error != 0)
        fLastError = written.Error;
    return written.Done;
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    int whence = SEEK_SET;
    if (origin == TSeekOrigin::soCurrent)
        whence = SEEK_CUR;
    else if (origin == TSeekOrigin::soEnd)
        whence = SEEK_END;
    // The seek origin maps to whence one to one; an lseek failure comes back as -1.
    const off_t result = ::lseek(fHandle, off_t(offset), whence);
    return result < 0 ? -1 : std::int64_t(result);
}

std::int64_t TFileStream::Size()
{
    struct stat info {};
    // The size comes from fstat rather than seeking, so the position is untouched; a failed fstat
    // gives 0.
    if (::fstat(fHandle, &info) != 0)
        return 0;
    return std::int64_t(info.st_size);
}

std::string TFileStream::FailureDetail() const
{
    std::string detail = " : fichier \"" + fFileName.string() + "\"";
    // fLastError is set only by a failed Read or Write, so before either fails the detail names
    // only the file.
    if (fLastError != 0)
        detail += ". " + SystemReason(fLastError);
    return detail;
}

void TFileStream::Close()
{
    if (fHandle < 0)
        return;
    const int handle = fHandle;
    // The handle is cleared before close, so the destructor never closes it a second time, even
    // when close fails and raises.
    fHandle = -1;
    if (::close(handle) != 0)
        throw EWriteError("Impossible d'écrire le fichier \"" + fFileName.string() + "\". " + SystemReason(errno));
}

} // namespace Platform

// TSafeFileStream -----------------------------------------------------------------------------

namespace Platform {

namespace {

// Turns a nonzero error code from TFileReplacement::Open into EFCreateError; its defaults are what
// the one-argument constructor uses.
TFileReplacement OpenReplacement(const std::filesystem::path& fileName, TReplaceRule rule = TReplaceRule::rrDocument,
                                 bool allowInPlace = true)
{
    TFileReplacement replacement;
    if (const int error = replacement.Open(fileName, rule, allowInPlace); error != 0)
        throw EFCreateError("Impossible de créer le fichier \"" + fileName.string() + "\". " + SystemReason(error));
    return replacement;
}

} // namespace

TSafeFileStream::TSafeFileStream(const std::filesystem::path& fileName)
    : TSafeFileStream(OpenReplacement(fileName), fileName)
{
}

TSafeFileStream::TSafeFileStream(const std::filesystem::path& fileName, TReplaceRule rule, bool allowInPlace)
    : TSafeFileStream(OpenReplacement(fileName, rule, allowInPlace), fileName)
{
}

// The base class is built first, so replacement.Handle() is read before the replacement is moved
// into fReplacement.
TSafeFileStream::TSafeFileStream(TFileReplacement&& replacement, const std::filesystem::path& fileName)
    : TFileStream(replacement.Handle(), fileName), fReplacement(std::move(replacement))
{
}

TSafeFileStream::~TSafeFileStream()
{
    // Without this the TFileStream destructor would close a descriptor that fReplacement owns and
    // closes itself.
    ReleaseHandle();   // the replacement closes it, and removes an unfinished new file
}

void TSafeFileStream::Commit()
{
    // The descriptor is given up before Publish, so the base never closes it after the replacement
    // has taken over the file.
    ReleaseHandle();
    if (const int error = fReplacement.Publish(); error != 0)
        throw EWriteError("Impossible d'écrire le fichier \"" + FileName().string() + "\". " + SystemReason(error));
}

} // namespace Platform
