#include "Platform/FileReplace.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <mutex>
#include <string_view>
#include <unordered_set>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

// How many symbolic links a document's name may go through (the system's own limit).
constexpr int MaxLinks = 40;

constexpr std::string_view HiddenPrefix = ".carrelix-";
constexpr std::string_view HiddenSuffix = ".tmp";

// The hidden files this process made and has not yet published or removed, so that an
// interruption can remove them. Names are made, renamed and removed under its lock, so that
// once it is closed no new one appears.
class THiddenFiles {
public:
    std::mutex Lock;
    bool Closed = false;

    void Add(const std::string& name)
    {
        fNames.insert(name);
        // Names the cut removed itself (by unlink) stay listed: drop those now and then.
        if (fNames.size() > 2 * fAfterPrune + 64) {
            for (auto at = fNames.begin(); at != fNames.end();) {
                struct stat info {};
                at = ::lstat(at->c_str(), &info) != 0 && errno == ENOENT ? fNames.erase(at) : std::next(at);
            }
            fAfterPrune = fNames.size();
        }
    }
    void Remove(const std::string& name) { fNames.erase(name); }
    void UnlinkAll()
    {
        for (const auto& name : fNames)
            ::unlink(name.c_str());
        fNames.clear();
    }

private:
    std::unordered_set<std::string> fNames;
    std::size_t fAfterPrune = 0;
};

THiddenFiles& HiddenFiles()
{
    static THiddenFiles files;
    return files;
}

std::atomic<unsigned> gHiddenCounter{0};

