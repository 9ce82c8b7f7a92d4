// Writing a file in place of another: the one set of rules by which a saved picture and the
// tiles of a cut replace what had their name.
//
// The new bytes go to a file that has no name until it is complete (an unnamed file where the
// file system has them, else a short hidden one, ".carrelix-<process>-<n>.tmp"); only then does
// it take the target's name, by one rename, so the old file stays whole whatever fails before.
// Two exceptions write in place instead (the file written from its start and cut to the new
// length when finished): the folder lets no new file be made but the target may be written,
// and (for documents) the target has several names. There the old bytes are lost if, and only
// if, a write into the file fails; a writer that gives up before its first byte changes nothing.
//
//                          | rrDocument (SaveToFile)           | rrOwnName (a cut's tiles)
//  symbolic link at name   | followed to the file it names; a  | the link itself is replaced;
//                          | dangling link: that file is made; | what it names is never
//                          | a loop: refused                   | touched (dangling, loops too)
//  several hard links      | written in place: every name sees | replaced: the other names keep
//                          | the new bytes                     | the old bytes
//  device, FIFO            | written in place, not truncated   | replaced by the new file
//  folder not writable,    | written in place                  | written in place
//   file writable          |                                   |
//  existing file not       | refused before anything is        | replaced (the cut owns its
//   writable               | written                           | names)
//  a reader holds the file | refused (the loader's shared lock)| not asked
//  a folder at the name    | refused before anything is written| refused when published
//  owner, group, mode      | kept: owner and group where the system permits, setuid and setgid
//                          | bits only with the owner
//  on disk before named    | yes (fsync)                       | no: a cut makes hundreds of
//                          |                                   | files and can be run again
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace Platform {

enum class TReplaceRule {
    rrDocument,   // a file the caller named: written to what the name leads to
    rrOwnName,    // a file the program owns by its name: the name gets a new file
};

// One file being written in place of another. Not copyable; movable. Every operation gives 0
// or the system's error code (errno); the caller words the message.
class TFileReplacement {
public:
    TFileReplacement() = default;
    ~TFileReplacement();   // Discard()
    TFileReplacement(TFileReplacement&& other) noexcept;
    TFileReplacement& operator=(TFileReplacement&& other) noexcept;
    TFileReplacement(const TFileReplacement&) = delete;
    TFileReplacement& operator=(const TFileReplacement&) = delete;

    // Prepares to write name by rule: decides the way (new file or in place) and opens the file
    // written; nothing is visible in the folder yet. allowInPlace false: a new file or an error.
    int Open(const std::filesystem::path& name, TReplaceRule rule, bool allowInPlace = true);

    // The descriptor to write the bytes to (-1 before Open and after Publish or Discard).
    int Handle() const { return fHandle; }
    bool InPlace() const { return fInPlace; }
    // The file that will have the new bytes (the name given, links followed for documents).
    const std::filesystem::path& Target() const { return fTarget; }

    // The bytes are complete: on disk (rrDocument), with the replaced file's owner, group and
    // mode. A new file keeps no more than a few descriptors open while it waits: past that it
    // takes its hidden name now and its descriptor is closed.
    int Finish();
    // Gives the finished file its name (a file written in place already has it). After a
    // failure the new file is removed and the target is as it was.
    int Publish();
    // Removes the new file (nothing when written in place: the old bytes are already gone).
    void Discard() noexcept;

    // For the cut's older interface, which keeps its files by their hidden names: gives the
    // finished file its hidden name and hands it over (the caller publishes it with
    // PublishHiddenFile or removes it). Empty when it has none (written in place).
    std::filesystem::path ReleaseHiddenName(int& error);

private:
    int GiveHiddenName();
    void CloseHandle() noexcept;

    std::filesystem::path fTarget;
    std::filesystem::path fHidden;   // the new file's hidden name, when it has one
    TReplaceRule fRule = TReplaceRule::rrDocument;
    int fHandle = -1;
    int fLock = -1;                  // rrDocument: the existing target, locked against writers
    bool fInPlace = false;
    bool fNameless = false;          // fHandle is an unnamed file (no fHidden)
    bool fFinished = false;
    bool fCountedOpen = false;       // counts among the finished unnamed files kept open
    bool fReplaces = false;          // a regular file had the target's name: keep its owner...
    unsigned fOwner = 0, fGroup = 0, fMode = 0;
};

// Renames a hidden file made by TFileReplacement::ReleaseHiddenName to name (never through a
// link at name); on failure removes it. 0 or errno.
int PublishHiddenFile(const std::filesystem::path& hidden, const std::filesystem::path& name);
// Removes such a hidden file.
void RemoveHiddenFile(const std::filesystem::path& hidden) noexcept;

// Removes, in folder, the hidden files left by processes that no longer run (the name carries
// the process number), including those of older versions (".7.png.<process>-<n>.tmp"). Files
// of running processes, and everything else, are left alone. Gives how many it removed.
int SweepStaleTemporaries(const std::filesystem::path& folder);

// For an interruption: removes every hidden file this process has made and not yet published
// or removed, and refuses new ones from then on (Open and Publish give ECANCELED). Runs on an
// ordinary thread (it takes a lock), never in a signal handler. Unnamed files need nothing:
// they vanish with the process.
void RemoveAllHiddenFilesForExit() noexcept;

// Whether the name is one this process family would give a hidden file (for tests and the
// sweep).
bool IsHiddenFileName(const std::string& fileName);
// Whether SweepStaleTemporaries takes a file of this name for a hidden file, of this version
// or an older one: a file the program names itself must never have such a name.
bool IsTemporaryName(const std::string& fileName);

} // namespace Platform