std::filesystem::path FolderOf(const std::filesystem::path& path)
{
    const std::filesystem::path folder = path.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

std::filesystem::path HiddenNameIn(const std::filesystem::path& folder)
{
    std::string name(HiddenPrefix);
    name.append(std::to_string(::getpid())).append("-").append(std::to_string(gHiddenCounter++));
    name.append(HiddenSuffix);
    return folder / name;
}

// Unnamed files need the process's descriptor folder to be given a name later (linkat through
// /proc/self/fd); without it, every new file has a hidden name from the start.
bool UnnamedFilesUsable()
{
    static const bool usable = ::access("/proc/self/fd", X_OK) == 0;
    return usable;
}

// Finished unnamed files kept open while they wait for their name, and how many may be: a
// quarter of the descriptors the process may open, so a cut of thousands of tiles never runs
// out of them.
std::atomic<int> gOpenUnnamed{0};

int OpenUnnamedBudget()
{
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 256;
    return int(std::min<rlim_t>(std::max<rlim_t>(limit.rlim_cur / 4, 8), 1 << 20));
}

// Follows the symbolic links of the last part of name to the file they lead to, which may not
// exist (a dangling link names the file to be made). 0 or errno (ELOOP for a loop).
int FollowLinks(const std::filesystem::path& name, std::filesystem::path& target)
{
    target = name;
    for (int hops = 0;; ++hops) {
        struct stat info {};
        if (::lstat(target.c_str(), &info) != 0)
            return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(info.st_mode))
            return 0;
        if (hops == MaxLinks)
            return ELOOP;
        std::string destination(std::size_t(info.st_size > 0 ? info.st_size : 256) + 1, '\0');
        const ssize_t length = ::readlink(target.c_str(), destination.data(), destination.size());
        if (length < 0)
            return errno;
        destination.resize(std::size_t(length));
        const std::filesystem::path next(destination);
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
}

// Gives the open unnamed file a name; 0 or errno (EEXIST when the name is taken).
int LinkUnnamed(int handle, const std::filesystem::path& name)
{
    if (::linkat(handle, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0)
        return 0;
    if (errno == EEXIST)
        return EEXIST;
    // Without the capability AT_EMPTY_PATH asks for: through the descriptor folder.
    const std::string self = "/proc/self/fd/" + std::to_string(handle);
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

bool CannotMakeFiles(int error)
{
    return error == EACCES || error == EPERM;
}

// Whether the process is gone (another user's process still runs: EPERM).
bool ProcessGone(long process)
{
    return process > 0 && process != long(::getpid()) && ::kill(pid_t(process), 0) != 0 && errno == ESRCH;
}

// The decimal number at the start of text (digits only), and where it ends; -1 when none.
long LeadingNumber(std::string_view text, std::size_t& end)
{
    long number = -1;
    const auto [last, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || last == text.data())
        return -1;
    end = std::size_t(last - text.data());
    return number;
}

// ".carrelix-<process>-<n>.tmp" or, from older versions, ".<k>.png.<process>-<n>.tmp": the
// process number, else -1.
long ProcessOfHiddenName(std::string_view name)
{
    std::size_t end = 0;
    if (name.starts_with(HiddenPrefix)) {
        name.remove_prefix(HiddenPrefix.size());
    } else {
        if (!name.starts_with(".") || LeadingNumber(name.substr(1), end) < 0 || !name.substr(1 + end).starts_with(".png."))
            return -1;
        name.remove_prefix(1 + end + 5);
    }
    const long process = LeadingNumber(name, end);
    if (process < 0 || !name.substr(end).starts_with("-"))
        return -1;
    name.remove_prefix(end + 1);
    if (LeadingNumber(name, end) < 0 || name.substr(end) != HiddenSuffix)
        return -1;
    return process;
}

} // namespace

bool IsHiddenFileName(const std::string& fileName)
{
    return fileName.starts_with(HiddenPrefix) && ProcessOfHiddenName(fileName) >= 0;
}

bool IsTemporaryName(const std::string& fileName)
{
    return ProcessOfHiddenName(fileName) >= 0;
}

TFileReplacement::~TFileReplacement()
{
    Discard();
}

TFileReplacement::TFileReplacement(TFileReplacement&& other) noexcept
{
    *this = std::move(other);
}

TFileReplacement& TFileReplacement::operator=(TFileReplacement&& other) noexcept
{
    if (this != &other) {
        Discard();
        fTarget = std::move(other.fTarget);
        fHidden = std::move(other.fHidden);
        fRule = other.fRule;
        fHandle = std::exchange(other.fHandle, -1);
        fLock = std::exchange(other.fLock, -1);
        fInPlace = std::exchange(other.fInPlace, false);
        fNameless = std::exchange(other.fNameless, false);
        fFinished = std::exchange(other.fFinished, false);
        fCountedOpen = std::exchange(other.fCountedOpen, false);
        fReplaces = other.fReplaces;
        fOwner = other.fOwner;
        fGroup = other.fGroup;
        fMode = other.fMode;
        other.fHidden.clear();
    }
    return *this;
}

int TFileReplacement::Open(const std::filesystem::path& name, TReplaceRule rule, bool allowInPlace)
{
    Discard();
    fRule = rule;
    fTarget = name;
    if (rule == TReplaceRule::rrDocument)
        if (const int error = FollowLinks(name, fTarget); error != 0)
            return error;

    struct stat info {};
    const bool exists = ::lstat(fTarget.c_str(), &info) == 0;
    if (!exists && errno != ENOENT)
        return errno;
    // A folder at a document's name is refused at once; at a tile's, the rename refuses it when
    // the tile is published, as it would refuse a folder made there meanwhile.
    if (exists && S_ISDIR(info.st_mode) && rule == TReplaceRule::rrDocument)
        return EISDIR;
    const bool regular = exists && S_ISREG(info.st_mode);
    fReplaces = regular;
    fOwner = info.st_uid;
    fGroup = info.st_gid;
    fMode = info.st_mode & 07777;

    bool inPlace = false;
    if (rule == TReplaceRule::rrDocument && exists) {
        if (!regular) {
            // A device or a FIFO cannot be replaced by renaming: it is written as it is.
            fHandle = ::open(fTarget.c_str(), O_WRONLY | O_CLOEXEC);
            if (fHandle < 0)
                return errno;
            fInPlace = true;
            return 0;
        }
        // The file replaced must be one we may write, and no reader may hold it (the loader
        // lets others read a file while it does, not write it).
        if (::access(fTarget.c_str(), W_OK) != 0)
            return errno;
        fLock = ::open(fTarget.c_str(), O_RDONLY | O_CLOEXEC);
        if (fLock < 0)
            return errno;
        if (::flock(fLock, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            Discard();
            return error;
        }
        inPlace = info.st_nlink > 1 && allowInPlace;
    }

    if (!inPlace) {
        const mode_t mode = regular ? mode_t(fMode & 0777) : 0666;
        int error = ECANCELED;
        if (UnnamedFilesUsable()) {
            fHandle = ::open(FolderOf(fTarget).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
            error = fHandle >= 0 ? 0 : errno;
            fNameless = fHandle >= 0;
        }
        // File systems without unnamed files say so in several ways; make a hidden one there.
        if (fHandle < 0 && (error == ECANCELED || error == EOPNOTSUPP || error == EISDIR || error == EINVAL)) {
            THiddenFiles& hidden = HiddenFiles();
            std::lock_guard lock(hidden.Lock);
            error = ECANCELED;
            while (!hidden.Closed) {
                fHidden = HiddenNameIn(FolderOf(fTarget));
                fHandle = ::open(fHidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
                error = fHandle >= 0 ? 0 : errno;
                if (error != EEXIST)
                    break;
            }
            if (fHandle >= 0)
                hidden.Add(fHidden.string());
            else
                fHidden.clear();
        }
        if (fHandle >= 0)
            return 0;
        // No new file can be made beside the target but the target may be written: in place.
        // A cut's tile with several names is not written through them.
        const bool mayWriteInPlace = CannotMakeFiles(error) && regular && allowInPlace &&
                                     (rule == TReplaceRule::rrDocument || info.st_nlink == 1);
        if (!mayWriteInPlace) {
            Discard();
            return error;
        }
    }

    // In place: written from its start and cut to the new length when finished, so that a
    // writer that gives up before its first byte leaves the file as it was. The lock moves to
    // the descriptor written (two exclusive locks of one process on one file refuse each other).
    if (fLock >= 0) {
        ::close(fLock);
        fLock = -1;
    }
    fHandle = ::open(fTarget.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fHandle < 0)
        return errno;
    fInPlace = true;
    if (rule == TReplaceRule::rrDocument && ::flock(fHandle, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        Discard();
        return error;
    }
    return 0;
}

int TFileReplacement::Finish()
{
    if (fFinished)
        return 0;
    if (fHandle < 0 && fHidden.empty())
        return EBADF;
    fFinished = true;
    if (fInPlace && fReplaces) {
        const off_t length = ::lseek(fHandle, 0, SEEK_CUR);
        if (length < 0 || ::ftruncate(fHandle, length) != 0)
            return errno;
    }
    if (fRule == TReplaceRule::rrDocument && ::fsync(fHandle) != 0 && errno != EINVAL && errno != EROFS)
        return errno;
    if (fInPlace)
        return 0;
    if (fReplaces) {
        // The replaced file's owner and group where the system lets us give them (root may; a
        // user may give a group of their own), then its mode. Changing the owner clears the
        // setuid and setgid bits, so the mode comes after, with those bits only when the owner
        // is the replaced file's.
        struct stat info {};
        if (::fstat(fHandle, &info) == 0 && (info.st_uid != fOwner || info.st_gid != fGroup) &&
            ::fchown(fHandle, fOwner, fGroup) != 0 && ::fchown(fHandle, uid_t(-1), fGroup) != 0) {
            // Neither is permitted: the file stays ours, with our group.
        }
        const bool ownerKept = ::fstat(fHandle, &info) == 0 && info.st_uid == fOwner;
        if (::fchmod(fHandle, mode_t(ownerKept ? fMode : fMode & 0777)) != 0) {
            // The file is ours: this does not fail on any file system that let us make it.
        }
    }
    if (!fNameless) {
        // A hidden file waits without its descriptor (a full disk may only show on closing).
        const int handle = std::exchange(fHandle, -1);
        return ::close(handle) == 0 ? 0 : errno;
    }
    if (gOpenUnnamed.fetch_add(1) < OpenUnnamedBudget()) {
        fCountedOpen = true;
        return 0;
    }
    gOpenUnnamed.fetch_sub(1);
    return GiveHiddenName();
}

int TFileReplacement::GiveHiddenName()
{
    THiddenFiles& hidden = HiddenFiles();
    std::lock_guard lock(hidden.Lock);
    if (hidden.Closed)
        return ECANCELED;
    int error = EEXIST;
    while (error == EEXIST) {
        fHidden = HiddenNameIn(FolderOf(fTarget));
        error = LinkUnnamed(fHandle, fHidden);
    }
    if (error != 0) {
        fHidden.clear();
        return error;
    }
    hidden.Add(fHidden.string());
    fNameless = false;
    CloseHandle();
    return 0;
}

int TFileReplacement::Publish()
{
    if (const int error = Finish(); error != 0) {
        Discard();
        return error;
    }
    int error = 0;
    if (fInPlace) {
        const int handle = std::exchange(fHandle, -1);
        error = ::close(handle) == 0 ? 0 : errno;
        Discard();
        return error;
    }
    if (fNameless) {
        // Nothing has the name yet: the file takes it directly. Otherwise (or when a file took
        // the name meanwhile) through a hidden name renamed over the target.
        struct stat info {};
        if (::lstat(fTarget.c_str(), &info) != 0 && errno == ENOENT) {
            THiddenFiles& hidden = HiddenFiles();
            std::lock_guard lock(hidden.Lock);
            error = hidden.Closed ? ECANCELED : LinkUnnamed(fHandle, fTarget);
        } else {
            error = EEXIST;
        }
        if (error == 0) {
            Discard();
            return 0;
        }
        if (error == EEXIST)
            error = GiveHiddenName();
        if (error != 0) {
            Discard();
            return error;
        }
    }
    error = PublishHiddenFile(fHidden, fTarget);
    fHidden.clear();
    Discard();
    return error;
}

std::filesystem::path TFileReplacement::ReleaseHiddenName(int& error)
{
    error = Finish();
    if (error == 0 && fNameless)
        error = GiveHiddenName();
    if (error != 0 || fInPlace) {
        if (error != 0)
            Discard();
        return {};
    }
    std::filesystem::path hidden = std::exchange(fHidden, {});
    Discard();
    return hidden;
}

void TFileReplacement::CloseHandle() noexcept
{
    if (fHandle >= 0)
        ::close(fHandle);
    fHandle = -1;
    if (fCountedOpen)
        gOpenUnnamed.fetch_sub(1);
    fCountedOpen = false;
}

void TFileReplacement::Discard() noexcept
{
    CloseHandle();
    if (!fHidden.empty())
        RemoveHiddenFile(fHidden);
    fHidden.clear();
    if (fLock >= 0)
        ::close(fLock);
    fLock = -1;
    fInPlace = false;
    fNameless = false;
    fFinished = false;
}

int PublishHiddenFile(const std::filesystem::path& hidden, const std::filesystem::path& name)
{
    THiddenFiles& files = HiddenFiles();
    std::lock_guard lock(files.Lock);
    int error = files.Closed ? ECANCELED : 0;
    // rename replaces a link at name, never what it leads to.
    if (error == 0 && ::rename(hidden.c_str(), name.c_str()) != 0)
        error = errno;
    if (error != 0)
        ::unlink(hidden.c_str());
    files.Remove(hidden.string());
    return error;
}

void RemoveHiddenFile(const std::filesystem::path& hidden) noexcept
{
    THiddenFiles& files = HiddenFiles();
    std::lock_guard lock(files.Lock);
    ::unlink(hidden.c_str());
    files.Remove(hidden.string());
}

void RemoveAllHiddenFilesForExit() noexcept
{
    THiddenFiles& files = HiddenFiles();
    std::lock_guard lock(files.Lock);
    files.Closed = true;
    files.UnlinkAll();
}

int SweepStaleTemporaries(const std::filesystem::path& folder)
{
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr)
        return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const long process = ProcessOfHiddenName(entry->d_name);
        if (process < 0 || !ProcessGone(process))
            continue;
        struct stat info {};
        if (::fstatat(::dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
            ::unlinkat(::dirfd(listing), entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(listing);
    return removed;
}

} // namespace Platform
